// ImageDisk (.IMD) images, read from the format's own description: a text
// header ending in 0x1A, then each track as its mode, cylinder, head,
// sector count and size, the sector numbers, and a record a sector
// (normal, compressed to one byte, deleted-data, unavailable, data error).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives/block/block_device.h"

namespace kt::platform {

// Every sector in DOS order (cylinder, head, sector) as a read-only device,
// in the geometry the tracks record: the first track's first sector number
// and sector size, and the span of sector numbers most tracks share.
// Sectors unavailable, read with a data error, absent from their track or
// of another size read as bad sectors; deleted-data sectors are data. A
// track cut short ends the image: what follows it is missing. Null with
// problem a phrase ("its first track records no sectors") when the image
// holds no disk.
std::unique_ptr<BlockDevice> ReadImageDisk(const std::vector<std::uint8_t>& image, std::string& problem);

}  // namespace kt::platform
