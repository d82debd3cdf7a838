// The Volume over a FAT12/FAT16 file system, and its files for reading.
#include "platform/drives/fat/fat_volume.h"

#include <algorithm>

#include "platform/dos.h"
#include "platform/drives/fat/fat_file_system.h"
#include "platform/drives/fat/fat_new_file.h"
#include "platform/drives/shell_word.h"

namespace kt::platform {
namespace {

// Read cluster by cluster along the chain, neighbouring clusters in one
// read; a cursor keeps sequential reads from walking the chain again.
class FatFile : public VolumeFile {
 public:
  // The cursor starts in step with the chain: index_ 0 and cluster_ at first. Sharing the file
  // system keeps it alive for as long as the file is open, even after the volume is gone.
  FatFile(std::shared_ptr<FatFileSystem> fileSystem, std::uint32_t first, std::uint32_t size)
      : fs_(std::move(fileSystem)), first_(first), size_(size), cluster_(first) {}

  std::uint64_t Size() const override { return size_; }

  // Returns 0 with got 0 at or past the end, and fewer bytes than asked when the end comes first.
  // After an error got still counts the bytes of the reads that succeeded before it.
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    if (offset >= size_) return 0;
    const FatGeometry& geometry = fs_->Geometry();
    const FatTable& table = fs_->Table();
    const std::uint64_t clusterBytes = geometry.ClusterBytes();
    // The test above ensures offset < size_, so this subtraction cannot wrap.
    std::uint64_t left = std::min<std::uint64_t>(size, size_ - offset);
    auto* to = static_cast<std::uint8_t*>(data);
    while (left > 0) {
      std::uint64_t index = offset / clusterBytes;
      // A FAT chain leads forward only, so a read before the cursor has to start over from the
      // first cluster. With 1024-byte clusters, offset 1500 is index 1; a cursor at index 3 goes
      // back to 0 and follows one link.
      if (index < index_) {
        index_ = 0;
        cluster_ = first_;
      }
      // The chain was checked at open; checked again in case it changed.
      for (; index_ < index; ++index_) {
        std::uint32_t next = table.Get(cluster_);
        // An end mark, a free entry or a number outside the data area here means the chain is
        // shorter than the size promises. The cursor stays on the last good cluster.
        if (!table.IsNext(next)) return dos_error::kMediaError;
        cluster_ = next;
      }
      // The loop above checks only the links it follows; this also covers first_ itself, which
      // comes from the directory entry.
      if (!table.IsNext(cluster_)) return dos_error::kMediaError;
      std::uint32_t start = cluster_;
      std::uint64_t within = offset % clusterBytes;
      // Only the first cluster of a run can be entered midway. With 1024-byte clusters, offset
      // 1500 and 3000 bytes left, within is 476 and take starts at 548; three neighbouring
      // clusters then raise it to 1572, 2596 and 3000, all in one read.
      std::uint64_t take = std::min(left, clusterBytes - within);
      // The cursor moves along with the run and rests on its last cluster, so the next pass
      // follows just the link out of it. The IsNext test keeps a run from growing past the last
      // cluster of the data area.
      while (take < left && table.Get(cluster_) == cluster_ + 1 && table.IsNext(cluster_ + 1)) {
        ++cluster_;
        ++index_;
        take += std::min(clusterBytes, left - take);
      }
      std::size_t length = static_cast<std::size_t>(take);
      // The read begins at start, as cluster_ may already be at the far end of the run.
      if (fs_->Device().Read(geometry.ClusterOffset(start) + within, to, length) != 0)
        return dos_error::kMediaError;
      to += length;
      got += length;
      offset += take;
      left -= take;
    }
    return 0;
  }

 private:
  std::shared_ptr<FatFileSystem> fs_;
  std::uint32_t first_;
  std::uint32_t size_;
  std::uint64_t index_ = 0;  // the cursor: cluster_ holds this cluster of the file
  std::uint32_t cluster_;
};

class FatVolume : public Volume {
 public:
  FatVolume(std::shared_ptr<FatFileSystem> fileSystem, const FatOptions& options, bool readOnly)
      : fs_(std::move(fileSystem)), options_(options), readOnly_(readOnly) {}
  // Files already told committed are not dropped with the volume.
  ~FatVolume() override {
    // A destructor can't return the commit's result; a caller who needs to know it calls Flush
    // first.
    if (!readOnly_ && fs_->GroupPending()) fs_->CommitGroup();
  }

  bool ReadOnly() const override { return readOnly_; }

  int List(const VolumePath& directory, std::vector<VolumeEntry>& out) override {
    out.clear();
    FatDirectory where;
    if (int error = fs_->Resolve(directory, where)) return error;
    int error =
        WalkDirectory(fs_->Device(), fs_->Geometry(), fs_->Table(), where, [&](const FatEntry& entry) {
          // Slots that are neither an entry nor the end are skipped and the walk goes on; the end
          // slot returns false, as nothing after it counts.
          SlotKind kind = KindOf(entry.raw);
          if (kind == SlotKind::kEntry) out.push_back(ToVolumeEntry(entry));
          return kind != SlotKind::kEnd;
        });
    if (error) {
      // Entries gathered before the error are dropped, so a failed listing is empty, not partial.
      out.clear();
      return error;
    }
    // Callers get the entries ordered by DOS name, not in the order of their slots on the disk.
    std::sort(out.begin(), out.end(),
              [](const VolumeEntry& a, const VolumeEntry& b) { return a.dosName < b.dosName; });
    return 0;
  }

  int Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) override {
    FatEntry entry;
    if (int error = Lookup(directory, name, entry)) return error;
    out = ToVolumeEntry(entry);
    return 0;
  }

  int OpenFile(const VolumePath& directory, std::string_view name,
               std::unique_ptr<VolumeFile>& out) override {
    FatEntry entry;
    if (int error = Lookup(directory, name, entry)) return error;
    // A directory of that name is reported as no match, just like a missing file.
    if (entry.IsDirectory()) return dos_error::kNoMatch;
    // The chain is checked against the recorded size before a file exists, so a damaged one fails
    // at open and not halfway through reading.
    if (int error = fs_->CheckChain(entry.FirstCluster(), entry.Size())) return error;
    out = std::make_unique<FatFile>(fs_, entry.FirstCluster(), entry.Size());
    return 0;
  }

  int CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                 std::unique_ptr<VolumeNewFile>& out) override {
    if (readOnly_) return dos_error::kWriteProtected;
    std::optional<FatName> fatName = ToFatName(name);
    // A name with no FAT form gets the error that suits the operation: access denied here, its own
    // code in MakeDirectory, no match in RemoveFile and Lookup.
    if (!fatName) return dos_error::kAccessDenied;
    if (int error = fs_->CheckCreate(directory, *fatName)) return error;
    out = std::make_unique<FatNewFile>(fs_, directory, *fatName, info);
    return 0;
  }

  int MakeDirectory(const VolumePath& directory, std::string_view name) override {
    if (readOnly_) return dos_error::kWriteProtected;
    std::optional<FatName> fatName = ToFatName(name);
    if (!fatName) return dos_error::kMakeDirectoryFailed;
    return fs_->MakeDirectory(directory, *fatName);
  }

  int RemoveFile(const VolumePath& directory, std::string_view name) override {
    if (readOnly_) return dos_error::kWriteProtected;
    std::optional<FatName> fatName = ToFatName(name);
    if (!fatName) return dos_error::kNoMatch;
    return fs_->RemoveFile(directory, *fatName);
  }

  // At most what DOS tells a program, as for a folder.
  std::uint64_t FreeBytes() override {
    return std::min<std::uint64_t>(fs_->FreeClusters() * fs_->Geometry().ClusterBytes(), kMostFreeBytes);
  }

  // The root is the bare description, "disk1.img"; a directory below it reads
  // "disk1.img:\DOS\GAMES".
  std::string Describe(const VolumePath& directory) override {
    if (directory.empty()) return options_.description;
    std::string text = options_.description + ":";
    for (const std::string& level : directory) text += "\\" + level;
    return text;
  }

  int Flush() override {
    if (readOnly_) return 0;
    int error = fs_->CommitGroup();
    // The device is synced even when the commit failed; the commit's error is then the one
    // returned.
    int synced = fs_->Device().Sync();
    return error ? error : synced;
  }
  std::string ReadBackCommand(const VolumePath& directory) override {
    if (options_.mtoolsImage.empty()) return {};
    std::string dos = "::";
    // The first level follows "::" directly and later ones take a slash, giving "::DOS/GAMES"; a
    // length over 2 tells that a level is already there.
    for (const std::string& level : directory) dos += (dos.size() > 2 ? "/" : "") + level;
    return "mdir -i " + ShellWord(options_.mtoolsImage) + " " + ShellWord(dos);
  }
  std::string Notice() override { return options_.notice; }
  std::string Whereabouts() override { return fs_->Device().Whereabouts(); }

 private:
  int Lookup(const VolumePath& directory, std::string_view name, FatEntry& out) {
    FatDirectory where;
    // The directory is resolved before the name is converted, so a bad path is reported ahead of a
    // bad name.
    if (int error = fs_->Resolve(directory, where)) return error;
    std::optional<FatName> fatName = ToFatName(name);
    if (!fatName) return dos_error::kNoMatch;
    return fs_->FindEntry(where, *fatName, out);
  }

  VolumeEntry ToVolumeEntry(const FatEntry& entry) const {
    VolumeEntry out;
    out.dosName = FromFatName(entry.raw.data());
    out.isDirectory = entry.IsDirectory();
    out.size = out.isDirectory ? 0 : entry.Size();
    // Keeps the six defined FAT attribute bits, read-only to archive, and drops the upper two.
    out.attributes = entry.Attributes() & 0x3F;
    out.stamp = entry.Stamp();
    out.volumeId = options_.volumeId;
    out.fileId = entry.offset;  // the entry's place on the disk
    return out;
  }

  std::shared_ptr<FatFileSystem> fs_;
  FatOptions options_;
  bool readOnly_;
};

}  // namespace

namespace {

// device_ is the one the file system reads; owner keeps it alive, or is null.
int Open(std::shared_ptr<BlockDevice> owner, BlockDevice& device, const FatOptions& options,
         std::unique_ptr<Volume>& out, std::string& problem) {
  FatGeometry geometry;
  std::string why;
  int error = ReadFatGeometry(device, geometry, why);
  std::shared_ptr<FatFileSystem> fileSystem;
  // The geometry must be known before the file system can be built, and each later step runs only
  // while error is 0. owner is tested before it is moved from.
  if (!error)
    fileSystem = owner ? std::make_shared<FatFileSystem>(std::move(owner), geometry)
                       : std::make_shared<FatFileSystem>(device, geometry);
  // Replaces why, which is otherwise the phrase from ReadFatGeometry; either one ends the sentence
  // in problem. out is left untouched on failure.
  if (!error && (error = fileSystem->Load())) why = "its FAT cannot be read";
  if (error) {
    problem = options.description + ": " + why;
    return error;
  }
  out = MountFatVolume(std::move(fileSystem), options);
  return 0;
}

}  // namespace

int OpenFatVolume(BlockDevice& device, const FatOptions& options, std::unique_ptr<Volume>& out,
                  std::string& problem) {
  // With a null owner nothing here keeps the device alive; that stays the caller's duty.
  return Open(nullptr, device, options, out, problem);
}

int OpenFatVolume(std::shared_ptr<BlockDevice> device, const FatOptions& options,
                  std::unique_ptr<Volume>& out, std::string& problem) {
  // Taken before the move: the order in which arguments are evaluated is not fixed, and *device
  // inside the call could find the pointer already emptied.
  BlockDevice& below = *device;
  return Open(std::move(device), below, options, out, problem);
}

std::unique_ptr<Volume> MountFatVolume(std::shared_ptr<FatFileSystem> fileSystem, const FatOptions& options) {
  // Worked out while fileSystem still holds the pointer, which the last line moves away. Either
  // the option or the device alone is enough to make the volume read-only.
  bool readOnly = options.readOnly || !fileSystem->Device().Writable();
  fileSystem->GroupSteps(options.stepsPerCommit);
  return std::make_unique<FatVolume>(std::move(fileSystem), options, readOnly);
}

}  // namespace kt::platform
