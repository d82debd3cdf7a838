// Directory entries, 8.3 names, and the walk over a directory's slots.
#include "platform/drives/fat/fat_directory.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/dos.h"

namespace kt::platform {
namespace {

// The bytes DOS refuses in a name, by value: checked for every slot read.
constexpr std::array<bool, 256> kRefused = [] {
  std::array<bool, 256> refused{};
  for (int c = 0; c < 0x20; ++c) refused[static_cast<std::size_t>(c)] = true;
  // The blank and the dot are in this set, so callers must deal with padding and with the
  // separating dot before they ask Refused.
  for (char c : std::string_view("\"*+,./:;<=>?[\\]| ")) refused[static_cast<std::uint8_t>(c)] = true;
  refused[0x7F] = true;
  return refused;
}();

bool Refused(std::uint8_t c) { return kRefused[c]; }

// Only ASCII letters change; bytes from 0x80 up depend on the code page and stay as they are.
std::uint8_t Upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 32) : c; }

}  // namespace

std::optional<FatName> ToFatName(std::string_view dosName) {
  FatName out;
  out.fill(' ');
  // The split is at the first dot. A second one lands in the extension, where Refused rejects it.
  std::size_t dot = dosName.find('.');
  std::string_view base = dosName.substr(0, dot);
  std::string_view extension = dot == std::string_view::npos ? std::string_view() : dosName.substr(dot + 1);
  if (base.empty() || base.size() > 8 || extension.size() > 3) return std::nullopt;
  // "NAME." is refused, while "NAME" without a dot is accepted.
  if (dot != std::string_view::npos && extension.empty()) return std::nullopt;
  for (std::size_t i = 0; i < base.size(); ++i) {
    auto c = static_cast<std::uint8_t>(base[i]);
    if (Refused(c)) return std::nullopt;
    out[i] = Upper(c);
  }
  for (std::size_t i = 0; i < extension.size(); ++i) {
    auto c = static_cast<std::uint8_t>(extension[i]);
    if (Refused(c)) return std::nullopt;
    // The extension starts at byte 8 whatever the length of the base: "kt.c" is stored as KT, six
    // blanks, C, two blanks.
    out[8 + i] = Upper(c);
  }
  if (out[0] == 0xE5) out[0] = 0x05;  // E5 in the first byte would read as deleted
  return out;
}

std::string FromFatName(const std::uint8_t* entry) {
  std::string name;
  // Each part is trimmed from its end only, so a blank inside a part stays in the name. No dot is
  // added when the extension is all blanks.
  std::size_t baseEnd = 8, extensionEnd = 11;
  while (baseEnd > 0 && entry[baseEnd - 1] == ' ') --baseEnd;
  while (extensionEnd > 8 && entry[extensionEnd - 1] == ' ') --extensionEnd;
  for (std::size_t i = 0; i < baseEnd; ++i)
    name += static_cast<char>(Upper(i == 0 && entry[0] == 0x05 ? 0xE5 : entry[i]));
  if (extensionEnd > 8) {
    name += '.';
    for (std::size_t i = 8; i < extensionEnd; ++i) name += static_cast<char>(Upper(entry[i]));
  }
  return name;
}

// The order of the tests matters: the first byte decides end and deleted before the attributes or
// the rest of the name, which may be stale, are looked at.
SlotKind KindOf(const FatRawEntry& entry) {
  if (entry[0] == 0x00) return SlotKind::kEnd;
  if (entry[0] == 0xE5) return SlotKind::kDeleted;
  if ((entry[11] & 0x3F) == 0x0F || (entry[11] & dos_attribute::kVolumeLabel) || entry[0] == '.')
    return SlotKind::kHidden;
  // Blank padding only at the end of each part; nothing DOS refuses.
  bool blank = false;
  for (std::size_t i = 0; i < 11; ++i) {
    // Padding of the base must not count against the extension, so the flag starts afresh at byte
    // 8.
    if (i == 8) blank = false;
    std::uint8_t c = i == 0 && entry[0] == 0x05 ? 0xE5 : entry[i];
    // The blank is tested before Refused, which would reject it. Any other byte after a blank in
    // the same part hides the entry.
    if (c == ' ') {
      blank = true;
    } else if (blank || Refused(c)) {
      return SlotKind::kHidden;
    }
  }
  // Catches an all-blank base, which the loop lets through because the flag is reset at the
  // extension.
  return entry[0] == ' ' ? SlotKind::kHidden : SlotKind::kEntry;
}

FatRawEntry MakeFatEntry(const FatName& name, std::uint8_t attributes, DosStamp stamp,
                         std::uint32_t firstCluster, std::uint32_t size) {
  // Starts from zeros, so the bytes not set below stay 0. All numbers are stored low byte first.
  FatRawEntry raw{};
  std::copy(name.begin(), name.end(), raw.begin());
  raw[11] = attributes;
  // Creation time and date, and last-access date, are the file's own date
  // too: DOSBox shows the creation fields, and zeros read as 1980.
  raw[14] = static_cast<std::uint8_t>(stamp.time);
  raw[15] = static_cast<std::uint8_t>(stamp.time >> 8);
  raw[16] = raw[18] = static_cast<std::uint8_t>(stamp.date);
  raw[17] = raw[19] = static_cast<std::uint8_t>(stamp.date >> 8);
  raw[22] = static_cast<std::uint8_t>(stamp.time);
  raw[23] = static_cast<std::uint8_t>(stamp.time >> 8);
  raw[24] = static_cast<std::uint8_t>(stamp.date);
  raw[25] = static_cast<std::uint8_t>(stamp.date >> 8);
  raw[26] = static_cast<std::uint8_t>(firstCluster);
  raw[27] = static_cast<std::uint8_t>(firstCluster >> 8);
  // FAT32's high half; 0 on FAT12/16, whose clusters fit in the low one.
  raw[20] = static_cast<std::uint8_t>(firstCluster >> 16);
  raw[21] = static_cast<std::uint8_t>(firstCluster >> 24);
  // A size of 0x12345 is stored as 45 23 01 00.
  for (int i = 0; i < 4; ++i) raw[28 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return raw;
}

// The walk does not stop at an end mark; the visitor decides. The check stops there, while the
// directory index reads on to have the spare slots too.
int WalkDirectory(BlockDevice& device, const FatGeometry& geometry, const FatTable& table,
                  const FatDirectory& directory, const std::function<bool(const FatEntry&)>& visit,
                  std::uint32_t* lastCluster) {
  // One object is refilled for each slot, so a visitor that keeps an entry has to copy it.
  FatEntry entry;
  entry.fat32 = geometry.fatBits == 32;
  if (directory.root && !entry.fat32) {
    // The root in chunks of up to 16 sectors.
    std::vector<std::uint8_t> chunk(std::size_t{geometry.bytesPerSector} * 16);
    std::uint64_t total = std::uint64_t{geometry.rootEntries} * kFatEntryBytes;
    for (std::uint64_t done = 0; done < total;) {
      // The last chunk is cut to what remains: 224 entries are 7168 bytes and fit in one read of a
      // 512-byte-sector disk, while 512 entries take two reads of 8192.
      std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), total - done));
      if (device.Read(geometry.RootOffset() + done, chunk.data(), length) != 0) return dos_error::kMediaError;
      for (std::size_t at = 0; at < length; at += kFatEntryBytes) {
        std::memcpy(entry.raw.data(), chunk.data() + at, kFatEntryBytes);
        entry.offset = geometry.RootOffset() + done + at;
        if (!visit(entry)) return 0;
      }
      done += length;
    }
    return 0;
  }
  // One flag per cluster number bounds the walk: a chain can visit each cluster once at most.
  std::vector<bool> seen(std::size_t{geometry.MaxCluster()} + 1);
  std::vector<std::uint8_t> cluster(geometry.ClusterBytes());
  std::uint32_t current = directory.root ? geometry.rootCluster : directory.firstCluster;
  for (;;) {
    // A chain that leaves the data area or comes back to itself: damage.
    if (!table.IsNext(current) || seen[current]) return dos_error::kMediaError;
    seen[current] = true;
    // Set before the slots are visited, so when the visitor stops early this is the cluster it
    // stopped in, not the end of the chain. The fixed root never sets it.
    if (lastCluster) *lastCluster = current;
    std::uint64_t offset = geometry.ClusterOffset(current);
    if (device.Read(offset, cluster.data(), cluster.size()) != 0) return dos_error::kMediaError;
    for (std::size_t at = 0; at < cluster.size(); at += kFatEntryBytes) {
      std::memcpy(entry.raw.data(), cluster.data() + at, kFatEntryBytes);
      entry.offset = offset + at;
      if (!visit(entry)) return 0;
    }
    std::uint32_t next = table.Get(current);
    if (table.IsEnd(next)) return 0;
    // No test here: a link that is free, bad or out of range is turned down at the top of the next
    // pass.
    current = next;
  }
}

}  // namespace kt::platform
