// kt-make-hdd-image: writes a blank hard-disk image for PC emulators, an
// MBR with one FAT16 (or FAT12) partition, formatted and empty, or the
// file system alone over the whole image (--superfloppy); a raw image or
// a VHD file (--vhd fixed|dynamic). The same command under the same clock
// (--clock, SOURCE_DATE_EPOCH) writes the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "image_replacement.h"
#include "image_writer.h"
#include "platform/drives/clock_setting.h"
#include "platform/drives/vhd_format.h"

namespace {

using kt::tools::ImageKind;

constexpr std::uint32_t kSector = 512;
// A raw image's geometry; a VHD file's is the one the format derives.
constexpr std::uint32_t kHeads = 16;
constexpr std::uint32_t kTrack = 63;  // sectors per track
constexpr unsigned kRootEntries = 512;

using Sector = std::vector<std::uint8_t>;

void Put16(std::uint8_t* at, unsigned value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}
void Put32(std::uint8_t* at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) at[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

struct Layout {
  bool fat12 = false;
  std::uint32_t heads = kHeads;
  std::uint32_t perTrack = kTrack;
  std::uint32_t sectors = 0;  // of the file system
  std::uint32_t hidden = 0;   // sectors before it
  unsigned sectorsPerCluster = 0;
  std::uint32_t fatSectors = 0;
  std::uint32_t clusters = 0;
};

// FAT16 cluster sizes as DOS chose them by volume size; below DOS's
// smallest FAT16 volume one sector keeps enough clusters.
unsigned Fat16ClusterSectors(std::uint32_t sectors) {
  if (sectors <= 8400) return 1;
  if (sectors <= 32680) return 2;
  if (sectors <= 262144) return 4;
  if (sectors <= 524288) return 8;
  if (sectors <= 1048576) return 16;
  if (sectors <= 2097152) return 32;
  return 64;
}

// The FAT size that fits the clusters left beside it.
void SizeFats(Layout& layout) {
  std::uint32_t rootSectors = kRootEntries * 32 / kSector;
  layout.fatSectors = 1;
  for (;;) {
    std::uint32_t data = layout.sectors - 1 - rootSectors - 2 * layout.fatSectors;
    layout.clusters = data / layout.sectorsPerCluster;
    std::uint64_t fatBytes = layout.fat12 ? (std::uint64_t{layout.clusters} + 2) * 3 / 2 + 1
                                          : (std::uint64_t{layout.clusters} + 2) * 2;
    auto needed = static_cast<std::uint32_t>((fatBytes + kSector - 1) / kSector);
    if (needed <= layout.fatSectors) return;
    layout.fatSectors = needed;
  }
}

// Empty string, or what is wrong.
std::string Plan(Layout& layout) {
  if (layout.fat12) {
    // The smallest clusters that keep the count within FAT12's.
    for (layout.sectorsPerCluster = 1; layout.sectorsPerCluster <= 64; layout.sectorsPerCluster *= 2) {
      SizeFats(layout);
      if (layout.clusters <= 4084) return "";
    }
    return "too large for FAT12 (at most 4084 clusters of 32 KB); leave out --fat12";
  }
  layout.sectorsPerCluster = Fat16ClusterSectors(layout.sectors);
  SizeFats(layout);
  if (layout.clusters < 4085) return "too small for FAT16 (fewer than 4085 clusters); add --fat12";
  if (layout.clusters > 65524) return "too large for FAT16";
  return "";
}

void EncodeChs(const Layout& layout, std::uint32_t lba, std::uint8_t* at) {
  std::uint32_t cylinder = lba / (layout.heads * layout.perTrack);
  std::uint32_t head = (lba / layout.perTrack) % layout.heads;
  std::uint32_t sector = lba % layout.perTrack + 1;
  if (cylinder > 1023) {
    cylinder = 1023;
    head = layout.heads - 1;
    sector = layout.perTrack;
  }
  at[0] = static_cast<std::uint8_t>(head);
  at[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
  at[2] = static_cast<std::uint8_t>(cylinder);
}

Sector MasterBootRecord(const Layout& layout, std::uint32_t serial) {
  Sector s(kSector, 0);
  // No boot code: ask the BIOS for the next boot device.
  s[0] = 0xCD;
  s[1] = 0x18;
  s[2] = 0xEB;
  s[3] = 0xFE;
  Put32(&s[440], serial);
  std::uint8_t* entry = &s[446];
  entry[0] = 0x80;
  EncodeChs(layout, layout.hidden, entry + 1);
  entry[4] = layout.fat12 ? 0x01 : layout.sectors < 65536 ? 0x04 : 0x06;
  EncodeChs(layout, layout.hidden + layout.sectors - 1, entry + 5);
  Put32(entry + 8, layout.hidden);
  Put32(entry + 12, layout.sectors);
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

Sector BootSector(const Layout& layout, std::uint32_t serial) {
  Sector s(kSector, 0);
  s[0] = 0xEB;
  s[1] = 0x3C;
  s[2] = 0x90;
  std::memcpy(&s[3], "KTIMAGE ", 8);
  Put16(&s[11], kSector);
  s[13] = static_cast<std::uint8_t>(layout.sectorsPerCluster);
  Put16(&s[14], 1);  // reserved sectors: the boot sector
  s[16] = 2;
  Put16(&s[17], kRootEntries);
  Put16(&s[19], layout.sectors < 65536 ? layout.sectors : 0);
  s[21] = 0xF8;
  Put16(&s[22], layout.fatSectors);
  Put16(&s[24], layout.perTrack);
  Put16(&s[26], layout.heads);
  Put32(&s[28], layout.hidden);
  Put32(&s[32], layout.sectors < 65536 ? 0 : layout.sectors);
  s[36] = 0x80;
  s[38] = 0x29;
  Put32(&s[39], serial);
  std::memcpy(&s[43], "NO NAME    ", 11);
  std::memcpy(&s[54], layout.fat12 ? "FAT12   " : "FAT16   ", 8);
  // Not a system disk: the BIOS tries the next boot device.
  s[62] = 0xCD;
  s[63] = 0x18;
  s[64] = 0xEB;
  s[65] = 0xFE;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

// The disk signature and the volume serial number: from the clock and the
// layout, never the time of day alone or chance, so that images made under
// one clock are identical. which keeps the two apart.
std::uint32_t SerialFor(const kt::platform::ClockTime& clock, const Layout& layout, char which) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  auto mix = [&hash](std::uint32_t value) {
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((value >> (8 * k)) & 0xFF)) * 16777619u;
  };
  for (int field : {clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second})
    mix(static_cast<std::uint32_t>(field));
  for (std::uint32_t field : {layout.sectors, layout.hidden, std::uint32_t{layout.sectorsPerCluster},
                              layout.fatSectors, std::uint32_t{layout.fat12}, std::uint32_t(which)})
    mix(field);
  // 0 reads as no signature or no serial.
  return hash != 0 ? hash : 1;
}

// The clock's local time as seconds since 1970 UTC, for the VHD footer.
std::int64_t UnixSeconds(const kt::platform::ClockTime& clock) {
  std::tm local{};
  local.tm_year = clock.year - 1900;
  local.tm_mon = clock.month - 1;
  local.tm_mday = clock.day;
  local.tm_hour = clock.hour;
  local.tm_min = clock.minute;
  local.tm_sec = clock.second;
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

int Usage() {
  std::fprintf(stderr,
               "usage: kt-make-hdd-image FILE MB [--superfloppy] [--fat12] [--vhd fixed|dynamic] [--force]\n"
               "                         [--clock WHEN]\n"
               "  writes a blank, formatted hard-disk image of MB megabytes (2 to 2047; rounded down to\n"
               "  whole cylinders of 16 heads x 63 sectors): an MBR with one FAT16 partition (FAT12 with\n"
               "  --fat12), or the file system alone with --superfloppy; with --vhd a VHD file, fixed or\n"
               "  dynamic (growing as it is written), of the cylinders of the VHD geometry; its serial\n"
               "  numbers come from the clock: --clock YYYY-MM-DDTHH:MM:SS (local time), else\n"
               "  SOURCE_DATE_EPOCH (seconds since 1970 UTC), else the host's clock\n");
  return 64;
}

// The image is made under a name beside its own and renamed whole, so that
// neither a failure nor a signal leaves half an image under its name.
char pendingName[4096];

extern "C" void OnEndingSignal(int signal) {
  if (pendingName[0] != '\0') unlink(pendingName);
  std::signal(signal, SIG_DFL);
  raise(signal);
}

void RemoveOnEndingSignals(const std::string& name) {
  std::snprintf(pendingName, sizeof pendingName, "%s", name.c_str());
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) std::signal(signal, OnEndingSignal);
}

// The folder of path, for syncing the rename.
std::string FolderOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  bool superfloppy = false, force = false;
  ImageKind kind = ImageKind::kRaw;
  Layout layout;
  std::optional<std::string> clockOption;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--vhd") {
      std::string which = k + 1 < argc ? argv[++k] : "";
      if (which == "fixed")
        kind = ImageKind::kFixedVhd;
      else if (which == "dynamic")
        kind = ImageKind::kDynamicVhd;
      else
        return Usage();
    } else if (arg == "--superfloppy")
      superfloppy = true;
    else if (arg == "--fat12")
      layout.fat12 = true;
    else if (arg == "--force")
      force = true;
    else if (arg == "--clock" && k + 1 < argc)
      clockOption = argv[++k];
    else if (arg.starts_with("--clock="))
      clockOption = arg.substr(8);
    else if (arg.size() > 1 && arg[0] == '-')
      return Usage();
    else
      positional.push_back(arg);
  }
  if (positional.size() != 2) return Usage();
  const std::string& file = positional[0];
  char* end = nullptr;
  long megabytes = std::strtol(positional[1].c_str(), &end, 10);
  if (positional[1].empty() || *end != '\0' || megabytes < 2 || megabytes > 2047) {
    std::fprintf(stderr, "kt-make-hdd-image: the size must be a whole number of megabytes from 2 to 2047\n");
    return 64;
  }
  // Whole cylinders: emulators work out the geometry from the file's size
  // (DOSBox refuses an image that ends mid-cylinder), and DOS's
  // partitioning ended partitions on cylinder boundaries too. A VHD file
  // states its geometry, and its readers take the disk's size from it.
  auto total = static_cast<std::uint32_t>(megabytes * 2048) / (kHeads * kTrack) * (kHeads * kTrack);
  if (kind != ImageKind::kRaw) {
    auto geometry = kt::platform::vhd::GeometryFor(static_cast<std::uint64_t>(megabytes) * 2048);
    layout.heads = geometry.heads;
    layout.perTrack = geometry.sectorsPerTrack;
    total = static_cast<std::uint32_t>(geometry.Sectors());
  }
  if (superfloppy) {
    layout.sectors = total;
  } else {
    layout.hidden = layout.perTrack;  // the first track is the MBR's
    layout.sectors = total - layout.hidden;
  }
  if (std::string problem = Plan(layout); !problem.empty()) {
    std::fprintf(stderr, "kt-make-hdd-image: %ld MB is %s\n", megabytes, problem.c_str());
    return 64;
  }

  kt::platform::ClockChoice clock = kt::platform::ChooseClock(clockOption ? clockOption->c_str() : nullptr,
                                                              std::getenv("SOURCE_DATE_EPOCH"));
  if (!clock.problem.empty()) {
    std::fprintf(stderr, "kt-make-hdd-image: %s\n", clock.problem.c_str());
    return 64;
  }
  kt::platform::ClockTime now = clock.fixed ? *clock.fixed : kt::platform::HostClockNow();

  if (!force && access(file.c_str(), F_OK) == 0) {
    std::fprintf(stderr, "kt-make-hdd-image: %s exists; add --force to replace it\n", file.c_str());
    return 1;
  }
  kt::tools::ReplacedImage replaced;
  if (std::string problem = replaced.Claim(file); !problem.empty()) {
    std::fprintf(stderr, "kt-make-hdd-image: %s\n", problem.c_str());
    return 1;
  }
  kt::tools::SweepDeadMakersFiles(file);
  std::string pending = kt::tools::PendingName(file);
  RemoveOnEndingSignals(pending);
  int fd = open(pending.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "kt-make-hdd-image: %s: %s\n", file.c_str(), std::strerror(errno));
    return 1;
  }
  Sector fat(kSector, 0);
  fat[0] = 0xF8;
  fat[1] = 0xFF;
  fat[2] = 0xFF;
  if (!layout.fat12) fat[3] = 0xFF;
  kt::tools::SectorMap content;
  if (!superfloppy) content[0] = MasterBootRecord(layout, SerialFor(now, layout, 'M'));
  content[layout.hidden] = BootSector(layout, SerialFor(now, layout, 'V'));
  content[layout.hidden + 1] = fat;
  content[layout.hidden + 1 + layout.fatSectors] = fat;
  kt::tools::VhdIdentity identity{UnixSeconds(now), SerialFor(now, layout, 'U')};
  bool ok = kt::tools::WriteImage(fd, kind, total, content, identity) && fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // Without --force an image made meanwhile under that name is kept.
  if (ok && (force ? rename(pending.c_str(), file.c_str()) : link(pending.c_str(), file.c_str())) != 0) {
    ok = false;
    error = errno;
  }
  if (!force || !ok) unlink(pending.c_str());
  if (!ok) {
    std::fprintf(stderr, "kt-make-hdd-image: %s: %s\n", file.c_str(), std::strerror(error));
    return 1;
  }
  if (int folder = open(FolderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    fsync(folder);
    close(folder);
  }
  // A journal an interrupted run left belongs to the file that was here.
  if (std::string journal = kt::tools::RemoveJournalOfReplaced(file); !journal.empty())
    std::printf("%s: removed, the journal of the image replaced\n", journal.c_str());
  const char* container = kind == ImageKind::kFixedVhd     ? ", fixed VHD"
                          : kind == ImageKind::kDynamicVhd ? ", dynamic VHD"
                                                           : "";
  std::printf("%s: %ld MB%s, %s%s, %u clusters of %u bytes\n", file.c_str(), megabytes, container,
              layout.fat12 ? "FAT12" : "FAT16", superfloppy ? " over the whole image" : " in partition 1",
              layout.clusters, layout.sectorsPerCluster * kSector);
  return 0;
}
