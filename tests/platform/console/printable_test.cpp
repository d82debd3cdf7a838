// Text printed to the user's terminal keeps no byte the terminal acts on.
#include "platform/console/printable.h"

#include <gtest/gtest.h>

namespace kt::platform {
namespace {

TEST(Printable, EscapesWhatATerminalWouldActOn) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain C:\\KT, é ░", "plain C:\\KT, é ░"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"line\nend\r", "line\\x0aend\\x0d"},
      {"\xC2\x9B"
       "2J and \xC2\xA0",
       "\\u009b2J and \xC2\xA0"},
      {"\x9b"
       "2J \xFF \xC3",
       "\\x9b2J \\xff \\xc3"},
      {"\xE0\x80\xAF \xED\xA0\x80", "\\xe0\\x80\\xaf \\xed\\xa0\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(Printable(c.text), c.shown) << c.shown;
  EXPECT_EQ(Printable("two\nlines\x1b\n", true), "two\nlines\\x1b\n");
}

}  // namespace
}  // namespace kt::platform
