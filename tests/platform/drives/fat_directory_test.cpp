// 8.3 names as directory entries hold them, and which slots are files.
#include "platform/drives/fat/fat_directory.h"

#include <gtest/gtest.h>

namespace kt::test {
namespace {

using platform::FatRawEntry;
using platform::FromFatName;
using platform::KindOf;
using platform::SlotKind;
using platform::ToFatName;

// The stored form is eleven bytes with no dot: eight for the name and three for the extension,
// blanks filling both. The way back drops the blanks and adds the dot only for an extension, so
// "KT" comes back without one.
TEST(FatNameTest, NamesToEntriesAndBack) {
  struct Case {
    const char* name;
    const char* stored;  // nullptr: refused
    // Left null for a refused name, as the loop moves on before reading it.
    const char* shown;
  };
  const Case cases[] = {
      {"readme.txt", "README  TXT", "README.TXT"},
      {"KT", "KT         ", "KT"},
      {"ABCDEFGH.ABC", "ABCDEFGHABC", "ABCDEFGH.ABC"},
      {"\xE5X.DAT", "\x05X      DAT", "\xE5X.DAT"},  // E5 is stored as 05
      {"ABCDEFGHI", nullptr, nullptr},
      {"A.ABCD", nullptr, nullptr},
      {"A.B.C", nullptr, nullptr},
      {".A", nullptr, nullptr},
      {"A.", nullptr, nullptr},
      {"", nullptr, nullptr},
      {"A*B", nullptr, nullptr},
      {"A B", nullptr, nullptr},
      {"A+B.C", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = ToFatName(c.name);
    if (!c.stored) {
      EXPECT_FALSE(stored);
      continue;
    }
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::string(stored->begin(), stored->end()), c.stored);
    // The rest of the entry stays zero. Attribute 0 means an ordinary file, so KindOf judges by
    // the name alone.
    FatRawEntry raw{};
    std::copy(stored->begin(), stored->end(), raw.begin());
    EXPECT_EQ(FromFatName(raw.data()), c.shown);
    EXPECT_EQ(KindOf(raw), SlotKind::kEntry);
  }
}

TEST(FatNameTest, SlotsThatAreNoFiles) {
  auto slot = [](const char* name11, std::uint8_t attributes) {
    FatRawEntry raw{};
    // Copies exactly eleven bytes and does not stop at a zero, so a name may begin with the end
    // marker.
    std::copy(name11, name11 + 11, raw.begin());
    raw[11] = attributes;
    return KindOf(raw);
  };
  EXPECT_EQ(slot("\0          ", 0), SlotKind::kEnd);
  EXPECT_EQ(slot("\xE5OST   TXT", 0), SlotKind::kDeleted);
  EXPECT_EQ(slot("ALONGNAME  ", 0x0F), SlotKind::kHidden);  // a long-name piece
  EXPECT_EQ(slot("DISK ONE   ", 0x08), SlotKind::kHidden);  // the label
  EXPECT_EQ(slot(".          ", 0x10), SlotKind::kHidden);
  EXPECT_EQ(slot("..         ", 0x10), SlotKind::kHidden);
  EXPECT_EQ(slot("A B     TXT", 0), SlotKind::kHidden);  // a blank inside the name
  EXPECT_EQ(slot("A?      TXT", 0), SlotKind::kHidden);
  // 0x16 is directory (0x10), system (0x04) and hidden (0x02): the hidden attribute does not make
  // a slot kHidden.
  EXPECT_EQ(slot("SUBDIR     ", 0x16), SlotKind::kEntry);
}

}  // namespace
}  // namespace kt::test
