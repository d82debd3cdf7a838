// ImageDisk images; see image_disk.h.
#include "platform/drives/floppy_formats/image_disk.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "platform/drives/block/memory_floppy.h"

namespace kt::platform {
namespace {

// Beyond any floppy, as for the other formats.
constexpr unsigned kMaxCylinders = 86;
constexpr unsigned kMaxSectorsPerTrack = 64;
constexpr std::uint64_t kMaxDiskBytes = 4u << 20;
constexpr std::uint8_t kLastMode = 5;        // 500, 300 and 250 kbps, FM and MFM
constexpr std::uint8_t kCylinderMap = 0x80;  // head byte flags
constexpr std::uint8_t kHeadMap = 0x40;

struct Sector {
  unsigned id = 0;
  std::uint8_t record = 0;
  std::size_t data = 0;  // offset of its bytes (or of the one byte repeated)
};

struct Track {
  unsigned cylinder = 0, head = 0;
  std::size_t sectorBytes = 0;
  std::vector<Sector> sectors;
};

// Records: 0 unavailable; 1, 3, 5, 7 the sector's bytes; 2, 4, 6, 8 one
// byte repeated; 3, 4, 7, 8 deleted-data; 5 to 8 read with a data error.
bool Unreadable(std::uint8_t record) { return record == 0 || record >= 5; }
bool OneByte(std::uint8_t record) { return record != 0 && record % 2 == 0; }

// The tracks that are whole, in file order, up to the first that is cut
// short or holds what the format does not (the rest is then no track).
void ReadTracks(const std::vector<std::uint8_t>& image, std::size_t at, std::vector<Track>& tracks) {
  const std::size_t size = image.size();
  while (size - at >= 5) {
    const std::uint8_t mode = image[at], flags = image[at + 2] & 0xC0, head = image[at + 2] & 0x3F;
    const unsigned count = image[at + 3];
    const std::uint8_t sizeCode = image[at + 4];
    // A variable sector size (0xFF) is no DOS disk's.
    if (mode > kLastMode || head > 1 || sizeCode > 6) return;
    Track track;
    track.cylinder = image[at + 1];
    track.head = head;
    track.sectorBytes = std::size_t{128} << sizeCode;
    at += 5;
    const std::size_t maps = count * (1 + ((flags & kCylinderMap) ? 1 : 0) + ((flags & kHeadMap) ? 1 : 0));
    if (size - at < maps) return;
    for (unsigned k = 0; k < count; ++k) track.sectors.push_back({image[at + k], 0, 0});
    at += maps;
    for (Sector& sector : track.sectors) {
      if (at >= size) return;
      sector.record = image[at++];
      if (sector.record > 8) return;
      if (sector.record == 0) continue;
      const std::size_t stored = OneByte(sector.record) ? 1 : track.sectorBytes;
      if (size - at < stored) return;
      sector.data = at;
      at += stored;
    }
    tracks.push_back(std::move(track));
  }
}

}  // namespace

std::unique_ptr<BlockDevice> ReadImageDisk(const std::vector<std::uint8_t>& image, std::string& problem) {
  const auto end = std::find(image.begin(), image.end(), std::uint8_t{0x1A});
  if (image.size() < 4 || std::memcmp(image.data(), "IMD ", 4) != 0 || end == image.end()) {
    problem = "its header has no end";
    return nullptr;
  }
  std::vector<Track> tracks;
  ReadTracks(image, static_cast<std::size_t>(end - image.begin()) + 1, tracks);

  // The first track of each place counts; the first of cylinder 0, head 0
  // gives the numbering and the size.
  std::map<std::pair<unsigned, unsigned>, const Track*> places;
  for (const Track& track : tracks) places.emplace(std::pair{track.cylinder, track.head}, &track);
  auto first = places.find({0, 0});
  if (first == places.end() || first->second->sectors.empty()) {
    problem = "its first track records no sectors";
    return nullptr;
  }
  unsigned base = first->second->sectors[0].id;
  for (const Sector& sector : first->second->sectors) base = std::min(base, sector.id);
  const std::size_t sectorBytes = first->second->sectorBytes;
  std::map<unsigned, unsigned> spans;  // span -> tracks
  unsigned cylinders = 0, heads = 0;
  for (const auto& [place, track] : places) {
    if (track->sectors.empty()) continue;
    cylinders = std::max(cylinders, place.first + 1);
    heads = std::max(heads, place.second + 1);
    unsigned high = 0;
    for (const Sector& sector : track->sectors) high = std::max(high, sector.id);
    if (high >= base) ++spans[high - base + 1];
  }
  const unsigned sectors = std::max_element(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
                             return a.second < b.second;
                           })->first;
  if (cylinders > kMaxCylinders || sectors > kMaxSectorsPerTrack ||
      std::uint64_t{cylinders} * heads * sectors * sectorBytes > kMaxDiskBytes) {
    problem = "its tracks hold more than a floppy disk does";
    return nullptr;
  }

  const std::size_t count = std::size_t{cylinders} * heads * sectors;
  std::vector<std::uint8_t> bytes(count * sectorBytes, 0);
  std::vector<bool> unreadable(count, true);
  for (const auto& [place, track] : places) {
    if (track->sectorBytes != sectorBytes) continue;
    const std::size_t start = (std::size_t{place.first} * heads + place.second) * sectors;
    for (const Sector& sector : track->sectors) {
      if (sector.id < base || sector.id - base >= sectors) continue;
      const std::size_t index = start + (sector.id - base);
      // A number twice on a track: the first is the one a drive finds.
      if (!unreadable[index] || Unreadable(sector.record)) continue;
      std::uint8_t* out = bytes.data() + index * sectorBytes;
      if (OneByte(sector.record))
        std::memset(out, image[sector.data], sectorBytes);
      else
        std::memcpy(out, image.data() + sector.data, sectorBytes);
      unreadable[index] = false;
    }
  }
  if (std::none_of(unreadable.begin(), unreadable.end(), [](bool bad) { return bad; })) unreadable.clear();
  return std::make_unique<MemoryFloppy>(std::move(bytes), static_cast<std::uint32_t>(sectorBytes),
                                        std::move(unreadable));
}

}  // namespace kt::platform
