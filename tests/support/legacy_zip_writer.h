// Writes ZIP archives as the early DOS archivers did: members stored,
// shrunk (method 1) or imploded (method 6, any of its four variants), with
// encoders of our own, for tests that need archives nothing else here makes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kt::test {

enum class LegacyMethod : std::uint16_t { kStored = 0, kShrunk = 1, kImploded = 6 };

// Implode's general-purpose flag bits.
constexpr std::uint16_t kImplode8kWindow = 2;
constexpr std::uint16_t kImplodeLiteralTree = 4;

struct LegacyZipMember {
  std::string name;   // as stored ('\' or '/' between components)
  std::string bytes;  // the original data
  LegacyMethod method = LegacyMethod::kImploded;
  std::uint16_t implodeFlags = 0;                     // kImplode8kWindow | kImplodeLiteralTree, for kImploded
  std::uint16_t dosDate = (11 << 9) | (5 << 5) | 10;  // 1991-05-10
  std::uint16_t dosTime = (12 << 11);                 // 12:00:00
  std::uint8_t dosAttributes = 0x20;                  // archive
  std::uint16_t versionNeeded = 10;                   // 10 or 20; also written as the version made by
};

// The whole archive, stub first (e.g. MzStub(): a self-extractor's program)
// with every offset counted from the start of the file. Throws
// std::runtime_error when the file cannot be written.
void WriteLegacyZip(const std::filesystem::path& path, const std::vector<LegacyZipMember>& members,
                    std::string_view stub = {});

// A small valid DOS program of size bytes (at least 64) that only exits,
// to put in front of an archive as a self-extractor's stub.
std::string MzStub(std::size_t size = 512);

// The compressed data alone, as it follows a local header.
std::string ShrinkBytes(std::string_view data);
std::string ImplodeBytes(std::string_view data, std::uint16_t implodeFlags);

}  // namespace kt::test
