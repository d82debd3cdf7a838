// Containers read through libarchive; see container_file.h.
#include "platform/drives/containers/container_file.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kt::platform {
namespace {

constexpr std::size_t kIsoDescriptor = 32769;  // "CD001" of the first volume descriptor
constexpr std::size_t kSniffBytes = kIsoDescriptor + 5;

// libarchive ends some of its messages with a newline; they go inside a
// sentence of ours.
std::string LibraryProblem(struct archive* archive) {
  const char* text = archive ? archive_error_string(archive) : nullptr;
  std::string problem = text ? text : "";
  while (!problem.empty() && std::isspace(static_cast<unsigned char>(problem.back()))) problem.pop_back();
  return problem.empty() ? "unreadable" : problem;
}

// "a/./b/" as "a/b"; empty when a component is ".." or nothing is left.
std::string CleanPath(const char* raw) {
  std::string clean, part;
  auto flush = [&]() {
    if (part.empty() || part == ".") return true;
    if (part == "..") return false;
    clean += (clean.empty() ? "" : "/") + part;
    return true;
  };
  for (const char* c = raw; *c; ++c) {
    if (*c == '/' || *c == '\\') {
      if (!flush()) return "";
      part.clear();
    } else {
      part += *c;
    }
  }
  if (!flush()) return "";
  return clean;
}

}  // namespace

ContainerFormat SniffContainer(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  auto starts = [&](std::size_t at, const char* magic, std::size_t length) {
    return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
  };
  if (starts(0, "PK\x03\x04", 4) || starts(0, "PK\x05\x06", 4)) return ContainerFormat::kZip;
  if (starts(0, "7z\xBC\xAF\x27\x1C", 6)) return ContainerFormat::kSevenZip;
  if (starts(kIsoDescriptor, "CD001", 5)) return ContainerFormat::kIso9660;
  return ContainerFormat::kNone;
}

ContainerFormat ContainerFormatOf(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return ContainerFormat::kNone;
  std::string head(kSniffBytes, '\0');
  ssize_t got = pread(fd, head.data(), head.size(), 0);
  close(fd);
  return got > 0 ? SniffContainer(head.data(), static_cast<std::size_t>(got)) : ContainerFormat::kNone;
}

const char* ContainerFormatName(ContainerFormat format) {
  switch (format) {
    case ContainerFormat::kZip: return "ZIP";
    case ContainerFormat::kSevenZip: return "7z";
    case ContainerFormat::kIso9660: return "ISO 9660";
    case ContainerFormat::kNone: break;
  }
  return "no container";
}

std::unique_ptr<ContainerReader> ContainerReader::Open(const ContainerSource& source, std::string& problem) {
  std::unique_ptr<ContainerReader> reader(new ContainerReader);
  reader->archive_ = archive_read_new();
  struct archive* a = reader->archive_;
  if (!a) {
    problem = "out of memory";
    return nullptr;
  }
  // Only the one format its content showed: never a bid by another reader.
  int status = ARCHIVE_FATAL;
  switch (source.format) {
    case ContainerFormat::kZip: status = archive_read_support_format_zip(a); break;
    case ContainerFormat::kSevenZip: status = archive_read_support_format_7zip(a); break;
    case ContainerFormat::kIso9660: status = archive_read_support_format_iso9660(a); break;
    case ContainerFormat::kNone: problem = "not a ZIP, 7z or ISO 9660 container"; return nullptr;
  }
  if (status != ARCHIVE_OK) {
    problem = LibraryProblem(a);
    return nullptr;
  }
  status = source.data ? archive_read_open_memory(a, source.data, source.size)
                       : archive_read_open_filename(a, source.path.c_str(), 64 * 1024);
  if (status != ARCHIVE_OK) {
    problem = LibraryProblem(a);
    return nullptr;
  }
  return reader;
}

ContainerReader::~ContainerReader() {
  if (archive_) archive_read_free(archive_);
}

bool ContainerReader::Next(ContainerMember& member, std::string& problem) {
  for (;;) {
    struct archive_entry* entry = nullptr;
    int status = archive_read_next_header(archive_, &entry);
    if (status == ARCHIVE_EOF) return false;
    if (status < ARCHIVE_WARN) {
      // A 7z with encrypted headers hides even its names: it is sound, and
      // only its password opens it.
      encrypted_ = archive_read_has_encrypted_entries(archive_) > 0;
      problem = encrypted_ ? "its member names are encrypted; unpack it with its password first"
                           : LibraryProblem(archive_);
      return false;
    }
    std::size_t index = next_++;
    if (archive_entry_is_encrypted(entry)) {
      const char* name = archive_entry_pathname(entry);
      problem =
          "member " + std::string(name ? name : "?") + " is encrypted; unpack it with its password first";
      encrypted_ = true;
      return false;
    }
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name) name = archive_entry_pathname(entry);
    std::string path = name ? CleanPath(name) : "";
    auto type = archive_entry_filetype(entry);
    if (path.empty() || (type != AE_IFREG && type != AE_IFDIR)) continue;
    member.index = index;
    member.path = path;
    member.isDirectory = type == AE_IFDIR;
    member.size = member.isDirectory || archive_entry_size(entry) < 0
                      ? 0
                      : static_cast<std::uint64_t>(archive_entry_size(entry));
    member.mtime = archive_entry_mtime_is_set(entry) ? archive_entry_mtime(entry) : 0;
    member.mode = static_cast<std::uint32_t>(archive_entry_perm(entry)) & 0777;
    currentSize_ = member.size;
    return true;
  }
}

long ContainerReader::Read(void* data, std::size_t size, std::string& problem) {
  la_ssize_t got = archive_read_data(archive_, data, size);
  if (got < 0) {
    problem = LibraryProblem(archive_);
    return -1;
  }
  return static_cast<long>(got);
}

template <class Bytes>
bool ContainerReader::ReadInto(Bytes& bytes, std::uint64_t limit, std::string& problem) {
  // Read straight into the buffer, sized from what the header states: one
  // allocation, one copy, for an honest header. A header is believed only
  // up to a few megabytes, so that a small container cannot claim much.
  constexpr std::uint64_t kBelieved = 8 * 1024 * 1024;
  std::size_t filled = 0;
  bytes.assign(static_cast<std::size_t>(std::min({currentSize_, limit, kBelieved})) + 1, 0);
  for (;;) {
    if (filled == bytes.size()) {
      if (bytes.size() > limit) {
        problem = "it holds more than " + std::to_string(limit) + " bytes";
        return false;
      }
      bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(limit + 1, bytes.size() * 2 + 65536)));
    }
    long got = Read(bytes.data() + filled, bytes.size() - filled, problem);
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > limit) {
    problem = "it holds more than " + std::to_string(limit) + " bytes";
    return false;
  }
  bytes.resize(filled);
  if (bytes.capacity() > filled + filled / 4 + 4096) bytes.shrink_to_fit();
  return true;
}

bool ContainerReader::ReadAll(std::string& bytes, std::uint64_t limit, std::string& problem) {
  return ReadInto(bytes, limit, problem);
}

bool ContainerReader::ReadAll(std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string& problem) {
  return ReadInto(bytes, limit, problem);
}

std::vector<std::string> MemberPathComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

bool ListContainer(const ContainerSource& source, std::vector<ContainerMember>& members, std::string& problem,
                   bool* encrypted) {
  members.clear();
  problem.clear();
  auto reader = ContainerReader::Open(source, problem);
  if (!reader) return false;
  ContainerMember member;
  while (reader->Next(member, problem)) members.push_back(member);
  if (encrypted) *encrypted = reader->Encrypted();
  return problem.empty();
}

}  // namespace kt::platform
