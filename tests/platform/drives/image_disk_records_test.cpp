// ImageDisk images with the records a real drive's read leaves (compressed,
// deleted-data, unavailable, read with a data error), written from the
// format's description: what LibDsk gives for each, as the drive reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/image_file.h"
#include "support/image_disk_writer.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;
using kt::test::ImdLayout;
using kt::test::ImdRecord;

constexpr std::size_t kSector = 512;

std::unique_ptr<BlockDevice> Open(const std::string& image) {
  std::string problem;
  auto device = OpenFloppyImageBytes({image.begin(), image.end()}, "disk.imd", problem);
  EXPECT_TRUE(device) << problem;
  return device;
}

// A 360 K disk of noise with every tenth sector one byte repeated.
std::string Disk360() {
  std::string raw = kt::test::NoiseOf(368640, 11);
  for (std::size_t s = 0; s < 720; s += 10) raw.replace(s * kSector, kSector, kSector, static_cast<char>(s));
  return raw;
}

TEST(ImageDiskRecords, CompressedDeletedAndInterleavedSectorsReadAsData) {
  const std::string raw = Disk360();
  struct Case {
    const char* name;
    bool interleaved;
    ImdRecord uniform, other;  // for the repeated-byte sectors, for the rest
  };
  const Case cases[] = {
      {"compressed", false, ImdRecord::kCompressed, ImdRecord::kNormal},
      {"interleaved", true, ImdRecord::kCompressed, ImdRecord::kNormal},
      {"deleted", false, ImdRecord::kDeletedCompressed, ImdRecord::kDeleted},
  };
  for (const Case& c : cases) {
    ImdLayout layout{40, 2, 9, 512, c.interleaved};
    std::string image = kt::test::WriteImageDisk(
        raw, layout, [&](std::size_t s) { return s % 10 == 0 ? c.uniform : c.other; });
    auto device = Open(image);
    ASSERT_TRUE(device) << c.name;
    ASSERT_EQ(device->Size(), raw.size()) << c.name;
    std::string bytes(raw.size(), '\0');
    ASSERT_EQ(device->Read(0, bytes.data(), bytes.size()), 0) << c.name;
    EXPECT_TRUE(bytes == raw) << c.name;
  }
}

TEST(ImageDiskRecords, UnavailableAndDataErrorSectorsReadAsBadSectors) {
  const std::string raw = Disk360();
  const ImdRecord bad[] = {ImdRecord::kUnavailable, ImdRecord::kDataError, ImdRecord::kCompressedDataError,
                           ImdRecord::kDeletedDataError, ImdRecord::kDeletedCompressedDataError};
  constexpr std::size_t kBad = 100;  // compressed kinds need a uniform sector
  for (ImdRecord record : bad) {
    std::string image = kt::test::WriteImageDisk(raw, ImdLayout{40, 2, 9}, [&](std::size_t s) {
      return s == kBad ? record : kt::test::ImdCompressedWhereUniform(raw, s, 512);
    });
    auto device = Open(image);
    ASSERT_TRUE(device) << static_cast<int>(record);
    std::vector<char> buffer(3 * kSector);
    // The sector alone, a read that spans it, and its neighbours whole.
    EXPECT_EQ(device->Read(kBad * kSector, buffer.data(), kSector), dos_error::kMediaError);
    EXPECT_EQ(device->Read((kBad - 1) * kSector + 10, buffer.data(), 3 * kSector - 20),
              dos_error::kMediaError);
    ASSERT_EQ(device->Read((kBad - 1) * kSector, buffer.data(), kSector), 0);
    EXPECT_EQ(std::string(buffer.data(), kSector), raw.substr((kBad - 1) * kSector, kSector));
    ASSERT_EQ(device->Read((kBad + 1) * kSector, buffer.data(), kSector), 0);
    EXPECT_EQ(std::string(buffer.data(), kSector), raw.substr((kBad + 1) * kSector, kSector));
  }
}

// The image records the layout: a disk with no parameter block, of a size
// no raw image has, keeps the tracks and sectors it was written with.
TEST(ImageDiskRecords, GeometryIsTheTracksOwn) {
  const ImdLayout layouts[] = {{40, 1, 8}, {40, 2, 9}, {80, 2, 18}, {82, 2, 10}, {77, 2, 8, 1024}};
  for (const ImdLayout& layout : layouts) {
    std::size_t size = static_cast<std::size_t>(layout.cylinders * layout.heads * layout.sectors) *
                       static_cast<std::size_t>(layout.sectorBytes);
    std::string raw = kt::test::NoiseOf(size, 2);
    auto device = Open(kt::test::WriteImageDisk(raw, layout));
    ASSERT_TRUE(device) << layout.cylinders;
    EXPECT_EQ(device->Size(), size) << layout.cylinders << "/" << layout.heads << "/" << layout.sectors;
    std::string bytes(size, '\0');
    ASSERT_EQ(device->Read(0, bytes.data(), size), 0);
    EXPECT_TRUE(bytes == raw) << layout.cylinders;
  }
}

}  // namespace
