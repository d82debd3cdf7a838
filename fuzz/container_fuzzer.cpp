// Arbitrary bytes as a container of disks: the first byte picks ZIP, 7z or
// ISO 9660 (whose volume descriptors start 32 KiB in, so the rest is put
// there), and the rest is listed, laid out and opened as a floppy drive's
// disks and as a CD-ROM. Either is refused with a reason or gives volumes
// whose every file reads exactly the bytes its size says.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/dos.h"
#include "platform/drives/containers/cdrom_image.h"
#include "platform/drives/containers/container_disks.h"
#include "platform/drives/media.h"

namespace {

using namespace kt::platform;

void Walk(Volume& volume, VolumePath& path, int& budget) {
  std::vector<VolumeEntry> entries;
  int error = volume.List(path, entries);
  KT_FUZZ_CHECK(error == 0, "a listed directory lists");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const VolumeEntry& entry = entries[i];
    KT_FUZZ_CHECK(!entry.dosName.empty() && entry.dosName.size() <= 12, "an 8.3 name");
    KT_FUZZ_CHECK(i == 0 || entries[i - 1].dosName < entry.dosName, "sorted DOS names, each once");
    if (--budget < 0) return;
    if (entry.isDirectory) {
      path.push_back(entry.dosName);
      Walk(volume, path, budget);
      path.pop_back();
      continue;
    }
    std::unique_ptr<VolumeFile> file;
    error = volume.OpenFile(path, entry.dosName, file);
    KT_FUZZ_CHECK(error == 0 || error == dos_error::kMediaError, "a listed file opens or is damaged");
    if (error) continue;
    KT_FUZZ_CHECK(file->Size() == entry.size, "the file has its entry's size");
    std::vector<std::uint8_t> chunk(3000);
    std::uint64_t offset = 0;
    while (offset < (1u << 20)) {
      std::size_t got = 0;
      error = file->ReadAt(offset, chunk.data(), chunk.size(), got);
      KT_FUZZ_CHECK(error == 0 || error == dos_error::kMediaError, "a read succeeds or reports damage");
      if (error) break;
      KT_FUZZ_CHECK(got <= chunk.size(), "no more than asked");
      offset += got;
      if (got < chunk.size()) {
        KT_FUZZ_CHECK(offset == file->Size(), "short only at the end");
        break;
      }
    }
  }
}

}  // namespace

// libarchive asks malloc for what a damaged 7z header claims (30 GB from
// 440 bytes, fuzz/corpus/container_fuzzer/7z-claims-30-gigabytes) and
// refuses the container when it gets nothing, as kt-install does ("damaged
// 7z container (Couldn't allocate memory)"). Here a request beyond the
// run's memory limit gets nothing too, instead of ending the run as a
// finding; what is used stays bounded by -rss_limit_mb.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=2048";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const ContainerFormat formats[] = {ContainerFormat::kZip, ContainerFormat::kSevenZip,
                                     ContainerFormat::kIso9660};
  ContainerSource source;
  source.format = formats[data[0] % 3];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (source.format == ContainerFormat::kIso9660) bytes.insert(0, 32768, '\0');
  source.data = bytes.data();
  source.size = bytes.size();

  std::vector<ContainerMember> members;
  std::string problem;
  if (ListContainer(source, members, problem)) {
    for (const auto& member : members) {
      KT_FUZZ_CHECK(!member.path.empty() && member.path.front() != '/' && member.path.back() != '/',
                    "a member path is relative and names something");
      KT_FUZZ_CHECK(member.path.find("//") == std::string::npos, "no empty component");
      for (const auto& part : MemberPathComponents(member.path))
        KT_FUZZ_CHECK(part != ".." && part != ".", "no member path climbs out");
    }
    auto layout = LayOutDisks(members);
    KT_FUZZ_CHECK(layout.top.empty() || layout.top.back() == '/', "the top folder ends in a slash");
  }
  int budget = 2000;
  try {
    std::uint64_t volumeId = 1;
    for (auto& disk : OpenContainerDisks(source, "set", volumeId)) {
      KT_FUZZ_CHECK(disk.name.rfind("set:", 0) == 0, "a disk is named after its container");
      VolumePath root;
      Walk(*disk.volume, root, budget);
    }
  } catch (const MediaError& refused) {
    KT_FUZZ_CHECK(std::string(refused.what()).rfind("set: ", 0) == 0, "a refusal names the container");
  }
  if (source.format == ContainerFormat::kIso9660) {
    try {
      auto disc = OpenCdromVolume(source, "cd", 1);
      VolumePath root;
      Walk(*disc, root, budget);
    } catch (const MediaError& refused) {
      KT_FUZZ_CHECK(std::string(refused.what()).rfind("cd: ", 0) == 0, "a refusal names the disc");
    }
  }
  return 0;
}
