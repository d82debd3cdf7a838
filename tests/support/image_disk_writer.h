// ImageDisk (.IMD) images written from the format's own description, with
// the sector records that only a real drive's read makes: compressed,
// deleted-data, unavailable, read with a data error.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kt::test {

// A sector's record type, as the format numbers them.
enum class ImdRecord {
  kUnavailable = 0,
  kNormal = 1,
  kCompressed = 2,  // every byte the same: one byte stored
  kDeleted = 3,
  kDeletedCompressed = 4,
  kDataError = 5,
  kCompressedDataError = 6,
  kDeletedDataError = 7,
  kDeletedCompressedDataError = 8,
};

struct ImdLayout {
  int cylinders = 80;
  int heads = 2;
  int sectors = 18;
  int sectorBytes = 512;
  bool interleaved = false;  // sector IDs in 2:1 order on each track
  bool idMaps = false;       // each sector's cylinder and head recorded too
};

// Which record a sector (its index in DOS order) gets. Compressed kinds
// store the sector's first byte.
using ImdRecordChoice = std::function<ImdRecord(std::size_t sector)>;
// Compressed where every byte of the sector is the same, else normal.
ImdRecord ImdCompressedWhereUniform(const std::string& raw, std::size_t sector, int sectorBytes);

// The image of raw (the disk's bytes in DOS order) in that layout; every
// sector compressed where it can be when choose is empty.
std::string WriteImageDisk(const std::string& raw, const ImdLayout& layout,
                           const ImdRecordChoice& choose = {});

}  // namespace kt::test
