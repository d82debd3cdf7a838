// Throughput of a 50 MB file on a 100 MB FAT16 image, on a memory device,
// on a host file and on the journaled hard-disk device. A measurement, not part of the suite: run it with
// --gtest_also_run_disabled_tests --gtest_filter='*FatSpeed*'.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/fat_test_support.h"
#include "platform/drives/hard_disk/journaled_image.h"
#include "support/test_support.h"

namespace kt::test {
namespace {

constexpr std::size_t kFileBytes = 50u << 20;
constexpr std::size_t kPiece = 64 << 10;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void Measure(platform::BlockDevice& device, const char* what) {
  std::unique_ptr<platform::Volume> volume;
  std::string problem;
  ASSERT_EQ(platform::OpenFatVolume(device, {}, volume, problem), 0) << problem;
  std::string content = Pattern(kFileBytes, 11);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(WriteWhole(*volume, {}, "BIG.BIN", content, {}, kPiece), 0);
  double write = Seconds(start);
  // Into one buffer, compared piece by piece, so that only the volume is timed.
  std::unique_ptr<platform::VolumeFile> file;
  ASSERT_EQ(volume->OpenFile({}, "BIG.BIN", file), 0);
  std::vector<char> buffer(kPiece);
  bool same = true;
  double read = 0;
  for (std::size_t at = 0; at < kFileBytes; at += kPiece) {
    std::size_t got = 0;
    start = std::chrono::steady_clock::now();
    ASSERT_EQ(file->ReadAt(at, buffer.data(), kPiece, got), 0);
    read += Seconds(start);
    same = same && got == kPiece && content.compare(at, kPiece, buffer.data(), kPiece) == 0;
  }
  EXPECT_TRUE(same);
  std::printf("%s: write %.0f MB/s, read %.0f MB/s\n", what, 50 / write, 50 / read);
}

TEST(FatSpeed, DISABLED_FiftyMegabytesOnFat16) {
  if (!HaveTools({"mkfs.fat"})) GTEST_SKIP() << "needs dosfstools";
  TempDir dir;
  MakeImage(dir / "hd.img", 100 * 1024);
  {
    MemoryDevice memory(ReadBytes(dir / "hd.img"), true);
    Measure(memory, "memory device");
  }
  {
    FileDevice file(dir / "hd.img", true);
    Measure(file, "host-file device");
  }
  EXPECT_EQ(FsckComplaints(dir / "hd.img"), "");
  MakeImage(dir / "hd.img", 100 * 1024);
  int fd = open((dir / "hd.img").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  {
    platform::JournaledImage journaled(fd, (dir / "hd.img-journal").string(), 0, 100u << 20);
    Measure(journaled, "journaled device");
    journaled.Flush();
  }
  close(fd);
  EXPECT_EQ(FsckComplaints(dir / "hd.img"), "");
}

}  // namespace
}  // namespace kt::test
