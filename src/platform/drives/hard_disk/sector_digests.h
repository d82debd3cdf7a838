// What the run last read from or wrote to each sector of an image file, as
// a digest: a sector that holds anything else when it is next read, or when
// it is about to be overwritten, was written by another program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace kt::platform {

class SectorDigests {
 public:
  static constexpr std::size_t kSectorBytes = 512;

  // A sector read from the file: false when its digest is known and
  // differs; else it is known from now on.
  bool Read(std::uint64_t sector, const std::uint8_t* bytes);
  // Whether the sector holds what it held when last read or written (true
  // when that is not known).
  bool Holds(std::uint64_t sector, const std::uint8_t* bytes) const;
  // The run wrote these bytes there.
  void Wrote(std::uint64_t sector, const std::uint8_t* bytes);
  // The run wrote the sectors with no digest taken (fresh data, which no
  // committed sector refers to yet).
  void Forget(std::uint64_t first, std::uint64_t count);

  std::size_t Known() const;

 private:
  // Sectors go in pages of 64, so that the FAT and the directories (read in
  // runs) cost little more than their digests.
  static constexpr std::uint64_t kPageSectors = 64;
  // Beyond this many pages (a run that reads a great deal of data back)
  // no more digests are taken; those kept are kept.
  static constexpr std::size_t kMostPages = std::size_t{1} << 15;
  struct Page {
    std::uint64_t known = 0;  // a bit per sector
    std::uint64_t digests[kPageSectors];
  };
  static std::uint64_t Digest(const std::uint8_t* bytes);
  void Set(std::uint64_t sector, std::uint64_t digest);

  std::unordered_map<std::uint64_t, Page> pages_;
};

}  // namespace kt::platform
