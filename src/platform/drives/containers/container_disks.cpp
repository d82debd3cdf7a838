// The disks of a set in a container; see container_disks.h.
#include "platform/drives/containers/container_disks.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/drives/containers/container_volume.h"
#include "platform/drives/containers/natural_order.h"
#include "platform/drives/fat/fat_cut_short.h"
#include "platform/drives/fat/fat_volume.h"
#include "platform/drives/floppy_formats/floppy_formats.h"
#include "platform/drives/floppy_formats/floppy_opener.h"
#include "platform/drives/media_error.h"

namespace kt::platform {
namespace {

// A folder disk reports what a 1.44 MB floppy would have free, as a host
// folder in a floppy drive does.
constexpr std::uint64_t kFloppyBytes = 1457664;

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// What the container holds at its top, for a refusal.
std::string FoundList(const DiskLayout& layout) {
  std::vector<std::string> names = layout.folders;
  for (auto& name : names) name += "/";
  names.insert(names.end(), layout.files.begin(), layout.files.end());
  if (names.empty()) return "it is empty";
  std::string text = "found ";
  constexpr std::size_t kShown = 8;
  for (std::size_t k = 0; k < names.size() && k < kShown; ++k) text += (k ? ", " : "") + names[k];
  if (names.size() > kShown) text += " and " + std::to_string(names.size() - kShown) + " more";
  return text;
}

}  // namespace

DiskLayout LayOutDisks(const std::vector<ContainerMember>& members) {
  DiskLayout layout;
  // Unwrap folders that hold everything: "Set/Disk 1.img" is a disk of Set.
  for (;;) {
    std::string first;
    bool wrapped = !members.empty();
    for (const auto& member : members) {
      if (member.path.size() <= layout.top.size() ||
          member.path.compare(0, layout.top.size(), layout.top) != 0)
        continue;
      std::string rest = member.path.substr(layout.top.size());
      auto slash = rest.find('/');
      std::string head = rest.substr(0, slash);
      if (first.empty()) first = head;
      if (head != first || (slash == std::string::npos && !member.isDirectory)) {
        wrapped = false;
        break;
      }
    }
    // A lone folder of plain files is one disk, not a wrapper.
    const std::string inner = layout.top + first + "/";
    bool holdsDisks = false;
    for (const auto& member : members) {
      if (member.path.size() <= inner.size() || member.path.compare(0, inner.size(), inner) != 0) continue;
      std::string rest = member.path.substr(inner.size());
      holdsDisks = holdsDisks || rest.find('/') != std::string::npos || member.isDirectory ||
                   NamedLikeFloppyImage(rest);
    }
    if (!wrapped || first.empty() || !holdsDisks) break;
    layout.top += first + "/";
  }
  std::set<std::string> folders, files;
  for (const auto& member : members) {
    if (member.path.size() <= layout.top.size() || member.path.compare(0, layout.top.size(), layout.top) != 0)
      continue;
    std::string rest = member.path.substr(layout.top.size());
    auto slash = rest.find('/');
    if (slash != std::string::npos || member.isDirectory)
      folders.insert(rest.substr(0, slash));
    else
      files.insert(rest);
  }
  auto natural = [](const std::string& a, const std::string& b) { return NaturalLess(a, b); };
  layout.folders.assign(folders.begin(), folders.end());
  layout.files.assign(files.begin(), files.end());
  std::sort(layout.folders.begin(), layout.folders.end(), natural);
  std::sort(layout.files.begin(), layout.files.end(), natural);
  return layout;
}

std::vector<ContainerDisk> OpenContainerDisks(const ContainerSource& source, const std::string& path,
                                              std::uint64_t& volumeId) {
  const std::string shown = BaseName(path);
  const std::string kind = ContainerFormatName(source.format);
  auto refuse = [&](const std::string& why) { throw MediaError(path + ": " + why); };
  // An encrypted member leaves the container sound: say so, not "damaged".
  auto unreadable = [&](bool encrypted, const std::string& why) {
    refuse(encrypted ? why : "damaged " + kind + " container (" + why + ")");
  };
  std::vector<ContainerMember> members;
  std::string problem;
  bool encrypted = false;
  if (!ListContainer(source, members, problem, &encrypted)) unreadable(encrypted, problem);
  const DiskLayout layout = LayOutDisks(members);

  // A pass over the members under the top folder; what each read holds
  // counts against one bound, so that a bomb stops at its limit.
  std::uint64_t total = 0;
  auto pass = [&](const auto& visit) {
    auto reader = ContainerReader::Open(source, problem);
    if (!reader) refuse(problem);
    ContainerMember member;
    while (reader->Next(member, problem))
      if (member.path.compare(0, layout.top.size(), layout.top) == 0)
        visit(member, member.path.substr(layout.top.size()), *reader);
    if (!problem.empty()) unreadable(reader->Encrypted(), problem);
  };
  auto readWhole = [&](ContainerReader& reader, const std::string& name, std::uint64_t limit) {
    auto bytes = std::make_shared<std::string>();
    if (!reader.ReadAll(*bytes, limit, problem)) refuse(name + ": " + problem);
    total += bytes->size();
    if (total > kMostContainerBytes) refuse("its disks hold more than 256 MiB");
    return bytes;
  };

  // Floppy images first: any file at the top that reads as one.
  std::set<std::string> candidates(layout.files.begin(), layout.files.end());
  std::map<std::string, std::vector<std::uint8_t>> images;
  pass([&](const ContainerMember& member, const std::string& rest, ContainerReader& reader) {
    if (!candidates.contains(rest)) return;
    bool named = NamedLikeFloppyImage(rest);
    auto tooLarge = [&](std::uint64_t size) {
      if (named)
        refuse(rest + " holds " + std::to_string(size) +
               " bytes, more than a floppy image (at most 2.88 MB)");
    };
    if (member.size > LargestFloppyFile()) return tooLarge(member.size);
    std::vector<std::uint8_t> bytes;
    if (!reader.ReadAll(bytes, LargestFloppyFile(), problem)) {
      if (named) refuse(rest + ": " + problem);
      problem.clear();  // a large file of another kind is no disk
      return;
    }
    // Each format has its own bound, known once its first bytes are.
    if (bytes.size() > FloppyFormatOf(bytes).largestFile) return tooLarge(bytes.size());
    total += bytes.size();
    if (total > kMostContainerBytes) refuse("its disks hold more than 256 MiB");
    images[rest] = std::move(bytes);
  });
  std::vector<ContainerDisk> disks;
  for (const auto& name : layout.files) {
    auto image = images.find(name);
    if (image == images.end()) continue;
    std::vector<std::uint8_t> bytes = std::move(image->second);
    const std::string described = shown + ":" + name;
    std::string why;
    if (auto device = OpenFloppyImageBytes(std::move(bytes), described, why)) {
      if (std::string cut = CutShortProblem(*device, described); !cut.empty()) throw CutShortImage(cut);
      FatOptions options;
      options.volumeId = volumeId++;
      options.description = described;
      options.readOnly = true;
      std::unique_ptr<Volume> fat;
      if (OpenFatVolume(std::shared_ptr<BlockDevice>(std::move(device)), options, fat, why) == 0) {
        disks.push_back({path + ":" + name, std::move(fat)});
        continue;
      }
    }
    if (NamedLikeFloppyImage(name)) refuse(name + " is no floppy image this PC reads");
  }
  if (!disks.empty()) return disks;
  if (layout.folders.empty())
    refuse("no floppy images and no folders in this " + kind + " container; " + FoundList(layout));

  // Else each folder at the top is a disk.
  total = 0;
  std::map<std::string, std::shared_ptr<ContainerVolume>> volumes;
  for (const auto& folder : layout.folders)
    volumes[folder] = std::make_shared<ContainerVolume>(shown + ":" + folder, volumeId++, kFloppyBytes);
  std::map<std::string, std::uint64_t> used;
  pass([&](const ContainerMember& member, const std::string& rest, ContainerReader& reader) {
    auto slash = rest.find('/');
    if (slash == std::string::npos) return;
    std::string folder = rest.substr(0, slash);
    auto volume = volumes.find(folder);
    if (volume == volumes.end()) return;  // not in the listing this pass was planned from
    auto parts = MemberPathComponents(rest.substr(slash + 1));
    if (member.isDirectory) {
      volume->second->AddDirectory(parts, member.mtime);
      return;
    }
    auto bytes = readWhole(reader, rest, kMostContainerBytes - total);
    used[folder] += (bytes->size() + 511) / 512 * 512;
    volume->second->AddFile(parts, bytes->size(), member.mtime, member.mode, bytes);
  });
  for (const auto& folder : layout.folders) {
    volumes[folder]->SetFreeBytes(used[folder] >= kFloppyBytes ? 0 : kFloppyBytes - used[folder]);
    disks.push_back({path + ":" + folder, volumes[folder]});
  }
  return disks;
}

}  // namespace kt::platform
