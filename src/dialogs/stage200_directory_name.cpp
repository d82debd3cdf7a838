// Stage 200: the directory name, typed on one line, checked, upper-cased and
// split into its first three levels.
#include "core/screen_text.h"
#include "core/units.h"
#include "dialogs/directory_name.h"

namespace kt::core {
namespace {

// Splits text at its first backslash at position 2 or later, counting with
// the state's loop fields: what follows goes to rest, text keeps what
// precedes. The bound stays the length before the split.
void SplitLevel(InstallState& s, std::string& text, std::string& rest) {
  s.nameLength = static_cast<std::int16_t>(text.size());
  s.loopLimit = s.nameLength;
  for (s.loopIndex = 2; s.loopIndex <= s.loopLimit; ++s.loopIndex) {
    const auto p = static_cast<size_t>(s.loopIndex);
    if (p <= text.size() && text[p - 1] == '\\') {
      rest = text.substr(p);
      text.resize(p - 1);
    }
  }
}

}  // namespace

Stage Stage200DirectoryName(Installer& in) {
  InstallState& s = in.state;
  s.dirLevel1 = "\\KT" + MakeBlanks(22);  // 1: the entry field
  if (s.upgradeFlag == "T") {             // 2
    s.inputRow = 16;
    PrintLineAt(in, 14, 10, "Enter DIRECTORY name where the previous version of KT was installed");
  } else {  // 3
    s.inputRow = 17;
    PrintLineAt(in, 13, 10, "For file organization, I recommend the program be installed in");
    PrintText(in, s.indentText);
    PrintText(in, "its own subdirectory on the ");
    PrintText(in, s.targetDrive);
    PrintLine(in, " drive. The default name for the");
    PrintText(in, s.indentText);
    PrintLine(in, "directory is `\\KT' although you may assign any name you desire");
    PrintText(in, s.indentText);
    PrintLine(in, "Directory name examples:      \\KT  or  \\MONEY\\KT  or  \\ANYNAME");
  }
  PlaceCursor(in, s.inputRow, 10);  // 4
  PrintText(in, "Enter a name for the sub-directory   ");
  ReverseVideo(in);  // 5
  PrintLine(in, s.dirLevel1);
  NormalColours(in);
  PlaceCursor(in, s.inputRow, 47);  // 6
  s.keyText = in.console.ReadLine("");

  if (s.keyText.empty()) {  // 7: the default
    s.keyText = "\\KT";
    s.installDir = "\\KT";
    s.dirLevel1 = "\\KT";
    s.dirLevel2.clear();
    s.dirLevel3.clear();
    return Stage::Stage210Confirmation;
  }
  if (s.keyText[0] != '\\') s.keyText = "\\" + s.keyText;  // 8

  // 9: a refused character at position p or later, for each p.
  s.nameLength = static_cast<std::int16_t>(s.keyText.size());
  s.loopLimit = s.nameLength;
  for (s.loopIndex = 1; s.loopIndex <= s.loopLimit; ++s.loopIndex) {
    const auto from = static_cast<size_t>(s.loopIndex - 1);
    if (s.keyText.find_first_of(dialogs::kRefusedInDirectoryName, from) != std::string::npos) {
      Routine5100InvalidNameNotice(in);
      return Stage::Stage200DirectoryName;
    }
  }

  s.dirLevel1 = dialogs::UpperCase(s.keyText);  // 10
  s.dirLevel2.clear();
  s.dirLevel3.clear();
  s.installDir = s.dirLevel1;
  SplitLevel(s, s.dirLevel1, s.dirLevel2);                            // 11
  if (!s.dirLevel2.empty()) SplitLevel(s, s.dirLevel2, s.dirLevel3);  // 12
  return Stage::Stage210Confirmation;                                 // 13
}

}  // namespace kt::core
