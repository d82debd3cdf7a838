// Key scripts with bytes no key gives: code 0 alone, however it is spelled,
// is refused rather than typed as a key PollKey can never return.
#include <gtest/gtest.h>

#include <string>

#include "platform/console/key_script.h"

namespace kt::test {
namespace {

TEST(KeyScriptFaults, CodeZeroAloneIsRefused) {
  const std::string scripts[] = {std::string("a\0b", 3), "a\n\xC0\x80"};
  const int lines[] = {1, 2};
  for (int k = 0; k < 2; ++k) {
    try {
      platform::ParseKeyScript(scripts[k]);
      ADD_FAILURE() << "read as keys: script " << k;
    } catch (const platform::KeyScriptError& refused) {
      EXPECT_EQ(refused.line(), lines[k]);
    }
  }
}

}  // namespace
}  // namespace kt::test
