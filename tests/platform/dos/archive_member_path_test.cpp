// Which stored member paths become which DOS paths, and which are refused.
#include "platform/archives/archive_member_path.h"

#include <gtest/gtest.h>

namespace kt::platform {
namespace {

struct PathCase {
  const char* stored;
  MemberPathVerdict verdict;
  const char* dosPath;
};

TEST(ArchiveMemberPath, AcceptsOnlyDosNamesBeneathTheDirectory) {
  const PathCase cases[] = {
      {"KT.BAT", MemberPathVerdict::kAccepted, "KT.BAT"},
      {"data/cust.dbf", MemberPathVerdict::kAccepted, "DATA\\CUST.DBF"},
      {"DATA\\X.DBF", MemberPathVerdict::kAccepted, "DATA\\X.DBF"},
      {"./DATA//X/", MemberPathVerdict::kAccepted, "DATA\\X"},
      {"NOEXT", MemberPathVerdict::kAccepted, "NOEXT"},
      {"$KT_1~#.F!X", MemberPathVerdict::kAccepted, "$KT_1~#.F!X"},
      {"../X.TXT", MemberPathVerdict::kOutside, ""},
      {"DATA/../../X.TXT", MemberPathVerdict::kOutside, ""},
      {"DATA\\..\\X.TXT", MemberPathVerdict::kOutside, ""},
      {"/ETC/X.TXT", MemberPathVerdict::kOutside, ""},
      {"\\X.TXT", MemberPathVerdict::kOutside, ""},
      {"C:X.TXT", MemberPathVerdict::kOutside, ""},
      {"C:\\X.TXT", MemberPathVerdict::kOutside, ""},
      {"CON", MemberPathVerdict::kDeviceName, ""},
      {"con.txt", MemberPathVerdict::kDeviceName, ""},
      {"NUL.X", MemberPathVerdict::kDeviceName, ""},
      {"DATA/LPT3/X.TXT", MemberPathVerdict::kDeviceName, ""},
      {"CLOCK$", MemberPathVerdict::kDeviceName, ""},
      {"COM4.DAT", MemberPathVerdict::kDeviceName, ""},
      {"COM5.DAT", MemberPathVerdict::kAccepted, "COM5.DAT"},
      {"CONSOLE.TXT", MemberPathVerdict::kAccepted, "CONSOLE.TXT"},
      {"longfilename.txt", MemberPathVerdict::kNotDosName, ""},
      {"KT.DOCX", MemberPathVerdict::kNotDosName, ""},
      {"LONGDIRNAME/KT.BAT", MemberPathVerdict::kNotDosName, ""},
      {"A.B.C", MemberPathVerdict::kNotDosName, ""},
      {"gpl-2.", MemberPathVerdict::kAccepted, "GPL-2"},
      {"data./kt.", MemberPathVerdict::kAccepted, "DATA\\KT"},
      {"CON.", MemberPathVerdict::kDeviceName, ""},
      {"KT..", MemberPathVerdict::kNotDosName, ""},
      {"KT.B.", MemberPathVerdict::kNotDosName, ""},
      {"LONGNAME1.", MemberPathVerdict::kNotDosName, ""},
      {".PROFILE", MemberPathVerdict::kNotDosName, ""},
      {"MY FILE.TXT", MemberPathVerdict::kNotDosName, ""},
      {"K*.BAT", MemberPathVerdict::kNotDosName, ""},
      {"", MemberPathVerdict::kEmpty, ""},
      {"./", MemberPathVerdict::kEmpty, ""},
  };
  for (const PathCase& c : cases) {
    MemberPath path = ClassifyMemberPath(c.stored);
    EXPECT_EQ(path.verdict, c.verdict) << c.stored;
    EXPECT_EQ(path.dosPath, c.dosPath) << c.stored;
  }
}

}  // namespace
}  // namespace kt::platform
