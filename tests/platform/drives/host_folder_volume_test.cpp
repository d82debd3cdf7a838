// A host folder as a volume: writes bounded by what it reports, one run at
// a time, what dead runs left behind swept away, and a standing clock on
// every directory and undated file the run touched.
#include "platform/drives/host/host_folder_volume.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/clock/pc_clock.h"
#include "platform/dos.h"
#include "platform/dos_words/dos_stamp.h"

namespace kt::platform {
namespace {

namespace fs = std::filesystem;

struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "kt-volume-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

int WriteNew(Volume& volume, const std::string& name, std::size_t bytes, const VolumePath& directory = {}) {
  NewFileInfo info;
  std::unique_ptr<VolumeNewFile> file;
  if (int error = volume.CreateFile(directory, name, info, file)) return error;
  std::string data(bytes, 'x');
  if (int error = file->Write(data.data(), data.size())) return error;
  return file->Commit();
}

// Free space is capped at what DOS can count, and writes stop there even
// when the host has more: a full disk, and nothing under the name.
TEST(HostFolderVolume, WritesStopAtTheFreeSpaceItReports) {
  Folder folder;
  HostFolderVolume volume(folder.path, false, 1, std::nullopt, 1000);
  EXPECT_EQ(volume.FreeBytes(), 1000u);
  EXPECT_EQ(WriteNew(volume, "A.TXT", 600), 0);
  EXPECT_EQ(volume.FreeBytes(), 400u);
  EXPECT_EQ(WriteNew(volume, "B.TXT", 600), kDiskFull);
  EXPECT_FALSE(fs::exists(folder.path + "/B.TXT"));
  EXPECT_EQ(volume.RemoveFile({}, "A.TXT"), 0);
  EXPECT_EQ(WriteNew(volume, "B.TXT", 600), 0);
  ASSERT_EQ(volume.Flush(), 0);
  for (const auto& entry : fs::directory_iterator(folder.path))
    EXPECT_EQ(entry.path().filename(), "B.TXT") << "no temporary file is left";
}

// The run keeps its folders open, yet a folder another program moves away
// (here out of the drive) is never written through again: the name is
// followed to what the drive holds under it now.
TEST(HostFolderVolume, AFolderMovedAwayIsNotWrittenThrough) {
  Folder folder, elsewhere;
  HostFolderVolume volume(folder.path, false, 1);
  ASSERT_EQ(volume.MakeDirectory({}, "KT"), 0);
  ASSERT_EQ(volume.MakeDirectory({"KT"}, "SUB"), 0);
  ASSERT_EQ(WriteNew(volume, "A.TXT", 10, {"KT", "SUB"}), 0);
  ASSERT_EQ(volume.Flush(), 0);
  fs::rename(folder.path + "/KT", elsewhere.path + "/KT");
  fs::create_directory(folder.path + "/KT");
  // Another time on the folder, however coarse the host's clock.
  timespec past[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, folder.path.c_str(), past, 0), 0);
  EXPECT_EQ(WriteNew(volume, "B.TXT", 10, {"KT", "SUB"}), dos_error::kPathNotFound);
  EXPECT_EQ(WriteNew(volume, "C.TXT", 10, {"KT"}), 0);
  ASSERT_EQ(volume.Flush(), 0);
  EXPECT_TRUE(fs::exists(folder.path + "/KT/C.TXT"));
  EXPECT_FALSE(fs::exists(elsewhere.path + "/KT/C.TXT"));
  EXPECT_FALSE(fs::exists(elsewhere.path + "/KT/SUB/B.TXT"));
}

// A second run on the same folder is refused while the first holds it;
// volumes of one run share the folder.
TEST(HostFolderVolume, OneRunAtATime) {
  Folder folder;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  if (child == 0) {
    HostFolderVolume held(folder.path, false, 1);
    char byte = 1;
    (void)!write(ready[1], &byte, 1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  try {
    HostFolderVolume second(folder.path, false, 2);
    ADD_FAILURE() << "a folder another run holds was opened for writing";
  } catch (const std::runtime_error& refused) {
    EXPECT_NE(std::string(refused.what()).find("in use"), std::string::npos) << refused.what();
  }
  EXPECT_NO_THROW(HostFolderVolume(folder.path, true, 3)) << "reading needs no lock";
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  HostFolderVolume first(folder.path, false, 4);
  EXPECT_NO_THROW(HostFolderVolume(folder.path, false, 5)) << "volumes of one run share the lock";
}

// Files a killed run was writing are removed by the next run that writes
// there; a living run's are left alone.
TEST(HostFolderVolume, SweepsTheTemporaryFilesOfDeadRuns) {
  Folder folder;
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string deadName = ".kt-write-" + std::to_string(dead) + "-0";
  std::string liveName = ".kt-write-" + std::to_string(getppid()) + "-0";
  std::ofstream(folder.path + "/" + deadName) << "half";
  std::ofstream(folder.path + "/" + liveName) << "busy";
  HostFolderVolume volume(folder.path, false, 1);
  EXPECT_EQ(WriteNew(volume, "NEW.TXT", 10), 0);
  EXPECT_FALSE(fs::exists(folder.path + "/" + deadName));
  EXPECT_TRUE(fs::exists(folder.path + "/" + liveName));
}

// A copy's file never gets more permission bits than asked for.
TEST(HostFolderVolume, NewFilesKeepThePermissionsGiven) {
  Folder folder;
  HostFolderVolume volume(folder.path, false, 1);
  NewFileInfo info;
  info.hostMode = 0600;
  info.attributes = dos_attribute::kReadOnly;
  std::unique_ptr<VolumeNewFile> file;
  ASSERT_EQ(volume.CreateFile({}, "SECRET.TXT", info, file), 0);
  ASSERT_EQ(file->Write("s", 1), 0);
  ASSERT_EQ(file->Commit(), 0);
  ASSERT_EQ(volume.Flush(), 0);
  struct stat status {};
  ASSERT_EQ(stat((folder.path + "/SECRET.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0400u) << "0600, and read-only takes the write bit";
}

// With the clock standing, the host times the run leaves are its moment:
// directories made or changed (by new files, removals, abandoned writes)
// and files whose source has no date; a dated file keeps its date.
TEST(HostFolderVolume, AStandingClockStampsWhatTheRunChanged) {
  Folder folder;
  fs::create_directory(folder.path + "/OLD");
  fs::create_directory(folder.path + "/KEPT");
  ClockChoice choice = ChooseClock("1994-06-01T09:30:01", nullptr);
  ASSERT_TRUE(choice.fixed) << choice.problem;
  SetPcClock(choice);
  struct Restore {
    ~Restore() { SetPcClock({}); }
  } restore;
  {
    HostFolderVolume volume(folder.path, false, 1);
    ASSERT_EQ(volume.MakeDirectory({}, "SUB"), 0);
    NewFileInfo undated;
    std::unique_ptr<VolumeNewFile> file;
    ASSERT_EQ(volume.CreateFile({"SUB"}, "NEW.TXT", undated, file), 0);
    ASSERT_EQ(file->Write("n", 1), 0);
    ASSERT_EQ(file->Commit(), 0);
    NewFileInfo dated;
    dated.stamp = {(12 << 9) | (3 << 5) | 15, (10 << 11)};  // 1992-03-15 10:00
    ASSERT_EQ(volume.CreateFile({}, "DATED.TXT", dated, file), 0);
    ASSERT_EQ(file->Commit(), 0);
    ASSERT_EQ(volume.CreateFile({"OLD"}, "GONE.TXT", undated, file), 0);
    file->Abandon();
    ASSERT_EQ(WriteNew(volume, "BRIEF.TXT", 3), 0);
    ASSERT_EQ(volume.Flush(), 0);
    ASSERT_EQ(volume.RemoveFile({}, "BRIEF.TXT"), 0);
    VolumeEntry sub;
    ASSERT_EQ(volume.Find({}, "SUB", sub), 0);
    EXPECT_TRUE(sub.stamp == DosStampNow()) << "DOS sees the clock's time on SUB";
  }
  struct stat kept {};
  ASSERT_EQ(stat((folder.path + "/KEPT").c_str(), &kept), 0);
  EXPECT_NE(kept.st_mtim.tv_sec, choice.hostTime) << "a directory the run left alone keeps its time";
  for (const char* name : {"", "/SUB", "/SUB/NEW.TXT", "/OLD"}) {
    struct stat status {};
    ASSERT_EQ(stat((folder.path + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mtim.tv_sec, choice.hostTime) << "." << name;
    EXPECT_EQ(status.st_mtim.tv_nsec, 0) << "." << name;
  }
  struct stat status {};
  ASSERT_EQ(stat((folder.path + "/DATED.TXT").c_str(), &status), 0);
  EXPECT_EQ(status.st_mtim.tv_sec, HostTimeFromDosStamp({(12 << 9) | (3 << 5) | 15, (10 << 11)}));
}

}  // namespace
}  // namespace kt::platform
