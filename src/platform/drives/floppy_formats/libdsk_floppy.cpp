// LibDsk-read floppy images; see libdsk_floppy.h. LibDsk runs in a child
// process: its drivers overrun their buffers on malformed images, which
// must end the decoding, not the program. It opens images by name, so the
// bytes go to an anonymous memory file reached through /proc/self/fd:
// nothing is written to the host's disks, and the user's file is never
// opened for writing (LibDsk opens read-write when it can).
#include "platform/drives/floppy_formats/libdsk_floppy.h"

#include <libdsk.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>

#include "platform/drives/block/memory_floppy.h"
#include "platform/drives/floppy_formats/isolated_work.h"
#include "platform/drives/host/unique_fd.h"

namespace kt::platform {
namespace {

// Beyond any floppy: 86 cylinders of two sides of 64 sectors of 8 K would
// be far larger than the 4 MB kept.
constexpr unsigned kMaxCylinders = 86;
constexpr unsigned kMaxSectorsPerTrack = 64;
constexpr std::uint64_t kMaxDiskBytes = 4u << 20;
// A real image decodes in milliseconds; a hostile one may loop.
constexpr int kDecodeMilliseconds = 5000;

void NoReport(const char*) {}
void NoReportEnd() {}

class Driver {
 public:
  ~Driver() {
    if (driver_) dsk_close(&driver_);
  }
  DSK_PDRIVER* Out() { return &driver_; }
  DSK_PDRIVER get() const { return driver_; }

 private:
  DSK_PDRIVER driver_ = nullptr;
};

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = write(fd, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

struct Layout {
  unsigned cylinders = 0, heads = 0, sectors = 0, base = 0;
  std::size_t sectorBytes = 0;
};

std::string LibDskSays(dsk_err_t error) { return std::string(" (") + dsk_strerror(error) + ")"; }

// The layout from the sector IDs on every track: the first track gives the
// first sector number and the sector size; the span of IDs most tracks
// share gives the sectors per track, so a sector missing from a track
// leaves a hole rather than shifting the rest.
bool ReadLayout(DSK_PDRIVER driver, const DSK_GEOMETRY& geometry, Layout& out, std::string& problem) {
  std::map<unsigned, unsigned> spans;  // span -> tracks
  bool any = false;
  for (unsigned cylinder = 0; cylinder < kMaxCylinders; ++cylinder) {
    for (unsigned head = 0; head < 2; ++head) {
      dsk_psect_t count = 0;
      DSK_FORMAT* ids = nullptr;
      dsk_err_t error = dsk_ptrackids(driver, &geometry, cylinder, head, &count, &ids);
      if (error == DSK_ERR_NOTIMPL) {
        problem = "its tracks cannot be listed" + LibDskSays(error);
        return false;
      }
      if (error != DSK_ERR_OK || count == 0 || !ids) {
        std::free(ids);
        if (cylinder == 0 && head == 0) {
          problem = "its first track records no sectors";
          return false;
        }
        continue;
      }
      unsigned low = ids[0].fmt_sector, high = ids[0].fmt_sector;
      for (dsk_psect_t k = 0; k < count; ++k) {
        low = std::min(low, ids[k].fmt_sector);
        high = std::max(high, ids[k].fmt_sector);
      }
      if (cylinder == 0 && head == 0) {
        out.base = low;
        out.sectorBytes = ids[0].fmt_secsize;
      }
      std::free(ids);
      any = true;
      out.cylinders = cylinder + 1;
      out.heads = std::max(out.heads, head + 1);
      if (high >= out.base) ++spans[high - out.base + 1];
    }
  }
  if (!any || spans.empty()) {
    problem = "its tracks record no sectors";
    return false;
  }
  out.sectors = std::max_element(spans.begin(), spans.end(), [](const auto& a, const auto& b) {
                  return a.second < b.second;
                })->first;
  std::size_t size = out.sectorBytes;
  if (size < 128 || size > 8192 || (size & (size - 1)) != 0) {
    problem = "its sectors are of " + std::to_string(size) + " bytes";
    return false;
  }
  std::uint64_t total = std::uint64_t{out.cylinders} * out.heads * out.sectors * size;
  if (out.sectors > kMaxSectorsPerTrack || total > kMaxDiskBytes) {
    problem = "its tracks hold more than a floppy disk does";
    return false;
  }
  return true;
}

// What the child sends: 'E' and a phrase, or 'S', the sector size and
// count (four bytes each, little-endian), a flag a sector (1: unreadable)
// and the sectors.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
}

std::uint32_t GetU32(const std::uint8_t* at) {
  return std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
         std::uint32_t{at[3]} << 24;
}

std::vector<std::uint8_t> Refusal(const std::string& problem) {
  std::vector<std::uint8_t> out(problem.size() + 1, 'E');
  std::copy(problem.begin(), problem.end(), out.begin() + 1);
  return out;
}

// In the child: LibDsk reads the image from a memory file.
std::vector<std::uint8_t> DecodeToStream(const std::vector<std::uint8_t>& image, const char* driverName) {
  UniqueFd memory(memfd_create("kt-floppy-image", MFD_CLOEXEC));
  if (!memory.valid() || !WriteAll(memory.get(), image))
    return Refusal(std::string("it cannot be held in memory (") + std::strerror(errno) + ")");
  dsk_reportfunc_set(NoReport, NoReportEnd);
  // LibDsk's own decompressors write a temporary file: here none can be made.
  setenv("TMPDIR", "/proc/self/fdinfo", 1);
  std::string name = "/proc/self/fd/" + std::to_string(memory.get());
  Driver driver;
  // Compression is found by content too: Teledisk's advanced mode is one.
  if (dsk_err_t error = dsk_open(driver.Out(), name.c_str(), driverName, nullptr); error != DSK_ERR_OK)
    return Refusal("it cannot be read" + LibDskSays(error));
  DSK_GEOMETRY geometry{};
  // The rate and recording mode LibDsk finds are kept; the layout is the
  // tracks' own.
  if (dsk_getgeom(driver.get(), &geometry) != DSK_ERR_OK)
    dg_stdformat(&geometry, FMT_1440K, nullptr, nullptr);
  Layout layout;
  std::string problem;
  if (!ReadLayout(driver.get(), geometry, layout, problem)) return Refusal(problem);
  geometry.dg_sidedness = SIDES_ALT;
  geometry.dg_cylinders = layout.cylinders;
  geometry.dg_heads = layout.heads;
  geometry.dg_sectors = layout.sectors;
  geometry.dg_secbase = layout.base;
  geometry.dg_secsize = layout.sectorBytes;
  geometry.dg_noskip = 1;  // deleted-data sectors are read as data

  const std::size_t count = std::size_t{layout.cylinders} * layout.heads * layout.sectors;
  std::vector<std::uint8_t> out{'S'};
  PutU32(out, static_cast<std::uint32_t>(layout.sectorBytes));
  PutU32(out, static_cast<std::uint32_t>(count));
  const std::size_t flags = out.size();
  out.resize(flags + count + count * layout.sectorBytes);
  std::size_t index = 0;
  for (unsigned cylinder = 0; cylinder < layout.cylinders; ++cylinder)
    for (unsigned head = 0; head < layout.heads; ++head)
      for (unsigned sector = 0; sector < layout.sectors; ++sector, ++index) {
        std::uint8_t* at = out.data() + flags + count + index * layout.sectorBytes;
        // A CRC error still fills the buffer: its bytes are never given.
        if (dsk_pread(driver.get(), &geometry, at, cylinder, head, layout.base + sector) != DSK_ERR_OK) {
          out[flags + index] = 1;
          std::memset(at, 0, layout.sectorBytes);
        }
      }
  return out;
}

}  // namespace

std::unique_ptr<BlockDevice> ReadDecodedFloppy(const std::vector<std::uint8_t>& stream,
                                               std::string& problem) {
  if (!stream.empty() && stream[0] == 'E') {
    problem.assign(stream.begin() + 1, stream.end());
    if (problem.empty()) problem = "it cannot be read";
    return nullptr;
  }
  problem = "its decoder gave no disk";
  if (stream.size() < 9 || stream[0] != 'S') return nullptr;
  const std::uint32_t sectorBytes = GetU32(&stream[1]);
  const std::uint64_t count = GetU32(&stream[5]);
  if (sectorBytes < 128 || sectorBytes > 8192 || (sectorBytes & (sectorBytes - 1)) != 0 || count == 0 ||
      count * sectorBytes > kMaxDiskBytes || stream.size() != 9 + count + count * sectorBytes)
    return nullptr;
  std::vector<bool> unreadable(count);
  bool anyUnreadable = false;
  for (std::size_t k = 0; k < count; ++k) {
    unreadable[k] = stream[9 + k] != 0;
    anyUnreadable = anyUnreadable || unreadable[k];
  }
  std::vector<std::uint8_t> bytes(stream.begin() + 9 + static_cast<std::ptrdiff_t>(count), stream.end());
  if (!anyUnreadable) unreadable.clear();
  problem.clear();
  return std::make_unique<MemoryFloppy>(std::move(bytes), sectorBytes, std::move(unreadable));
}

std::unique_ptr<BlockDevice> DecodeLibDskFloppy(const std::vector<std::uint8_t>& image,
                                                const char* driverName, std::string& problem) {
  std::vector<std::uint8_t> stream;
  if (!RunIsolated([&] { return DecodeToStream(image, driverName); }, kDecodeMilliseconds, stream, problem))
    return nullptr;
  return ReadDecodedFloppy(stream, problem);
}

}  // namespace kt::platform
