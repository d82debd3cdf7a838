// The whole installation's progress on the status line: a copy as before;
// during the expansions which archive of how many, the bytes of all of
// them, and on long work a rough time left.
#include "app/install_progress.h"

#include <gtest/gtest.h>

namespace kt::app {
namespace {

using platform::DosPath;

platform::Progress Member(const std::string& archive, std::uint64_t archiveDone, std::uint64_t archiveTotal,
                          const std::string& file, std::uint64_t done, std::uint64_t total) {
  platform::Progress progress;
  progress.file = file;
  progress.done = done;
  progress.total = total;
  progress.archive = archive;
  progress.archiveDone = archiveDone;
  progress.archiveTotal = archiveTotal;
  return progress;
}

void Copied(platform::WorkRecord& work, const std::string& name, std::uint64_t bytes) {
  work.NoteCopy({name, DosPath{'C', {"KT", name}}, true, bytes, ""});
}

TEST(InstallProgress, CopiesShowTheFileAndExpansionsTheWholeInstallation) {
  platform::WorkRecord work;
  double now = 0;
  InstallProgress progress(work, [&] { return now; });

  platform::Progress copy;
  copy.file = "KESTALY2.EXE";
  copy.done = 120000;
  copy.total = 400000;
  EXPECT_EQ(progress.Update(copy), "KESTALY2.EXE 120000/400000 bytes 30%");

  Copied(work, "KT-FILES.DOC", 5000);
  Copied(work, "KESTALY1.EXE", 300000);
  Copied(work, "KESTALY2.EXE", 400000);
  Copied(work, "KESTALY3.EXE", 1300000);
  EXPECT_EQ(progress.Update(Member("KESTALY3.EXE", 650000, 1300000, "FOXPRUN.EXE", 10, 100)),
            "archive 1 of 3, all 0.7 of 2.0 MB; FOXPRUN.EXE 10%");
  // Long work: the rate so far gives the rest.
  now = 10;
  EXPECT_EQ(progress.Update(Member("KESTALY3.EXE", 1000000, 1300000, "FOXPRUN.EXE", 50, 100)),
            "archive 1 of 3, all 1.0 of 2.0 MB, about 10 s left; FOXPRUN.EXE 50%");
  // The next archive, once the one before is deleted.
  work.NoteDeleted(DosPath{'C', {"KT", "KESTALY3.EXE"}});
  now = 13;
  EXPECT_EQ(progress.Update(Member("KESTALY2.EXE", 200000, 400000, "FOXPRO.OVL", 1, 2)),
            "archive 2 of 3, all 1.5 of 2.0 MB, about 4 s left; FOXPRO.OVL 50%");
}

// An upgrade without the run-time deletes two archives unexpanded: they
// leave the count.
TEST(InstallProgress, ArchivesDeletedUnexpandedAreNotCounted) {
  platform::WorkRecord work;
  InstallProgress progress(work, [] { return 0.0; });
  Copied(work, "KESTALY1.EXE", 3000);
  Copied(work, "KESTALY2.EXE", 4000);
  Copied(work, "KESTALY3.EXE", 5000);
  Copied(work, "MANUALS.EXE", 2000);
  work.NoteDeleted(DosPath{'C', {"KT", "KESTALY2.EXE"}});
  work.NoteDeleted(DosPath{'C', {"KT", "KESTALY3.EXE"}});
  platform::Progress done = Member("KESTALY1.EXE", 3000, 3000, "KT.DBF", 9, 9);
  done.finished = true;
  EXPECT_EQ(progress.Update(done), "archive 1 of 2, all 3 of 5 KB");
}

}  // namespace
}  // namespace kt::app
