// A volume on a host folder, confined beneath it.
#include "platform/drives/host/host_folder_volume.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "platform/clock/pc_clock.h"
#include "platform/dos.h"
#include "platform/dos_words/dos_stamp.h"
#include "platform/drives/host/host_errors.h"
#include "platform/drives/host/temporary_files.h"
#include "platform/ending_signals_held.h"

namespace kt::platform {
namespace {

constexpr std::uint8_t kUnwritable =
    dos_attribute::kReadOnly | dos_attribute::kHidden | dos_attribute::kSystem;

// While the PC's clock stands, what the run makes or changes shows that
// moment, not the host's: a directory's time moves with every entry made
// in it, so each change sets it again. name is a file or directory in
// directoryFd; null for directoryFd itself.
void StampWithPcClock(int directoryFd, const char* name = nullptr) {
  std::optional<std::int64_t> moment = PcClockStandsAt();
  if (!moment) return;
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<std::time_t>(*moment);
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (name)
    utimensat(directoryFd, name, times, AT_SYMLINK_NOFOLLOW);
  else
    futimens(directoryFd, times);
}

class HostFile : public VolumeFile {
 public:
  HostFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  int ReadAt(std::uint64_t offset, void* data, std::size_t size, std::size_t& got) override {
    got = 0;
    auto* bytes = static_cast<char*>(data);
    while (got < size) {
      ssize_t count = pread(fd_.get(), bytes + got, size - got, static_cast<off_t>(offset + got));
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) return DosErrorFromErrno(errno);
      if (count == 0) break;
      got += static_cast<std::size_t>(count);
    }
    return 0;
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

}  // namespace

// A new file under a temporary name beside its final one.
class HostNewFile : public VolumeNewFile {
 public:
  HostNewFile(HostFolderVolume& volume, std::shared_ptr<UniqueFd> directory, std::string key,
              std::string dosName, std::string finalName, std::uint64_t replaced, const NewFileInfo& info)
      : volume_(volume),
        directory_(std::move(directory)),
        key_(std::move(key)),
        dosName_(std::move(dosName)),
        finalName_(std::move(finalName)),
        replaced_(replaced),
        info_(info) {}
  ~HostNewFile() override { Abandon(); }

  int Start() {
    // A signal between making the file and registering it would leave it.
    EndingSignalsHeld held;
    if (int error = HostCreateTemporary(directory_->get(), temporary_, file_, info_.hostMode))
      return DosErrorFromErrno(error);
    slot_ = RegisterTemporaryFile(directory_->get(), temporary_);
    volume_.Touched(directory_->get(), key_);
    return 0;
  }

  int Write(const void* data, std::size_t size) override {
    if (!file_.valid()) return dos_error::kAccessDenied;
    if (written_ + size > volume_.budget_ + replaced_) return kDiskFull;
    if (int error = HostWriteAll(file_.get(), data, size)) return DosErrorFromErrno(error);
    written_ += size;
    // Writeback of a long file starts as it is written, so that the batch's
    // sync finds little left to wait for.
    constexpr std::uint64_t kWritebackStep = 4 << 20;
    if (written_ - startedWriteback_ >= kWritebackStep) {
      sync_file_range(file_.get(), static_cast<off_t>(startedWriteback_),
                      static_cast<off_t>(written_ - startedWriteback_), SYNC_FILE_RANGE_WRITE);
      startedWriteback_ = written_;
    }
    return 0;
  }

  // The file goes under its name with the next batch (see Settle).
  int Commit() override {
    if (!file_.valid()) return dos_error::kAccessDenied;
    if (int error = Finish()) {
      Abandon();
      return error;
    }
    file_.Reset();
    if (written_ > replaced_) volume_.Used(written_ - replaced_);
    if (replaced_ > written_) volume_.Released(replaced_ - written_);
    volume_.Defer(std::move(directory_), key_, temporary_, slot_, entry_);
    temporary_.clear();
    slot_ = 0;
    return volume_.SettleWhenFull();
  }

  void Abandon() override {
    if (temporary_.empty()) return;
    file_.Reset();
    HostRemoveFile(directory_->get(), temporary_);
    volume_.Touched(directory_->get(), key_);
    Forget();
  }

 private:
  // The stamp, the attributes, then the bytes made durable.
  int Finish() {
    bool dated = info_.stamp.date != 0;
    std::time_t stamped = dated ? HostTimeFromDosStamp(info_.stamp) : 0;
    if (dated) {
      timespec times[2];
      times[0].tv_sec = times[1].tv_sec = stamped;
      times[0].tv_nsec = times[1].tv_nsec = 0;
      futimens(file_.get(), times);
    } else if (std::optional<std::int64_t> moment = PcClockStandsAt()) {
      // A file whose source gives no date gets the PC's.
      stamped = static_cast<std::time_t>(*moment);
      dated = true;
      StampWithPcClock(file_.get());
    }
    if (std::uint8_t hidden = info_.attributes & (dos_attribute::kHidden | dos_attribute::kSystem)) {
      char text[8];
      std::snprintf(text, sizeof text, "0x%02x", hidden);
      fsetxattr(file_.get(), kDosAttributeName, text, std::strlen(text), 0);
    }
    struct stat status {};
    if (fstat(file_.get(), &status) != 0) return DosErrorFromErrno(errno);
    if (info_.attributes & dos_attribute::kReadOnly) {
      status.st_mode &= ~static_cast<mode_t>(0222);
      fchmod(file_.get(), status.st_mode & 07777);
    }
    // The entry as the directory will list it, known without looking again.
    entry_.hostName = finalName_;
    entry_.dosName = dosName_;
    entry_.size = written_;
    entry_.attributes =
        static_cast<std::uint8_t>((info_.attributes & (dos_attribute::kHidden | dos_attribute::kSystem)) |
                                  ((status.st_mode & S_IWUSR) ? 0 : dos_attribute::kReadOnly));
    entry_.device = status.st_dev;
    entry_.inode = status.st_ino;
    entry_.mode = status.st_mode & 07777;
    entry_.modified = dated ? stamped : status.st_mtim.tv_sec;
    // The rest of a long file's writeback starts now.
    if (written_ >= (1 << 20))
      sync_file_range(file_.get(), static_cast<off_t>(startedWriteback_), 0, SYNC_FILE_RANGE_WRITE);
    return 0;
  }

  void Forget() {
    ForgetTemporaryFile(slot_);
    slot_ = 0;
    temporary_.clear();
  }

  HostFolderVolume& volume_;
  std::shared_ptr<UniqueFd> directory_;
  std::string key_;
  std::string dosName_;
  std::string finalName_;
  std::uint64_t replaced_;
  NewFileInfo info_;
  UniqueFd file_;
  std::string temporary_;
  int slot_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t startedWriteback_ = 0;
  HostEntry entry_;
};

// A lock on a folder for this process: other runs are kept out, volumes
// of this one share it.
static std::shared_ptr<void> LockFolder(int rootFd, const std::string& folder) {
  struct Held {
    UniqueFd fd;
  };
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Held>> held;
  struct stat status {};
  if (fstat(rootFd, &status) != 0) return nullptr;
  auto key = std::make_pair(status.st_dev, status.st_ino);
  if (auto existing = held[key].lock()) return existing;
  auto lock = std::make_shared<Held>();
  lock->fd = UniqueFd(openat(rootFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!lock->fd.valid()) return nullptr;
  if (flock(lock->fd.get(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
    throw std::runtime_error("folder " + folder + " is in use by another run of the installer");
  held[key] = lock;
  return lock;
}

HostFolderVolume::HostFolderVolume(const std::string& folder, bool readOnly, std::uint64_t /*volumeId*/,
                                   std::optional<std::uint64_t> capacity, std::uint64_t mostBytes)
    : folder_(folder), readOnly_(readOnly), capacity_(capacity), mostBytes_(mostBytes) {
  if (int error = OpenHostFolder(folder, root_))
    throw std::runtime_error("cannot open folder " + folder + ": " + std::strerror(error));
  if (!readOnly_) {
    lock_ = LockFolder(root_.get(), folder);
    // Said now, not as a DOS error in every step: the installer only knows
    // that a directory "could not be created".
    if (faccessat(root_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
      throw std::runtime_error("folder " + folder + " cannot be written: " + std::strerror(errno) +
                               "; give a folder you may write");
  }
  top_ = std::make_shared<UniqueFd>();
  if (int error = OpenBeneath(root_.get(), "", O_RDONLY | O_DIRECTORY, 0, *top_))
    throw std::runtime_error("cannot open folder " + folder + ": " + std::strerror(error));
  std::uint64_t host = 0;
  HostFreeBytes(root_.get(), host);
  budget_ = std::min(host, mostBytes_);
}

int HostFolderVolume::OpenDirectory(const VolumePath& directory, std::shared_ptr<UniqueFd>& out,
                                    std::string* key) {
  std::shared_ptr<UniqueFd> current = top_;
  std::string at;
  for (const auto& component : directory) {
    Listing* listing = ListingOf(current->get(), at);
    if (!listing) return dos_error::kPathNotFound;
    auto found = listing->byDosName.find(component);
    if (found == listing->byDosName.end() || !found->second.isDirectory) return dos_error::kPathNotFound;
    at += "\\" + component;
    // A descriptor kept from an earlier call serves while its parent still
    // lists the same directory under that name (a rename there changes the
    // parent's listing), so the walk opens nothing.
    auto kept = opened_.find(at);
    if (kept != opened_.end() && kept->second.device == found->second.device &&
        kept->second.inode == found->second.inode) {
      current = kept->second.fd;
      continue;
    }
    auto next = std::make_shared<UniqueFd>();
    if (OpenBeneath(current->get(), found->second.hostName, O_RDONLY | O_DIRECTORY, 0, *next) != 0)
      return dos_error::kPathNotFound;
    struct stat status {};
    if (fstat(next->get(), &status) != 0) return dos_error::kPathNotFound;
    // The kept descriptors are few: the run's folders. Far more means a
    // walk over a tree, and the oldest are let go.
    if (opened_.size() >= kKeptDirectories) opened_.clear();
    opened_[at] = {next, status.st_dev, status.st_ino};
    current = std::move(next);
  }
  if (key) *key = at;
  out = std::move(current);
  return 0;
}

HostFolderVolume::Listing* HostFolderVolume::ListingOf(int directoryFd, const std::string& key) {
  struct stat status {};
  if (fstat(directoryFd, &status) != 0) return nullptr;
  auto cached = listings_.find(key);
  if (cached != listings_.end() && cached->second.device == status.st_dev &&
      cached->second.inode == status.st_ino && cached->second.modified.tv_sec == status.st_mtim.tv_sec &&
      cached->second.modified.tv_nsec == status.st_mtim.tv_nsec)
    return &cached->second;
  if (!readOnly_) {
    timespec before = status.st_mtim;
    SweepDeadTemporaryFiles(directoryFd);
    fstat(directoryFd, &status);
    if (status.st_mtim.tv_sec != before.tv_sec || status.st_mtim.tv_nsec != before.tv_nsec) {
      StampWithPcClock(directoryFd);
      fstat(directoryFd, &status);
    }
  }
  std::vector<HostEntry> entries;
  std::set<std::string> taken;
  if (ListHostDirectory(directoryFd, entries, &taken) != 0) return nullptr;
  Listing& listing = listings_[key];
  listing.device = status.st_dev;
  listing.inode = status.st_ino;
  listing.modified = status.st_mtim;
  listing.byDosName.clear();
  // Only the names DOS does not see: those it sees are in byDosName, and
  // what the run writes is seen, so the set stays small however many
  // files the run makes.
  for (const auto& entry : entries) taken.erase(entry.hostName);
  listing.taken = std::move(taken);
  for (const auto& entry : entries) listing.byDosName.emplace(entry.dosName, Listed(entry));
  return &listing;
}

void HostFolderVolume::Changed(int directoryFd, const std::string& key, const std::string& dosName,
                               const HostEntry* entry) {
  StampWithPcClock(directoryFd);
  auto cached = listings_.find(key);
  if (cached == listings_.end()) return;
  struct stat status {};
  if (fstat(directoryFd, &status) != 0) {
    listings_.erase(cached);
    return;
  }
  Listing& listing = cached->second;
  listing.modified = status.st_mtim;
  if (entry) {
    listing.byDosName.insert_or_assign(dosName, Listed(*entry));
  } else {
    listing.byDosName.erase(dosName);
  }
}

// A temporary name came or went: what DOS sees is unchanged.
void HostFolderVolume::Touched(int directoryFd, const std::string& key) {
  StampWithPcClock(directoryFd);
  auto cached = listings_.find(key);
  struct stat status {};
  if (cached != listings_.end() && fstat(directoryFd, &status) == 0) cached->second.modified = status.st_mtim;
}

VolumeEntry HostFolderVolume::ToVolumeEntry(const std::string& dosName, const Listed& entry) const {
  VolumeEntry out;
  out.dosName = dosName;
  out.isDirectory = entry.isDirectory;
  out.size = entry.size;
  out.attributes = entry.attributes;
  out.stamp = DosStampFromHostTime(entry.modified);
  out.volumeId = entry.device;
  out.fileId = entry.inode;
  out.hostMode = entry.mode;
  return out;
}

// The directory opened and its listing read; files waiting under
// temporary names are put in place first when name is one of them.
int HostFolderVolume::Open(const VolumePath& directory, std::string_view name, std::shared_ptr<UniqueFd>& fd,
                           std::string& key, Listing*& listing) {
  if (int error = OpenDirectory(directory, fd, &key)) return error;
  if (!name.empty() && IsPending(key, name)) {
    if (int error = Settle()) return error;
  }
  listing = ListingOf(fd->get(), key);
  return listing ? 0 : dos_error::kPathNotFound;
}

int HostFolderVolume::List(const VolumePath& directory, std::vector<VolumeEntry>& out) {
  out.clear();
  if (int error = Settle()) return error;
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, {}, fd, key, listing)) return error;
  for (const auto& [name, entry] : listing->byDosName) out.push_back(ToVolumeEntry(name, entry));
  return 0;
}

int HostFolderVolume::Find(const VolumePath& directory, std::string_view name, VolumeEntry& out) {
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, name, fd, key, listing)) return error;
  auto found = listing->byDosName.find(std::string(name));
  if (found == listing->byDosName.end()) return dos_error::kNoMatch;
  out = ToVolumeEntry(found->first, found->second);
  return 0;
}

int HostFolderVolume::OpenFile(const VolumePath& directory, std::string_view name,
                               std::unique_ptr<VolumeFile>& out) {
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, name, fd, key, listing)) return error;
  auto found = listing->byDosName.find(std::string(name));
  if (found == listing->byDosName.end() || found->second.isDirectory) return dos_error::kNoMatch;
  UniqueFd file;
  if (int error = OpenBeneath(fd->get(), found->second.hostName, O_RDONLY, 0, file))
    return DosErrorFromErrno(error);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) return DosErrorFromErrno(errno);
  out = std::make_unique<HostFile>(std::move(file), static_cast<std::uint64_t>(status.st_size));
  return 0;
}

int HostFolderVolume::CreateFile(const VolumePath& directory, std::string_view name, const NewFileInfo& info,
                                 std::unique_ptr<VolumeNewFile>& out) {
  if (readOnly_) return dos_error::kWriteProtected;
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, name, fd, key, listing)) return error;
  std::string finalName(name);
  std::uint64_t replaced = 0;
  auto found = listing->byDosName.find(finalName);
  if (found != listing->byDosName.end()) {
    if (found->second.isDirectory || (found->second.attributes & kUnwritable))
      return dos_error::kAccessDenied;
    finalName = found->second.hostName;
    replaced = found->second.size;
  } else if (listing->taken.contains(finalName)) {
    return dos_error::kAccessDenied;  // a host entry DOS cannot see, e.g. a link
  }
  auto file =
      std::make_unique<HostNewFile>(*this, std::move(fd), key, std::string(name), finalName, replaced, info);
  if (int error = file->Start()) return error;
  out = std::move(file);
  return 0;
}

int HostFolderVolume::MakeDirectory(const VolumePath& directory, std::string_view name) {
  if (readOnly_) return dos_error::kWriteProtected;
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, name, fd, key, listing)) return error;
  std::string dosName(name);
  if (listing->byDosName.contains(dosName) || HostNameTaken(fd->get(), dosName))
    return dos_error::kAccessDenied;
  if (int error = HostMakeDirectory(fd->get(), dosName)) return DosErrorFromErrno(error);
  StampWithPcClock(fd->get(), dosName.c_str());
  HostEntry made;
  bool seen = HostEntryOf(fd->get(), dosName, made) == 0;
  Changed(fd->get(), key, dosName, seen ? &made : nullptr);
  return 0;
}

int HostFolderVolume::RemoveFile(const VolumePath& directory, std::string_view name) {
  if (readOnly_) return dos_error::kWriteProtected;
  // What was written so far may depend on this file (an archive that was
  // expanded): it is made durable, and in place, before the file goes.
  if (int error = Flush()) return error;
  std::shared_ptr<UniqueFd> fd;
  std::string key;
  Listing* listing = nullptr;
  if (int error = Open(directory, {}, fd, key, listing)) return error;
  auto found = listing->byDosName.find(std::string(name));
  if (found == listing->byDosName.end() || found->second.isDirectory) return dos_error::kNoMatch;
  if (found->second.attributes & dos_attribute::kReadOnly) return dos_error::kAccessDenied;
  std::uint64_t size = found->second.size;
  if (int error = HostRemoveFile(fd->get(), found->second.hostName)) return DosErrorFromErrno(error);
  Changed(fd->get(), key, std::string(name), nullptr);
  Released(size);
  return 0;
}

std::uint64_t HostFolderVolume::FreeBytes() {
  if (capacity_) {
    std::uint64_t used = HostUsedBytes(root_.get(), 512);
    return used >= *capacity_ ? 0 : *capacity_ - used;
  }
  std::uint64_t host = 0;
  if (HostFreeBytes(root_.get(), host) != 0) return 0;
  if (readOnly_) return std::min(host, mostBytes_);
  return std::min({host, mostBytes_, budget_});
}

std::vector<std::string> HostFolderVolume::HostNames(const VolumePath& directory) {
  std::vector<std::string> names;
  VolumePath level;
  for (const auto& component : directory) {
    std::shared_ptr<UniqueFd> fd;
    std::string key;
    if (OpenDirectory(level, fd, &key) != 0) return {};
    Listing* listing = ListingOf(fd->get(), key);
    if (!listing) return {};
    auto found = listing->byDosName.find(component);
    if (found == listing->byDosName.end()) return {};
    names.push_back(found->second.hostName);
    level.push_back(component);
  }
  return names;
}

std::string HostFolderVolume::Describe(const VolumePath& directory) {
  std::string path = folder_;
  for (const auto& name : HostNames(directory)) path += "/" + name;
  return path;
}

int HostFolderVolume::Flush() {
  if (readOnly_) return 0;
  if (int error = Settle()) return error;
  return syncfs(root_.get()) == 0 ? 0 : DosErrorFromErrno(errno);
}

HostFolderVolume::~HostFolderVolume() { Settle(); }

void HostFolderVolume::Defer(std::shared_ptr<UniqueFd> directory, const std::string& key,
                             const std::string& temporary, int slot, const HostEntry& entry) {
  auto& shared = pendingDirectories_[key];
  if (!shared) shared = std::move(directory);
  MoveTemporaryFile(slot, shared->get());  // before the file's own descriptor closes
  pending_.push_back({shared, key, entry.dosName, temporary, entry.hostName, slot, entry});
  pendingNames_.insert(key + "\\" + entry.dosName);
  pendingBytes_ += entry.size;
}

bool HostFolderVolume::IsPending(const std::string& key, std::string_view name) const {
  return !pending_.empty() && pendingNames_.contains(key + "\\" + std::string(name));
}

int HostFolderVolume::SettleWhenFull() {
  constexpr std::size_t kMostFiles = 1024;
  constexpr std::uint64_t kMostBytes = 64 << 20;
  return pending_.size() >= kMostFiles || pendingBytes_ >= kMostBytes ? Settle() : 0;
}

// One sync for the whole batch puts every file's bytes on the disk before
// any of them shows under its name: a power loss never leaves a short file
// under its final name, and a thousand small members cost one sync, not a
// thousand.
int HostFolderVolume::Settle() {
  if (pending_.empty()) return 0;
  int result = syncfs(root_.get()) == 0 ? 0 : DosErrorFromErrno(errno);
  for (const Pending& file : pending_) {
    int directory = file.directory->get();
    if (result == 0) {
      if (int error = HostRename(directory, file.temporary, file.finalName))
        result = DosErrorFromErrno(error);
    }
    if (result != 0) {
      HostRemoveFile(directory, file.temporary);
    } else if (auto listing = listings_.find(file.key); listing != listings_.end()) {
      listing->second.byDosName.insert_or_assign(file.dosName, Listed(file.entry));
    }
    ForgetTemporaryFile(file.slot);
  }
  // Each directory's listing now matches it again.
  for (const auto& [key, directory] : pendingDirectories_) {
    if (result == 0) {
      Touched(directory->get(), key);
    } else {
      StampWithPcClock(directory->get());
      listings_.erase(key);
    }
  }
  pending_.clear();
  pendingNames_.clear();
  pendingDirectories_.clear();
  pendingBytes_ = 0;
  return result;
}

void HostFolderVolume::Used(std::uint64_t bytes) { budget_ = bytes > budget_ ? 0 : budget_ - bytes; }

void HostFolderVolume::Released(std::uint64_t bytes) { budget_ = std::min(budget_ + bytes, mostBytes_); }

}  // namespace kt::platform
