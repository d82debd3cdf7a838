// Laying out and describing the partitions; see partition_layout.h.
#include "partition_layout.h"

namespace kt::tools {

namespace {

constexpr std::uint32_t kSector = 512;

// Least significant byte first, whatever the host's byte order: 0x00012345 is stored as 45 23 01
// 00.
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Three bytes: head, sector with cylinder bits 8 and 9 on top, low cylinder byte. With 16 heads
// and 63 sectors, sector 302400 is cylinder 300, head 0, sector 1, stored as 00 41 2C.
void EncodeChs(const DiskPlan& plan, std::uint32_t lba, std::uint8_t* at) {
  std::uint32_t cylinder = lba / (plan.heads * plan.perTrack);
  std::uint32_t head = (lba / plan.perTrack) % plan.heads;
  std::uint32_t sector = lba % plan.perTrack + 1;
  // The cylinder has ten bits, so anything further is pinned to the last address CHS can name; the
  // 32-bit fields of the entry still hold the true place.
  if (cylinder > 1023) {
    cylinder = 1023;
    head = plan.heads - 1;
    sector = plan.perTrack;
  }
  at[0] = static_cast<std::uint8_t>(head);
  at[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
  at[2] = static_cast<std::uint8_t>(cylinder);
}

// One 16-byte entry: start and count relative to base.
void PutEntry(const DiskPlan& plan, std::uint8_t* entry, bool active, std::uint8_t type, std::uint32_t start,
              std::uint32_t sectors, std::uint32_t base) {
  entry[0] = active ? 0x80 : 0x00;
  EncodeChs(plan, start, entry + 1);
  entry[4] = type;
  // The end address is inclusive, so sectors must be at least 1.
  EncodeChs(plan, start + sectors - 1, entry + 5);
  // Only this field is relative to base; the CHS addresses above count from the start of the disk.
  Put32(entry + 8, start - base);
  Put32(entry + 12, sectors);
}

// The zeros matter: an entry that is never filled in reads as unused.
std::vector<std::uint8_t> Blank() {
  std::vector<std::uint8_t> s(kSector, 0);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

}  // namespace

// With 16 heads and 63 sectors the limit is 1032192, so sector 1032191 is the last one within
// reach.
bool BeyondChs(const DiskPlan& plan, std::uint32_t sector) {
  return sector >= 1024 * plan.heads * plan.perTrack;
}

// Appends to plan.partitions, so the plan must come in with none and with its geometry set. A
// problem is returned before the plan is changed.
std::string PlanPartitions(std::uint32_t totalSectors, const std::vector<long>& logicalMegabytes,
                           DiskPlan& plan) {
  const std::uint32_t cylinder = plan.heads * plan.perTrack;
  std::uint32_t cylinders = totalSectors / cylinder;
  std::vector<std::uint32_t> sizes;
  std::uint32_t logicalCylinders = 0;
  for (long megabytes : logicalMegabytes) {
    // Rounds to the nearest cylinder: at 1008 sectors each, 16 MB is 32768 sectors and becomes 33
    // cylinders.
    auto count = static_cast<std::uint32_t>((megabytes * 2048 + cylinder / 2) / cylinder);
    if (megabytes < 2 || count == 0) return "a logical drive must have at least 2 MB";
    sizes.push_back(count);
    logicalCylinders += count;
  }
  // Keeps two cylinders or more for the primary partition, so the subtraction below cannot wrap.
  if (logicalCylinders + 2 > cylinders)
    return "too small for the logical drives asked for and a primary partition";
  std::uint32_t primaryCylinders = cylinders - logicalCylinders;
  // The first track is the MBR's, as each logical drive's first track is
  // its extended boot record's.
  plan.partitions.push_back({plan.perTrack, primaryCylinders * cylinder - plan.perTrack, 0, 0});
  // extendedSectors stays 0 here, which WritePartitionTables takes as no extended partition.
  if (sizes.empty()) return "";
  plan.extendedStart = primaryCylinders * cylinder;
  plan.extendedSectors = logicalCylinders * cylinder;
  std::uint32_t at = plan.extendedStart;
  for (std::uint32_t count : sizes) {
    plan.partitions.push_back({at + plan.perTrack, count * cylinder - plan.perTrack, at, 0});
    at += count * cylinder;
  }
  return "";
}

// Needs a plan that PlanPartitions filled and whose partition types have been set since.
void WritePartitionTables(const DiskPlan& plan, std::uint32_t signature, SectorMap& content) {
  std::vector<std::uint8_t> mbr = Blank();
  // No boot code: ask the BIOS for the next boot device.
  mbr[0] = 0xCD;
  mbr[1] = 0x18;
  mbr[2] = 0xEB;
  // A jump to itself, which holds the processor should INT 18h return.
  mbr[3] = 0xFE;
  Put32(&mbr[440], signature);
  const PlannedPartition& primary = plan.partitions.front();
  PutEntry(plan, &mbr[446], true, primary.type, primary.start, primary.sectors, 0);
  if (plan.extendedSectors != 0) {
    std::uint8_t type = BeyondChs(plan, plan.extendedStart + plan.extendedSectors - 1) ? 0x0F : 0x05;
    PutEntry(plan, &mbr[462], false, type, plan.extendedStart, plan.extendedSectors, 0);
  }
  content[0] = mbr;
  // The extended boot records form a chain: each describes its own drive and then points to the
  // next record. The last leaves its second entry zero, which ends the chain.
  for (std::size_t k = 1; k < plan.partitions.size(); ++k) {
    const PlannedPartition& logical = plan.partitions[k];
    std::vector<std::uint8_t> record = Blank();
    PutEntry(plan, &record[446], false, logical.type, logical.start, logical.sectors, logical.record);
    if (k + 1 < plan.partitions.size()) {
      const PlannedPartition& next = plan.partitions[k + 1];
      // Counted from the next record, not from its file system, so its first track is included.
      std::uint32_t region = next.start + next.sectors - next.record;
      PutEntry(plan, &record[462], false, 0x05, next.record, region, plan.extendedStart);
    }
    content[logical.record] = record;
  }
}

}  // namespace kt::tools
