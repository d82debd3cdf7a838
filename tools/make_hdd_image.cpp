// kt-make-hdd-image: writes a blank hard-disk image for PC emulators, an
// MBR with one FAT16 (or FAT12, or FAT32) partition and, when asked,
// logical drives in an extended partition, each formatted and empty; or
// the file system alone over the whole image (--superfloppy); a raw image
// or a VHD file (--vhd fixed|dynamic). The same command under the same
// clock (--clock, SOURCE_DATE_EPOCH) writes the same bytes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line_habits.h"
#include "fat_format.h"
#include "image_replacement.h"
#include "image_writer.h"
#include "partition_layout.h"
#include "platform/clock/clock_setting.h"
#include "platform/drives/disk_formats/vhd_format.h"

namespace {

using kt::tools::ImageKind;

constexpr std::uint32_t kSector = 512;
// A raw image's geometry; a VHD file's is the one the format derives.
constexpr std::uint32_t kHeads = 16;
constexpr std::uint32_t kTrack = 63;  // sectors per track

using kt::tools::FatKind;
using kt::tools::FatPlan;

// The disk signature and the volume serial number: from the clock and the
// layout, never the time of day alone or chance, so that images made under
// one clock are identical. which keeps the two apart.
std::uint32_t SerialFor(const kt::platform::ClockTime& clock, const FatPlan& layout, char which) {
  std::uint32_t hash = 2166136261u;  // FNV-1a
  auto mix = [&hash](std::uint32_t value) {
    for (int k = 0; k < 4; ++k) hash = (hash ^ ((value >> (8 * k)) & 0xFF)) * 16777619u;
  };
  for (int field : {clock.year, clock.month, clock.day, clock.hour, clock.minute, clock.second})
    mix(static_cast<std::uint32_t>(field));
  for (std::uint32_t field :
       {layout.sectors, layout.hidden, std::uint32_t{layout.sectorsPerCluster}, layout.fatSectors,
        std::uint32_t{layout.kind == FatKind::kFat12}, std::uint32_t(which)})
    mix(field);
  if (layout.kind == FatKind::kFat32) mix(32);
  // 0 reads as no signature or no serial.
  return hash != 0 ? hash : 1;
}

constexpr const char* kOptions[] = {"--help",  "-h",      "--version", "-V",      "--vhd",  "--superfloppy",
                                    "--fat12", "--fat32", "--logical", "--force", "--clock"};

// --help asks for it (stdout, success, wrapped to the terminal); a bad
// command line gets it on stderr.
int Usage(std::FILE* out = stderr) {
  std::string text = kt::app::WrapText(
      "usage: kt-make-hdd-image FILE MB [--superfloppy] [--fat12|--fat32] [--logical MB]...\n"
      "                         [--vhd fixed|dynamic] [--force] [--clock WHEN]\n"
      "  writes a blank, formatted hard-disk image of MB megabytes (2 to 2047; rounded down to\n"
      "  whole cylinders of 16 heads x 63 sectors): an MBR with one FAT16 partition (FAT12 with\n"
      "  --fat12, FAT32 with --fat32), or the file system alone with --superfloppy; each\n"
      "  --logical MB adds a logical drive of MB megabytes in an extended partition at the end,\n"
      "  the primary partition keeping the rest; with --vhd a VHD file, fixed or\n"
      "  dynamic (growing as it is written), of the cylinders of the VHD geometry; its serial\n"
      "  numbers come from the clock: --clock YYYY-MM-DDTHH:MM:SS (local time), else\n"
      "  SOURCE_DATE_EPOCH (seconds since 1970 UTC), else the host's clock\n",
      out == stderr ? 80 : kt::app::HelpWidth());
  std::fputs(text.c_str(), out);
  return out == stderr ? 64 : 0;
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
  FatKind fatKind = FatKind::kFat16;
  std::vector<long> logicalMegabytes;
  std::uint32_t heads = kHeads, perTrack = kTrack;
  std::optional<std::string> clockOption;
  for (int k = 1; k < argc; ++k) {
    std::string arg = argv[k];
    if (arg == "--help" || arg == "-h") return Usage(stdout);
    if (arg == "--version" || arg == "-V") {
      std::printf("kt-make-hdd-image %s\n", KT_VERSION);
      return 0;
    }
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
    else if (arg == "--fat12" && fatKind == FatKind::kFat16)
      fatKind = FatKind::kFat12;
    else if (arg == "--fat32" && fatKind == FatKind::kFat16)
      fatKind = FatKind::kFat32;
    else if (arg == "--logical" && k + 1 < argc) {
      char* end = nullptr;
      long size = std::strtol(argv[++k], &end, 10);
      if (*argv[k] == '\0' || *end != '\0' || size < 2 || size > 2047) {
        std::fprintf(stderr,
                     "kt-make-hdd-image: --logical takes a whole number of megabytes from 2 to 2047\n");
        return 64;
      }
      logicalMegabytes.push_back(size);
    } else if (arg == "--force")
      force = true;
    else if (arg == "--clock" && k + 1 < argc)
      clockOption = argv[++k];
    else if (arg.starts_with("--clock="))
      clockOption = arg.substr(8);
    else if (arg.size() > 1 && arg[0] == '-') {
      std::vector<std::string> known(std::begin(kOptions), std::end(kOptions));
      std::string name = arg.substr(0, arg.find('='));
      if (std::find(known.begin(), known.end(), name) == known.end()) {
        std::fputs(kt::app::UnrecognizedOption("kt-make-hdd-image", arg, known).c_str(), stderr);
        return 64;
      }
      return Usage();
    } else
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
    heads = geometry.heads;
    perTrack = geometry.sectorsPerTrack;
    total = static_cast<std::uint32_t>(geometry.Sectors());
  }
  if (superfloppy && !logicalMegabytes.empty()) {
    std::fprintf(stderr, "kt-make-hdd-image: a superfloppy has no partitions: leave out --logical\n");
    return 64;
  }
  // DOS letters the primary partition C: and the logical drives after it
  // up to Z:; one more would have no letter.
  constexpr std::size_t kMostLogical = 'Z' - 'D' + 1;
  if (logicalMegabytes.size() > kMostLogical) {
    std::fprintf(stderr,
                 "kt-make-hdd-image: %zu logical drives asked for; DOS has the letters C: to Z: for a disk's "
                 "partitions, so at most %zu logical drives beside the primary partition\n",
                 logicalMegabytes.size(), kMostLogical);
    return 64;
  }
  kt::tools::DiskPlan disk;
  disk.heads = heads;
  disk.perTrack = perTrack;
  std::vector<FatPlan> volumes;
  if (superfloppy) {
    volumes.push_back({fatKind, total, 0, heads, perTrack});
  } else {
    if (std::string problem = kt::tools::PlanPartitions(total, logicalMegabytes, disk); !problem.empty()) {
      std::fprintf(stderr, "kt-make-hdd-image: %ld MB is %s\n", megabytes, problem.c_str());
      return 64;
    }
    for (const auto& partition : disk.partitions) {
      // A logical drive's hidden sectors count from its extended boot record.
      std::uint32_t hidden = partition.start - partition.record;
      volumes.push_back({fatKind, partition.sectors, hidden, heads, perTrack});
    }
  }
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    if (std::string problem = kt::tools::PlanFat(volumes[k]); !problem.empty()) {
      if (k == 0)
        std::fprintf(stderr, "kt-make-hdd-image: %ld MB is %s\n", megabytes, problem.c_str());
      else
        std::fprintf(stderr, "kt-make-hdd-image: logical drive %zu (%ld MB) is %s\n", k,
                     logicalMegabytes[k - 1], problem.c_str());
      return 64;
    }
    if (superfloppy) continue;
    auto& partition = disk.partitions[k];
    bool lba = kt::tools::BeyondChs(disk, partition.start + partition.sectors - 1);
    switch (fatKind) {
      case FatKind::kFat12: partition.type = 0x01; break;
      case FatKind::kFat16: partition.type = lba ? 0x0E : partition.sectors < 65536 ? 0x04 : 0x06; break;
      case FatKind::kFat32: partition.type = lba ? 0x0C : 0x0B; break;
    }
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
  kt::tools::SectorMap content;
  if (!superfloppy) kt::tools::WritePartitionTables(disk, SerialFor(now, volumes.front(), 'M'), content);
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    std::uint64_t first = superfloppy ? 0 : disk.partitions[k].start;
    kt::tools::FormatFat(volumes[k], SerialFor(now, volumes[k], static_cast<char>('V' + k)), first, content);
  }
  // The footer's time: the fixed moment, else now.
  const std::int64_t seconds = clock.fixed ? clock.hostTime : static_cast<std::int64_t>(std::time(nullptr));
  kt::tools::VhdIdentity identity{seconds, SerialFor(now, volumes.front(), 'U')};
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
  for (std::size_t k = 0; k < volumes.size(); ++k) {
    const FatPlan& volume = volumes[k];
    std::string where = superfloppy ? " over the whole image"
                        : k == 0    ? " in partition 1"
                                    : " in logical drive " + std::to_string(k) + " (partition " +
                                       std::to_string(k + 4) + ", " + std::to_string(volume.sectors / 2048) +
                                       " MB at byte " +
                                       std::to_string(std::uint64_t{disk.partitions[k].start} * 512) + ")";
    if (k == 0)
      std::printf("%s: %ld MB%s, %s%s, %u clusters of %u bytes\n", file.c_str(), megabytes, container,
                  kt::tools::FatName(volume.kind), where.c_str(), volume.clusters,
                  volume.sectorsPerCluster * kSector);
    else
      std::printf("%s: %s%s, %u clusters of %u bytes\n", file.c_str(), kt::tools::FatName(volume.kind),
                  where.c_str(), volume.clusters, volume.sectorsPerCluster * kSector);
  }
  return 0;
}
