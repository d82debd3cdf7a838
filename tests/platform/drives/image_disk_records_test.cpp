// ImageDisk images with the records a real drive's read leaves (compressed,
// deleted-data, unavailable, read with a data error), written from the
// format's description: each read as the drive reads it, and our reader
// agreeing with LibDsk's, sector for sector.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "platform/drives/floppy_formats/libdsk_floppy.h"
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

// Each sector's bytes, or "bad" for one that cannot be read.
std::vector<std::string> Sectors(BlockDevice& device) {
  std::vector<std::string> out;
  std::string sector(kSector, '\0');
  for (std::uint64_t at = 0; at + kSector <= device.Size(); at += kSector)
    out.push_back(device.Read(at, sector.data(), kSector) == 0 ? sector : "bad");
  return out;
}

TEST(ImageDiskRecords, OurReaderAgreesWithLibDsk) {
  const std::string raw = Disk360();
  struct Case {
    const char* name;
    ImdLayout layout;
    kt::test::ImdRecordChoice choose;
  };
  const Case cases[] = {
      {"uniform sectors compressed", {40, 2, 9}, {}},
      {"every record type",
       {40, 2, 9, 512, true},
       [&](std::size_t s) {
         auto record = static_cast<ImdRecord>(s % 9);
         bool oneByte = record == ImdRecord::kCompressed || record == ImdRecord::kDeletedCompressed ||
                        record == ImdRecord::kCompressedDataError ||
                        record == ImdRecord::kDeletedCompressedDataError;
         return oneByte && s % 10 != 0 ? ImdRecord::kNormal : record;
       }},
      {"cylinder and head maps", {40, 2, 9, 512, false, true}, {}},
  };
  for (const Case& c : cases) {
    const std::string image = kt::test::WriteImageDisk(raw, c.layout, c.choose);
    const std::vector<std::uint8_t> bytes(image.begin(), image.end());
    std::string problem;
    auto ours = OpenFloppyImageBytes(bytes, "disk.imd", problem);
    ASSERT_TRUE(ours) << c.name << ": " << problem;
    auto theirs = DecodeLibDskFloppy(bytes, "imd", problem);
    ASSERT_TRUE(theirs) << c.name << ": " << problem;
    ASSERT_EQ(ours->Size(), theirs->Size()) << c.name;
    EXPECT_TRUE(Sectors(*ours) == Sectors(*theirs)) << c.name;
  }
}

// What a track cut short, a track of other sectors and a sector absent
// from its track leave: bad sectors where the image has no good one.
TEST(ImageDiskRecords, GapsInTheImageAreBadSectors) {
  const std::string raw = Disk360();
  const std::string whole =
      kt::test::WriteImageDisk(raw, ImdLayout{40, 2, 9}, [](std::size_t) { return ImdRecord::kNormal; });
  // Cut inside the last track's data: its sectors are missing.
  auto cut = Open(whole.substr(0, whole.size() - 700));
  ASSERT_TRUE(cut);
  std::vector<std::string> sectors = Sectors(*cut);
  ASSERT_EQ(sectors.size(), 720u);
  for (std::size_t s = 0; s < 711; ++s) EXPECT_EQ(sectors[s], raw.substr(s * kSector, kSector)) << s;
  for (std::size_t s = 711; s < 720; ++s) EXPECT_EQ(sectors[s], "bad") << s;

  // Sector 5 of cylinder 3, head 1 is numbered 12: absent from its place.
  std::string renumbered = whole;
  const std::size_t header = whole.find('\x1a') + 1;
  const std::size_t track = header + (3 * 2 + 1) * (5 + 9 + 9 * (1 + kSector));
  ASSERT_EQ(renumbered[track + 5 + 4], 5);
  renumbered[track + 5 + 4] = 12;
  sectors = Sectors(*Open(renumbered));
  EXPECT_EQ(sectors[(3 * 2 + 1) * 9 + 4], "bad");
  EXPECT_EQ(sectors[(3 * 2 + 1) * 9 + 5], raw.substr(((3 * 2 + 1) * 9 + 5) * kSector, kSector));
}

}  // namespace
