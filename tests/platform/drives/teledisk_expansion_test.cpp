// Teledisk's advanced compression expanded in memory: our packer's output
// comes back byte for byte (long matches, matches overlapping what they
// make, every symbol's code rebuilt when the counts are halved), the
// header becomes the plain form's, and a stream that would grow past the
// bound or is no advanced image is refused.
#include "platform/drives/floppy_formats/teledisk_expansion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/teledisk_writer.h"
#include "support/test_support.h"

namespace {

using namespace kt::platform;

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// A header as Teledisk writes it, its CRC over the first ten bytes.
std::string Header(const char* signature) {
  std::string header = std::string(signature) + std::string("\0\x2A\x15\x02\x04\0\0\x02", 8);
  std::uint16_t crc = 0;
  for (int k = 0; k < 10; ++k) {
    crc = static_cast<std::uint16_t>(crc ^ (static_cast<std::uint8_t>(header[k]) << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0xA097 : crc << 1);
  }
  header += static_cast<char>(crc & 0xFF);
  header += static_cast<char>(crc >> 8);
  return header;
}

TEST(TelediskExpansion, GivesBackWhatWasPacked) {
  std::string ledger;
  for (int line = 0; ledger.size() < 200000; ++line)
    ledger += "LEDGER " + std::to_string(line % 977) + " CARRIED FORWARD\r\n";
  const std::string cases[] = {
      "",
      "A",
      std::string(100000, 'Z'),                       // matches overlapping what they make
      kt::test::NoiseOf(150000, 4),                   // literals: the counts halved many times
      ledger + kt::test::NoiseOf(30000, 5) + ledger,  // matches reaching back the whole window
  };
  for (const std::string& body : cases) {
    const std::string image = Header("td") + kt::test::TelediskCompress(body);
    std::vector<std::uint8_t> out;
    std::string problem;
    ASSERT_TRUE(ExpandAdvancedTeledisk(Bytes(image), 1u << 20, out, problem)) << problem;
    const std::string expanded(out.begin(), out.end());
    EXPECT_EQ(expanded.substr(0, 12), Header("TD")) << body.size();
    // The padding after the last code may decode to a match or two more.
    ASSERT_GE(expanded.size(), 12 + body.size()) << body.size();
    EXPECT_LE(expanded.size(), 12 + body.size() + 256) << body.size();
    EXPECT_TRUE(expanded.compare(12, body.size(), body) == 0) << body.size();
  }
}

TEST(TelediskExpansion, RefusesWhatIsNotOrGrowsTooLarge) {
  std::vector<std::uint8_t> out;
  std::string problem;
  EXPECT_FALSE(ExpandAdvancedTeledisk(Bytes(Header("TD") + "plain"), 1u << 20, out, problem));
  EXPECT_FALSE(ExpandAdvancedTeledisk(Bytes("td"), 1u << 20, out, problem));
  const std::string image = Header("td") + kt::test::TelediskCompress(std::string(500000, 'Z'));
  EXPECT_FALSE(ExpandAdvancedTeledisk(Bytes(image), 100000, out, problem));
  EXPECT_NE(problem.find("beyond any floppy"), std::string::npos) << problem;
  EXPECT_LE(out.size(), 100000u);
}

}  // namespace
