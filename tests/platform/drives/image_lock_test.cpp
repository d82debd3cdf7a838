// Images in use elsewhere: another program's lock on one byte, by
// fcntl (as QEMU takes them) or flock (the flock tool), refuses a hard
// disk; a floppy opens regardless. And the read-only floppy device.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dos.h"
#include "platform/drives/block/image_file.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "platform/drives/hard_disk/hard_disk_image.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;

class ImageLock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string image(64 * 512, '\0');
    // Each byte carries its sector's number, so a read from sector 63 must give 63.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i / 512);
    // The one partition entry starts at sector 1 and runs 63 sectors, which ends exactly at the
    // image's 64.
    image[446 + 4] = 0x06;
    image[446 + 8] = 1;
    image[446 + 12] = 63;
    image[510] = 0x55;
    image[511] = static_cast<char>(0xAA);
    kt::test::WriteFile(path_, image);
    // The same sectors with no partition table: a floppy image.
    image[510] = 0;
    kt::test::WriteFile(floppy_, image);
  }

  // A child holding a lock until killed: "ofd" on byte 100, or "flock".
  pid_t HoldLock(const std::string& kind, const std::filesystem::path& path) {
    // The child reports through this pipe once it has tried the lock, so the caller goes on only
    // when the lock is in place.
    int ready[2];
    EXPECT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
      int fd = open(path.c_str(), O_RDWR);
      int rc;
      if (kind == "ofd") {
        // The braces zero l_pid too, which the F_OFD commands require.
        struct flock range {};
        range.l_type = F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 100;
        range.l_len = 1;
        rc = fcntl(fd, F_OFD_SETLK, &range);
      } else {
        rc = flock(fd, LOCK_SH);
      }
      char ok = rc == 0 ? 'y' : 'n';
      if (write(ready[1], &ok, 1) != 1) _exit(1);
      // Both kinds of lock belong to the open file description, so the child must stay alive with
      // fd open.
      pause();
      _exit(0);
    }
    // With the parent's copy of the write end closed, a child that dies early makes the read
    // return 0 instead of blocking for good.
    close(ready[1]);
    char ok = 0;
    EXPECT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    close(ready[0]);
    return child;
  }

  void Release(pid_t child) {
    // The kernel drops the lock as it closes the dead child's descriptors; waiting for the child
    // makes sure that has happened before the image is opened again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }

  // Declared first because path_ and floppy_ are built from it, and members are initialised in
  // declaration order.
  kt::test::TempDir dir_;
  std::filesystem::path path_ = dir_ / "disk.img";
  std::filesystem::path floppy_ = dir_ / "floppy.img";
};

TEST_F(ImageLock, AHardDiskInUseIsRefusedAndAFloppyIsNot) {
  for (const char* kind : {"ofd", "flock"}) {
    pid_t holder = HoldLock(kind, path_);
    pid_t floppyHolder = HoldLock(kind, floppy_);
    std::string problem;
    EXPECT_FALSE(OpenHardDiskImage(path_.string(), problem)) << kind;
    EXPECT_EQ(problem, path_.string() + " is in use by another program (locked)") << kind;
    EXPECT_TRUE(OpenFloppyImage(floppy_.string(), problem)) << kind << ": " << problem;
    Release(holder);
    Release(floppyHolder);
    // This image is closed at the end of each pass, so the next holder can take its own lock.
    auto image = OpenHardDiskImage(path_.string(), problem);
    EXPECT_TRUE(image) << kind << ": the lock went with its holder: " << problem;
  }
}

TEST_F(ImageLock, ARunHoldsItsImageAgainstOthers) {
  std::string problem;
  auto image = OpenHardDiskImage(path_.string(), problem);
  ASSERT_TRUE(image) << problem;
  EXPECT_FALSE(OpenHardDiskImage(path_.string(), problem)) << "a second run in this process";
  // -n fails at once instead of waiting. Since -s asks for a shared lock only, a refusal means the
  // image is held exclusively.
  if (std::system("command -v flock >/dev/null") == 0) {
    std::string command = "flock -n -s " + path_.string() + " true";
    EXPECT_NE(std::system(command.c_str()), 0) << "the flock tool sees the lock";
  }
  // A separate open gives a separate file description; a probe through the image's own description
  // would meet no conflict.
  int fd = open(path_.c_str(), O_RDONLY);
  struct flock probe {};
  // A read lock conflicts only with a write lock. F_OFD_GETLK overwrites probe with the lock in
  // the way, or sets l_type to F_UNLCK if there is none.
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 12345;
  probe.l_len = 1;
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK) << "an OFD write lock covers every byte";
  close(fd);
  image.reset();
  EXPECT_TRUE(OpenHardDiskImage(path_.string(), problem)) << problem;
}

TEST_F(ImageLock, AFloppyImageIsReadOnlyAndBounded) {
  std::string problem;
  auto floppy = OpenFloppyImage(floppy_.string(), problem);
  ASSERT_TRUE(floppy) << problem;
  EXPECT_FALSE(floppy->Writable());
  EXPECT_EQ(floppy->Size(), 64u * 512);
  std::vector<std::uint8_t> sector(512);
  ASSERT_EQ(floppy->Read(63 * 512, sector.data(), 512), 0);
  EXPECT_EQ(sector[0], 63);
  // One byte further on, the read would end at 32769, past the image's 32768 bytes, and is refused
  // whole.
  EXPECT_EQ(floppy->Read(63 * 512 + 1, sector.data(), 512), dos_error::kMediaError);
  EXPECT_EQ(floppy->Write(0, sector.data(), 1), dos_error::kWriteProtected);
  EXPECT_EQ(floppy->WriteFresh(0, sector.data(), 1), dos_error::kWriteProtected);

  // A short file under a device that claims more: a media error, not a
  // read past the end.
  ImageFile longer(open(path_.c_str(), O_RDONLY | O_CLOEXEC), 0, 65 * 512);
  // Sector 64 lies within the 65 claimed but starts just where the file's 32768 bytes end.
  EXPECT_EQ(longer.Read(64 * 512, sector.data(), 512), dos_error::kMediaError);

  for (const auto& [path, message] : {std::pair{dir_ / "none.img", ": No such file or directory"},
                                      std::pair{dir_.path(), ": not a disk image file"}}) {
    EXPECT_FALSE(OpenFloppyImage(path.string(), problem));
    EXPECT_EQ(problem, path.string() + message);
  }
  kt::test::WriteFile(dir_ / "tiny.img", "x");
  EXPECT_FALSE(OpenFloppyImage((dir_ / "tiny.img").string(), problem));
  EXPECT_EQ(problem, (dir_ / "tiny.img").string() + ": too small to be a disk image");
  // This image differs from the floppy opened above in byte 510 alone, so the boot signature
  // decides here.
  EXPECT_FALSE(OpenFloppyImage(path_.string(), problem));
  EXPECT_EQ(problem,
            path_.string() +
                " is a partitioned hard-disk image, not a floppy image; give it as a hard disk: --hdd C=" +
                path_.string());
}

}  // namespace
