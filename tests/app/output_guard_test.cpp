// --screen, --record and snaps never land on what the run reads or
// writes: an image, a floppy disk, a container, a drive's folder or a file
// in it, the key script, an image's journal; each refused before anything
// is written, by the path it resolves to or by device and inode.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/demo_support.h"
#include "app/image_support.h"
#include "support/test_support.h"

namespace kt::test {
namespace {
namespace fs = std::filesystem;

// Every file and folder under dir, each file with its time and digest:
// what the run may not change. (A run opens its hard-disk images before
// it reads its key script, making and removing an empty journal.)
std::string Everything(const fs::path& dir) {
  // The paths are relative to dir and sorted, so two calls can be compared as plain strings.
  // Folders are listed by name alone, because making and removing a journal changes the time of
  // the folder around it; everything else has its type, size and time, and regular files a digest
  // too.
  ShellResult listed = RunShell("cd " + Quote(dir.string()) +
                                " && find . -type d -printf '%p\\n' | sort && find . ! -type d -printf '%y "
                                "%p %s %T@\\n' | sort && find . -type f -print0 | "
                                "sort -z | xargs -0 sha256sum");
  EXPECT_EQ(listed.status, 0) << listed.output;
  return listed.output;
}

// One folder holds every kind of medium, and each row runs kt-install in it once, expecting its
// refusal, status 64 and an unchanged folder.
TEST(OutputGuard, OutputOverTheRunsMediaIsRefusedBeforeAnythingIsWritten) {
  if (!MissingImageTools().empty() || !HaveProgram("zip")) GTEST_SKIP() << "needs mtools, dosfstools, zip";
  TempDir dir;
  const fs::path work = dir.path();
  MakeHardDiskImage(work / "pc.img", 8);
  fs::create_directories(work / "c" / "KT");
  // The links test different checks: link.img is symbolic and resolves to the path of pc.img,
  // while hard.img is a hard link with a path of its own, so only device and inode tie it to
  // disk3.img. The copy pc.txt has the name that <Snap pc> writes.
  ShellResult made =
      RunShell("cd " + Quote(work.string()) + " && " + Quote(KT_MAKE_DEMO_SET_BINARY) +
               " --images floppies && " + Quote(KT_MAKE_DEMO_SET_BINARY) +
               " folders && (cd folders && zip -qr ../set.zip DISK1 DISK2 DISK3) && " +
               "ln -s pc.img link.img && printf '<Enter>' >run.keys && printf '<Snap pc>' >snap.keys && "
               "cp pc.img pc.txt && ln floppies/disk3.img hard.img");
  ASSERT_EQ(made.status, 0) << made.output;
  // Relative names work because each run first changes to the work folder, and they let the
  // expected messages be plain literals.
  const std::string images = "A=floppies/disk1.img,floppies/disk2.img,floppies/disk3.img";
  // The text in says is searched for right after "kt-install: " and may stop early, so a row can
  // leave out the closing advice.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* says;
  };
  // In the journal row the drive is given as link.img but the refused name is pc.img-journal: the
  // journal belongs to the resolved image, not to the link.
  const Case cases[] = {
      {"screen over the image",
       {"--floppy", images, "--hdd", "C=pc.img", "--screen", "pc.img"},
       "--screen pc.img: would write over drive C:'s image pc.img; name a file of its own"},
      {"record over the image by a link",
       {"--floppy", images, "--hdd", "C=pc.img", "--record", "link.img"},
       "--record link.img: would write over drive C:'s image pc.img"},
      {"record by another spelling",
       {"--floppy", images, "--hdd", "C=pc.img", "--record", "c/../pc.img"},
       "--record c/../pc.img: would write over drive C:'s image pc.img"},
      {"screen over the journal's name",
       {"--floppy", images, "--hdd", "C=link.img", "--screen", "pc.img-journal"},
       "--screen pc.img-journal: would write over the journal of drive C:'s image link.img"},
      {"screen over a floppy image",
       {"--floppy", images, "--hdd", "C=c", "--screen", "floppies/disk2.img"},
       "--screen floppies/disk2.img: would write over disk 2 of drive A: (floppies/disk2.img)"},
      {"screen over a floppy image's other name",
       {"--floppy", images, "--hdd", "C=c", "--screen", "hard.img"},
       "--screen hard.img: would write over disk 3 of drive A: (floppies/disk3.img)"},
      {"screen over a container",
       {"--floppy", "A=set.zip", "--hdd", "C=c", "--screen", "set.zip"},
       "--screen set.zip: would write over drive A:'s disk set.zip"},
      {"screen into a drive's folder",
       {"--floppy", images, "--hdd", "C=c", "--screen", "c/KT/end.txt"},
       "--screen c/KT/end.txt: would write into drive C:'s folder c; name a file outside it"},
      {"record into a floppy folder",
       {"--floppy", "A=folders/DISK1,folders/DISK2,folders/DISK3", "--hdd", "C=pc.img", "--record",
        "folders/DISK1/run.cast"},
       "--record folders/DISK1/run.cast: would write into disk 1 of drive A: (folders/DISK1)"},
      {"screen over the key script",
       {"--floppy", images, "--hdd", "C=pc.img", "--screen", "run.keys"},
       "--screen run.keys: would write over the key script run.keys"},
      {"snap over the image",
       {"--floppy", images, "--hdd", "C=pc.txt", "--keys", "snap.keys"},
       "--keys snap.keys: Snap pc (./pc.txt) would write over drive C:'s image pc.txt; give --snap-dir a "
       "folder "
       "of its own"},
      {"snap into a drive's folder",
       {"--floppy", images, "--hdd", "C=c", "--keys", "snap.keys", "--snap-dir", "c/KT"},
       "--keys snap.keys: Snap pc (c/KT/pc.txt) would write into drive C:'s folder c"},
  };
  // The rows are copied into a vector because the bind mount row can be added only once the mount
  // has worked.
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // A bind mount of C:'s folder is the folder by device and inode.
  const bool bound =
      geteuid() == 0 &&
      RunShell("cd " + Quote(work.string()) + " && mkdir view && mount --bind c view 2>&1").status == 0;
  if (bound)
    all.push_back({"screen into a bind mount of a drive's folder",
                   {"--floppy", images, "--hdd", "C=c", "--screen", "view/KT/end.txt"},
                   "--screen view/KT/end.txt: would write into drive C:'s folder c"});
  else
    std::cerr << "(no bind mount case: it needs root and mount --bind)\n";
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    // The listing is taken anew for each row, so a change is reported only for the row that caused
    // it.
    const std::string before = Everything(work);
    std::string line = "cd " + Quote(work.string()) + " && " + Quote(KT_INSTALL_BINARY);
    bool keys = false;
    for (const std::string& argument : c.arguments) {
      line += " " + Quote(argument);
      keys = keys || argument == "--keys";
    }
    // The row that aims --screen at run.keys relies on this default: it names no key script
    // itself, and run.keys is in use only because it is added here.
    if (!keys) line += " --keys run.keys";
    // The redirections apply to kt-install alone, so the captured text is its standard error
    // followed by the status line from echo.
    ShellResult run = RunShell(line + " 2>&1 >/dev/null; echo \"status $?\"");
    EXPECT_NE(run.output.find("kt-install: " + std::string(c.says)), std::string::npos) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 2) << "one line, then the status";
    EXPECT_NE(run.output.find("status 64\n"), std::string::npos) << run.output;
    // A new file would show up here as well, such as c/KT/end.txt or a journal left behind.
    EXPECT_EQ(Everything(work), before) << "something was written";
  }
  // A bind mount outlasts the process unless it is undone. The loop above uses only EXPECT checks,
  // which carry on after a failure; an ASSERT there would return early and leave view mounted
  // inside the temporary folder.
  if (bound) RunShell("umount " + Quote((work / "view").string()));
}

}  // namespace
}  // namespace kt::test
