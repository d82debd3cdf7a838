// Host folders as DOS sees them, confined: every open stays beneath the
// descriptor it starts from and follows no symbolic link. Results are host
// errno values (0 for success); callers turn them into DOS codes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drives/host/unique_fd.h"
#include "platform/drives/volume.h"

namespace kt::platform {

// The extended attribute that carries hidden and system, as text ("0x02").
inline constexpr const char* kDosAttributeName = "user.DOSATTRIB";

// The small fields last, packed together: a listing holds one per file.
struct HostEntry {
  std::string hostName;
  std::string dosName;  // upper case
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t modified = 0;    // seconds since the epoch
  std::uint32_t mode = 0;       // permission bits
  std::uint8_t attributes = 0;  // dos_attribute bits
  bool isDirectory = false;
};

// Opens a drive's root folder (the path is the user's, so links in it count).
int OpenHostFolder(const std::string& path, UniqueFd& out);

// Opens relative ('/'-separated host names) beneath dirFd: openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or where the kernel refuses that,
// OpenBeneathByWalk.
int OpenBeneath(int dirFd, const std::string& relative, int flags, mode_t mode, UniqueFd& out);
// One component at a time with O_NOFOLLOW; "." and ".." are refused.
int OpenBeneathByWalk(int dirFd, const std::string& relative, int flags, mode_t mode, UniqueFd& out);

// What DOS sees of a host directory: regular files and directories whose
// names are exact 8.3 names (any case), sorted by DOS name; of names that
// differ only in case, the first. Links and other entries are invisible.
// With taken, every host name there goes into it as well, visible or not.
int ListHostDirectory(int dirFd, std::vector<HostEntry>& out, std::set<std::string>* taken = nullptr);

// One entry by its exact host name: 0 or errno (ENOENT for a link or a
// name that is no DOS name).
int HostEntryOf(int dirFd, const std::string& hostName, HostEntry& out);

// The attribute byte of an entry: read-only from its mode bits (so that it
// holds for root too), hidden and system from kDosAttributeName.
std::uint8_t HostAttributes(int dirFd, const std::string& hostName, mode_t mode);

// Bytes of every regular file beneath dirFd, each rounded up to whole
// clusters.
std::uint64_t HostUsedBytes(int dirFd, std::uint64_t clusterBytes);
int HostFreeBytes(int fd, std::uint64_t& bytes);

// True when the exact host name is taken, by anything (a link included).
bool HostNameTaken(int dirFd, const std::string& hostName);
int HostMakeDirectory(int dirFd, const std::string& name);
int HostRemoveFile(int dirFd, const std::string& hostName);
// Creates a file that no DOS name can reach, for writing before a rename,
// with at most the permission bits of mode (the umask applies too).
int HostCreateTemporary(int dirFd, std::string& hostName, UniqueFd& out, std::uint32_t mode = 0644);
// True for a name HostCreateTemporary gives; *pid is the run that made it.
bool IsHostTemporaryName(std::string_view hostName, long* pid);
int HostRename(int dirFd, const std::string& from, const std::string& to);
int HostWriteAll(int fd, const void* data, std::size_t size);

}  // namespace kt::platform
