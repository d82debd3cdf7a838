// Digests of the sectors the run has seen; see sector_digests.h.
#include "platform/drives/hard_disk/sector_digests.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kt::platform {

// A word at a time: only another program's changes are to be told apart,
// by no adversary, and this runs over every sector read.
std::uint64_t SectorDigests::Digest(const std::uint8_t* bytes) {
  std::uint64_t hash = 0x243f6a8885a308d3ULL;
  // The 512 bytes are taken as 64 words; memcpy lets bytes start at any address. Words are in the
  // host's byte order, so digests are comparable only within one machine's run.
  for (std::size_t k = 0; k < kSectorBytes; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + k, 8);
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
    // The product carries a difference only towards the high bits; folding them down lets the next
    // round spread it again.
    hash ^= hash >> 29;
  }
  return hash;
}

void SectorDigests::Set(std::uint64_t sector, std::uint64_t digest) {
  auto page = pages_.find(sector / kPageSectors);
  if (page == pages_.end()) {
    // A sector refused here stays unknown and so passes every check, while sectors in pages
    // already kept are still updated. The limit covers 32768 * 64 sectors, 1 GiB of the image.
    if (pages_.size() >= kMostPages) return;
    page = pages_.emplace(sector / kPageSectors, Page{}).first;
  }
  // A digest slot means something only while its bit in known is set.
  page->second.known |= std::uint64_t{1} << (sector % kPageSectors);
  page->second.digests[sector % kPageSectors] = digest;
}

bool SectorDigests::Holds(std::uint64_t sector, const std::uint8_t* bytes) const {
  auto page = pages_.find(sector / kPageSectors);
  if (page == pages_.end() || !(page->second.known >> (sector % kPageSectors) & 1)) return true;
  return page->second.digests[sector % kPageSectors] == Digest(bytes);
}

bool SectorDigests::Read(std::uint64_t sector, const std::uint8_t* bytes) {
  std::uint64_t digest = Digest(bytes);
  auto page = pages_.find(sector / kPageSectors);
  // On a mismatch the old digest stays, so reading the sector again fails again until Wrote or
  // Forget.
  if (page != pages_.end() && (page->second.known >> (sector % kPageSectors) & 1))
    return page->second.digests[sector % kPageSectors] == digest;
  Set(sector, digest);
  return true;
}

void SectorDigests::Wrote(std::uint64_t sector, const std::uint8_t* bytes) { Set(sector, Digest(bytes)); }

void SectorDigests::Forget(std::uint64_t first, std::uint64_t count) {
  if (pages_.empty()) return;
  // Page by page: first 60, count 10 clears bits 60 to 63 of page 0, then bits 0 to 5 of page 1.
  for (std::uint64_t sector = first; sector < first + count;) {
    std::uint64_t within = sector % kPageSectors;
    std::uint64_t take = std::min(kPageSectors - within, first + count - sector);
    if (auto page = pages_.find(sector / kPageSectors); page != pages_.end()) {
      // Shifting a 64-bit value by 64 is undefined, so a whole page gets its mask directly.
      std::uint64_t bits = take == 64 ? ~std::uint64_t{0} : ((std::uint64_t{1} << take) - 1) << within;
      page->second.known &= ~bits;
      // An emptied page gives back its place under kMostPages.
      if (page->second.known == 0) pages_.erase(page);
    }
    sector += take;
  }
}

std::size_t SectorDigests::Known() const {
  std::size_t count = 0;
  for (const auto& [index, page] : pages_) count += static_cast<std::size_t>(std::popcount(page.known));
  return count;
}

}  // namespace kt::platform
