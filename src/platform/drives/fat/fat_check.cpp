// The file-system check before writing; see fat_check.h.
#include "platform/drives/fat/fat_check.h"

#include <cstdint>
#include <cstring>
#include <deque>

#include "platform/dos.h"

namespace kt::platform {
namespace {

// A file or directory whose chain is walked; its owner number is its index.
struct Owner {
  // Full path from the root. The root itself is stored as a lone backslash, which is why Run adds
  // no second separator below it.
  std::string path;  // "\KT\KT.BAT"
  bool directory = false;
};

// An entry that owns clusters: neither free, nor deleted, nor a long-name
// piece, a volume label or a dot entry. Names DOS cannot address count too.
bool OwnsClusters(const FatRawEntry& raw) {
  // Dot entries point at clusters the directory itself or its parent already holds, so following
  // them would report sharing in a healthy file system.
  if (raw[0] == 0x00 || raw[0] == 0xE5 || raw[0] == '.') return false;
  if ((raw[11] & 0x3F) == 0x0F || (raw[11] & dos_attribute::kVolumeLabel)) return false;
  return true;
}

class Checker {
 public:
  // The findings are appended to the caller's list, which is not cleared first. The ownership
  // table has MaxCluster() + 1 elements so that a cluster number indexes it directly.
  Checker(FatFileSystem& fs, std::vector<std::string>& findings)
      : fs_(fs),
        table_(fs.Table()),
        geometry_(fs.Geometry()),
        findings_(findings),
        owners_(std::size_t{geometry_.MaxCluster()} + 1, kNobody) {}

  int Run() {
    if (int error = CompareFatCopies()) return error;
    owners_list_.push_back({"\\", true});
    // FAT32's root is a chain of its own, claimed like any directory's.
    if (geometry_.fatBits == 32) {
      // A made-up directory entry lets Follow claim the root chain with the code used for any
      // other. The cluster number is split as FAT32 entries hold it: low half in bytes 26-27, high
      // half in bytes 20-21.
      FatEntry root;
      root.fat32 = true;
      root.raw[11] = dos_attribute::kDirectory;
      root.raw[26] = static_cast<std::uint8_t>(geometry_.rootCluster);
      root.raw[27] = static_cast<std::uint8_t>(geometry_.rootCluster >> 8);
      root.raw[20] = static_cast<std::uint8_t>(geometry_.rootCluster >> 16);
      root.raw[21] = static_cast<std::uint8_t>(geometry_.rootCluster >> 24);
      // With a damaged root chain no path below it can be relied on, so the check ends here. The 0
      // means the device could be read; the finding tells the damage.
      if (!Follow(0, root)) return 0;
    }
    // Breadth-first queue of directories whose chains Follow has accepted. The fixed root of
    // FAT12/16 owns no data clusters, so it enters without a claim.
    std::deque<std::pair<std::uint32_t, FatDirectory>> directories = {{0, FatDirectory{}}};
    while (!directories.empty()) {
      auto [owner, directory] = directories.front();
      directories.pop_front();
      // Entries are copied out during the walk and followed after it, because the walk reuses one
      // entry object for all its slots.
      std::vector<std::pair<FatRawEntry, std::string>> entries;
      int error = WalkDirectory(fs_.Device(), geometry_, table_, directory, [&](const FatEntry& entry) {
        if (entry.raw[0] == 0x00) return false;
        if (OwnsClusters(entry.raw)) entries.push_back({entry.raw, FromFatName(entry.raw.data())});
        return true;
      });
      if (error) {
        // The chain was walked by Follow already; only a read fails here.
        Find(owners_list_[owner].path + ": the directory cannot be read");
        // Entries collected before the failed read are dropped, and the other queued directories
        // are still checked.
        continue;
      }
      for (const auto& [raw, name] : entries) {
        FatEntry entry;
        entry.raw = raw;
        entry.fat32 = geometry_.fatBits == 32;
        std::string path = owners_list_[owner].path + (owner == 0 ? "" : "\\") + name;
        // The number is taken before the push, so it equals the index of the new element. Follow
        // relies on this when it looks up the path of a holder.
        auto self = static_cast<std::uint32_t>(owners_list_.size());
        owners_list_.push_back({path, entry.IsDirectory()});
        // A directory is queued only once its chain is claimed. An entry that points back to a
        // parent or to another directory already claimed fails as shared, so the queue cannot run
        // in a circle.
        if (Follow(self, entry) && entry.IsDirectory())
          directories.push_back({self, FatDirectory{false, entry.FirstCluster()}});
      }
    }
    return 0;
  }

 private:
  // Owner 0 is the root, so 0 cannot stand for an unclaimed cluster.
  static constexpr std::uint32_t kNobody = 0xFFFFFFFF;

  void Find(std::string finding) { findings_.push_back(std::move(finding)); }

  // Walks an entry's chain, claiming each cluster for it; false when the
  // chain is damaged (so a directory's entries are not trusted).
  bool Follow(std::uint32_t self, const FatEntry& entry) {
    const std::string& path = owners_list_[self].path;
    std::uint32_t cluster = entry.FirstCluster();
    std::uint64_t clusters = 0;
    // First cluster 0 means no chain. That is right for an empty file, while a directory below the
    // root needs at least one cluster for its slots.
    if (cluster == 0) {
      if (entry.IsDirectory()) {
        Find(path + ": a directory without clusters");
        return false;
      }
      if (entry.Size() > 0) Find(path + ": its size runs beyond its cluster chain");
      return true;
    }
    for (;;) {
      // This can fail only for the first cluster; later ones pass the same test below before the
      // loop comes back. It must precede the lookup in owners_, which the cluster number indexes.
      if (!table_.IsNext(cluster)) {
        Find(path + ": its cluster chain leaves the data area");
        return false;
      }
      std::uint32_t holder = owners_[cluster];
      // Claims double as the loop test: in a chain 5, 6, 5 the second visit to 5 finds this
      // owner's own number.
      if (holder == self) {
        Find(path + ": its cluster chain loops");
        return false;
      }
      // The earlier holder keeps the cluster, so the finding is filed under the entry met later
      // and names the earlier one.
      if (holder != kNobody) {
        Find(path + " shares clusters with " + owners_list_[holder].path);
        return false;
      }
      owners_[cluster] = self;
      ++clusters;
      std::uint32_t next = table_.Get(cluster);
      if (next == 0) {
        Find(path + ": a cluster in use is marked free in the FAT");
        return false;
      }
      // The end mark is tested first because it is not a cluster number and would otherwise be
      // reported as a bad link.
      if (table_.IsEnd(next)) break;
      if (!table_.IsNext(next)) {
        Find(path + ": its cluster chain holds a reserved or bad cluster");
        return false;
      }
      cluster = next;
    }
    // Sizes are compared for files only. The size is rounded up to clusters: 1025 bytes in
    // 1024-byte clusters need (1025 + 1023) / 1024 = 2. An empty file needs 0, so one that still
    // holds a chain is reported too.
    if (!entry.IsDirectory()) {
      std::uint64_t needed =
          (std::uint64_t{entry.Size()} + geometry_.ClusterBytes() - 1) / geometry_.ClusterBytes();
      if (needed > clusters) Find(path + ": its size runs beyond its cluster chain");
      if (needed < clusters) Find(path + ": its cluster chain is longer than its size");
    }
    return true;
  }

  // Copies that are not mirrored (FAT32 may keep one active) may differ.
  int CompareFatCopies() {
    if (!geometry_.mirrored) return 0;
    // Only the sectors that hold cluster entries are compared; FAT sectors past them may differ
    // without a finding.
    std::uint32_t bytes = geometry_.FatBytesUsed();
    std::vector<std::uint8_t> first(bytes), other(bytes);
    if (fs_.Device().Read(geometry_.FatOffset(0), first.data(), bytes) != 0) return dos_error::kMediaError;
    for (std::uint32_t copy = 1; copy < geometry_.fatCount; ++copy) {
      if (fs_.Device().Read(geometry_.FatOffset(copy), other.data(), bytes) != 0)
        return dos_error::kMediaError;
      // Copies count from 0 here and from 1 in the message, so index 1 is reported as FAT copy 2.
      if (other != first) Find("FAT copy " + std::to_string(copy + 1) + " differs from the first");
    }
    return 0;
  }

  // Members are initialised in this order, and owners_ takes its size from geometry_, so geometry_
  // has to stay above it.
  FatFileSystem& fs_;
  const FatTable& table_;
  const FatGeometry& geometry_;
  std::vector<std::string>& findings_;
  std::vector<std::uint32_t> owners_;  // cluster -> owner index
  std::vector<Owner> owners_list_;
};

}  // namespace

// A return of 0 says only that the check ran. The caller must also look at findings, where an
// unreadable directory ends up as well.
int CheckFatFileSystem(FatFileSystem& fs, std::vector<std::string>& findings) {
  return Checker(fs, findings).Run();
}

std::string DamageProblem(const std::string& image, const std::vector<std::string>& findings,
                          const std::string& repair) {
  constexpr std::size_t kShown = 3;
  std::string text = image + ": the file system is damaged (";
  // Five findings give the first three, joined by semicolons, and then "and 2 more".
  for (std::size_t k = 0; k < findings.size() && k < kShown; ++k) text += (k ? "; " : "") + findings[k];
  if (findings.size() > kShown) text += "; and " + std::to_string(findings.size() - kShown) + " more";
  return text + "), so nothing is written into it; " + repair + "; then run again";
}

}  // namespace kt::platform
