// ImageDisk images for tests; see image_disk_writer.h.
#include "support/image_disk_writer.h"

#include <stdexcept>
#include <vector>

namespace kt::test {
namespace {

int SizeCode(int bytes) {
  for (int code = 0; code <= 6; ++code)
    if ((128 << code) == bytes) return code;
  throw std::invalid_argument("no ImageDisk sector size " + std::to_string(bytes));
}

bool Compressed(ImdRecord record) {
  return record == ImdRecord::kCompressed || record == ImdRecord::kDeletedCompressed ||
         record == ImdRecord::kCompressedDataError || record == ImdRecord::kDeletedCompressedDataError;
}

}  // namespace

ImdRecord ImdCompressedWhereUniform(const std::string& raw, std::size_t sector, int sectorBytes) {
  const std::size_t start = sector * static_cast<std::size_t>(sectorBytes);
  for (std::size_t k = 1; k < static_cast<std::size_t>(sectorBytes); ++k)
    if (raw[start + k] != raw[start]) return ImdRecord::kNormal;
  return ImdRecord::kCompressed;
}

std::string WriteImageDisk(const std::string& raw, const ImdLayout& layout, const ImdRecordChoice& choose) {
  const std::size_t sectorBytes = static_cast<std::size_t>(layout.sectorBytes);
  if (raw.size() != static_cast<std::size_t>(layout.cylinders * layout.heads * layout.sectors) * sectorBytes)
    throw std::invalid_argument("the raw image does not fill the layout");
  std::string out = "IMD 1.18: 21/12/2026 08:00:00\r\nkt-install test image\r\n\x1a";
  // 500 kbps MFM for high-density disks, else 250 kbps MFM.
  const char mode = layout.sectors >= 15 ? 3 : 5;
  std::vector<int> order;
  for (int k = 0; k < layout.sectors; k += layout.interleaved ? 2 : 1) order.push_back(k);
  if (layout.interleaved)
    for (int k = 1; k < layout.sectors; k += 2) order.push_back(k);
  for (int cylinder = 0; cylinder < layout.cylinders; ++cylinder) {
    for (int head = 0; head < layout.heads; ++head) {
      out += mode;
      out += static_cast<char>(cylinder);
      out += static_cast<char>(head | (layout.idMaps ? 0xC0 : 0));
      out += static_cast<char>(layout.sectors);
      out += static_cast<char>(SizeCode(layout.sectorBytes));
      for (int k : order) out += static_cast<char>(k + 1);
      if (layout.idMaps) {
        out.append(order.size(), static_cast<char>(cylinder));
        out.append(order.size(), static_cast<char>(head));
      }
      const std::size_t track = static_cast<std::size_t>((cylinder * layout.heads + head) * layout.sectors);
      for (int k : order) {
        const std::size_t sector = track + static_cast<std::size_t>(k);
        ImdRecord record =
            choose ? choose(sector) : ImdCompressedWhereUniform(raw, sector, layout.sectorBytes);
        out += static_cast<char>(record);
        if (record == ImdRecord::kUnavailable) continue;
        if (Compressed(record))
          out += raw[sector * sectorBytes];
        else
          out.append(raw, sector * sectorBytes, sectorBytes);
      }
    }
  }
  return out;
}

}  // namespace kt::test
