// Floppy images in the formats LibDsk reads (ImageDisk, Teledisk, CopyQM,
// DSK, ...), decoded whole into memory. The geometry is the one the image
// records: the sector IDs of its tracks, not a guess from a size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// Every sector of the image, in DOS order (cylinder, head, sector), as a
// read-only device; sectors the image marks as missing or read with a CRC
// error read as a bad sector does. Deleted-data sectors are data. Null with
// problem a phrase about the image ("its tracks record no sectors") when it
// cannot be read. driver is the LibDsk driver's name ("imd").
std::unique_ptr<BlockDevice> DecodeLibDskFloppy(const std::vector<std::uint8_t>& image, const char* driver,
                                                std::string& problem);

// The disk from what the decoding child sent; null with problem when the
// stream is a refusal or malformed.
std::unique_ptr<BlockDevice> ReadDecodedFloppy(const std::vector<std::uint8_t>& stream, std::string& problem);

}  // namespace kt::platform
