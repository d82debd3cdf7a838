// Following the chain of extended boot records; see extended_chain.h.
//
// Each record is one sector: its first entry is a logical partition
// (relative to the record), its second the next record (relative to the
// extended partition), both as in the MBR.
#include "platform/drives/partitions/extended_chain.h"

#include <set>

#include "platform/drives/partitions/partition_types.h"

namespace kt::platform {

namespace {

constexpr std::size_t kSector = 512;
// More logical drives than DOS has letters for is no disk anyone made.
constexpr int kMaxRecords = 64;

std::uint32_t Get32(const std::uint8_t* at) {
  return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
         (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

bool Overlaps(const std::vector<SectorRange>& used, SectorRange range) {
  for (const SectorRange& other : used)
    if (range.start < other.end && other.start < range.end) return true;
  return false;
}

}  // namespace

std::optional<std::vector<DosPartition>> ReadExtendedChain(BlockDevice& disk, std::uint64_t start,
                                                           std::uint64_t count,
                                                           const std::vector<SectorRange>& taken,
                                                           const std::string& name, std::string& problem) {
  const std::uint64_t end = start + count;
  std::vector<SectorRange> used = taken;
  std::set<std::uint64_t> visited;
  std::vector<DosPartition> logical;
  auto refuse = [&](const std::string& why) {
    problem = name + ": the chain of logical drives " + why + "; the extended partition is damaged";
    return std::nullopt;
  };
  int number = 5;
  std::uint64_t record = start;
  for (int records = 0;; ++records) {
    std::string at = " at sector " + std::to_string(record);
    if (records == kMaxRecords) return refuse("holds more than " + std::to_string(kMaxRecords) + " records");
    // Each record's sector is marked used below, so a chain that comes back
    // to a record overlaps it too (and kMaxRecords bounds any chain): there
    // is no loop the overlap check would miss. This check names it.
    if (!visited.insert(record).second) return refuse("loops back to sector " + std::to_string(record));
    if (record < start || record >= end) return refuse("leaves the extended partition" + at);
    if (Overlaps(used, {record, record + 1})) return refuse("overlaps another partition" + at);
    // No later logical partition may cover a record (the chain may go back).
    used.push_back({record, record + 1});
    std::uint8_t s[kSector];
    if (disk.Read(record * kSector, s, kSector) != 0) return refuse("cannot be read" + at);
    const std::uint8_t* first = s + 446;
    const std::uint8_t* next = s + 462;
    // An extended partition with no logical drive may hold a blank record.
    if (first[4] == 0 && next[4] == 0) return logical;
    if (s[510] != 0x55 || s[511] != 0xAA) return refuse("has a record without its signature" + at);

    if (first[4] != 0) {
      std::uint64_t from = record + Get32(first + 8);
      std::uint64_t length = Get32(first + 12);
      std::string which = "partition " + std::to_string(number);
      if (Get32(first + 8) == 0 || length == 0) return refuse("names an empty " + which + at);
      if (from + length > end) return refuse("lets " + which + " leave the extended partition");
      if (Overlaps(used, {from, from + length})) return refuse("lets " + which + " overlap another");
      used.push_back({from, from + length});
      if (IsDosType(first[4])) logical.push_back({from * kSector, length * kSector, first[4], number});
      ++number;
    }
    if (next[4] == 0) return logical;
    if (!IsExtendedType(next[4]))
      return refuse("links to a " + TypeText(next[4]) + " where the next record belongs" + at);
    record = start + Get32(next + 8);
  }
}

}  // namespace kt::platform
