// A read-only file system of a container's members; see container_volume.h.
#include "platform/drives/containers/container_volume.h"

#include <algorithm>
#include <cstring>

#include "platform/dos.h"
#include "platform/dos_words/dos_name.h"
#include "platform/dos_words/dos_stamp.h"

namespace kt::platform {

// Keeps a tree of nodes keyed by DOS name, built from host paths, and answers a volume's look-ups
// out of it. AddDirectory and AddFile fill the tree through Place, which makes missing parents;
// List, Find and OpenFile walk it through DirectoryAt. A file's bytes come from the string its
// node holds or, when there is none, from the opener, which is given the node's member number.
// Calls that would create or remove something are refused as write-protected.
ContainerVolume::ContainerVolume(std::string description, std::uint64_t volumeId, std::uint64_t freeBytes,
                                 Opener opener)
    : description_(std::move(description)),
      volumeId_(volumeId),
      freeBytes_(freeBytes),
      opener_(std::move(opener)) {
  root_.entry.isDirectory = true;
}

ContainerVolume::Node* ContainerVolume::Place(const std::vector<std::string>& path, bool isDirectory) {
  Node* node = &root_;
  for (std::size_t k = 0; k < path.size(); ++k) {
    // Names are checked one part at a time, so parents made before a bad name stay in the tree,
    // even if nothing is ever put in them.
    if (!IsExactDosName(path[k])) return nullptr;
    bool last = k + 1 == path.size();
    std::string dosName = *ToDosName(path[k]);
    auto [child, made] = node->children.try_emplace(dosName);
    Node& next = child->second;
    if (made) {
      next.entry.dosName = dosName;
      // Every part but the last is a parent: {"A", "B.TXT"} placed as a file makes A a directory
      // and B.TXT a file.
      next.entry.isDirectory = !last || isDirectory;
      next.entry.attributes = next.entry.isDirectory ? dos_attribute::kDirectory : 0;
      next.entry.volumeId = volumeId_;
      next.entry.fileId = nextFileId_++;
    } else if (last) {
      return nullptr;  // DOS sees the name already
    }
    // Only a node that was there before can stop the walk here, since parents made above are
    // directories. Going on would hang children under a file, where DirectoryAt never reaches
    // them.
    if (!next.entry.isDirectory && !last) return nullptr;
    node = &next;
  }
  return node;
}

void ContainerVolume::AddDirectory(const std::vector<std::string>& path, std::int64_t mtime) {
  // A directory named after its files were placed keeps the node they made.
  Node* node = &root_;
  for (const auto& name : path) {
    if (!IsExactDosName(name)) return;
    auto found = node->children.find(*ToDosName(name));
    if (found == node->children.end()) {
      node = nullptr;
      break;
    }
    node = &found->second;
  }
  // Place returns null for a last name that exists, so the look-up above must come first and Place
  // is left the missing paths.
  if (!node) node = Place(path, true);
  if (node && node->entry.isDirectory && node != &root_) node->entry.stamp = DosStampFromHostTime(mtime);
}

void ContainerVolume::AddFile(const std::vector<std::string>& path, std::uint64_t size, std::int64_t mtime,
                              std::uint32_t mode, std::shared_ptr<const std::string> bytes,
                              std::size_t member) {
  Node* node = Place(path, false);
  if (!node) return;
  // Bytes in memory outrank the size given, so that the entry agrees with what MemoryVolumeFile
  // reports.
  node->entry.size = bytes ? bytes->size() : size;
  node->entry.stamp = DosStampFromHostTime(mtime);
  // A mode of 0 counts as not known and becomes 0644, which is writable by its owner; 0444 lacks
  // the 0200 bit and gives a read-only file.
  node->entry.hostMode = mode ? mode : 0644;
  if (!(node->entry.hostMode & 0200)) node->entry.attributes |= dos_attribute::kReadOnly;
  node->bytes = std::move(bytes);
  node->member = member;
}

ContainerVolume::Node* ContainerVolume::DirectoryAt(const VolumePath& directory) {
  Node* node = &root_;
  for (const auto& name : directory) {
    auto found = node->children.find(name);
    if (found == node->children.end() || !found->second.entry.isDirectory) return nullptr;
    node = &found->second;
  }
  return node;
}

int ContainerVolume::List(const VolumePath& directory, std::vector<VolumeEntry>& out) {
  out.clear();
  Node* node = DirectoryAt(directory);
  if (!node) return dos_error::kPathNotFound;
  for (const auto& [name, child] : node->children) out.push_back(child.entry);
  return 0;
}

int ContainerVolume::Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) {
  Node* node = DirectoryAt(directory);
  if (!node) return dos_error::kPathNotFound;
  auto found = node->children.find(std::string(name));
  if (found == node->children.end()) return dos_error::kNoMatch;
  out = found->second.entry;
  return 0;
}

int ContainerVolume::OpenFile(const VolumePath& directory, std::string_view name,
                              std::unique_ptr<VolumeFile>& out) {
  Node* node = DirectoryAt(directory);
  if (!node) return dos_error::kPathNotFound;
  auto found = node->children.find(std::string(name));
  // A directory of that name is answered as if nothing matched.
  if (found == node->children.end() || found->second.entry.isDirectory) return dos_error::kNoMatch;
  const Node& file = found->second;
  if (file.bytes) {
    // The open file shares ownership of the string, so its bytes outlive the volume if need be.
    out = std::make_unique<MemoryVolumeFile>(file.bytes);
    return 0;
  }
  // Calling an empty std::function would throw, so a volume without an opener reports a media
  // error instead.
  if (!opener_) return dos_error::kMediaError;
  return opener_(file.member, file.entry.size, out);
}

int ContainerVolume::CreateFile(const VolumePath&, std::string_view, const NewFileInfo&,
                                std::unique_ptr<VolumeNewFile>&) {
  return dos_error::kWriteProtected;
}

int ContainerVolume::MakeDirectory(const VolumePath&, std::string_view) { return dos_error::kWriteProtected; }

int ContainerVolume::RemoveFile(const VolumePath&, std::string_view) { return dos_error::kWriteProtected; }

std::string ContainerVolume::Describe(const VolumePath& directory) {
  std::string text = description_;
  for (const auto& name : directory) text += "\\" + name;
  return text;
}

int MemoryVolumeFile::ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) {
  got = 0;
  // Reading at or past the end succeeds with nothing got. The test also keeps the subtraction
  // below from wrapping: of 10 bytes, 4 asked for at offset 8 give 2.
  if (offset >= bytes_->size()) return 0;
  got = static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes_->size() - offset));
  std::memcpy(data, bytes_->data() + offset, got);
  return 0;
}

}  // namespace kt::platform
