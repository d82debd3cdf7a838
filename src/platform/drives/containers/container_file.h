// Containers of files (ZIP, 7z, ISO 9660) read through libarchive, from a
// host file or from bytes in memory; nothing is ever written to the host.
// libarchive's errors become messages for the user here, once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct archive;

namespace kt::platform {

enum class ContainerFormat { kNone, kZip, kSevenZip, kIso9660 };

// Told by content: a ZIP's first local header (or the end record of an
// empty one), 7z's signature, ISO 9660's "CD001" in the first volume
// descriptor. A FAT floppy image starts with none of them.
ContainerFormat SniffContainer(const void* data, std::size_t size);
ContainerFormat ContainerFormatOf(const std::string& path);
// "ZIP", "7z", "ISO 9660".
const char* ContainerFormatName(ContainerFormat format);

// Where the container's bytes are: a host file, or memory the caller keeps.
struct ContainerSource {
  std::string path;
  const void* data = nullptr;
  std::size_t size = 0;
  ContainerFormat format = ContainerFormat::kNone;
};

struct ContainerMember {
  std::size_t index = 0;  // its place in the container's own order
  std::string path;       // '/' between components, none leading or trailing
  bool isDirectory = false;
  std::uint64_t size = 0;
  std::int64_t mtime = 0;  // seconds since the epoch
  std::uint32_t mode = 0;  // permission bits
};

// One pass over a container. Paths that leave the container ("..") or
// name nothing are passed over.
class ContainerReader {
 public:
  // Null with a message when the bytes are no container of the format.
  static std::unique_ptr<ContainerReader> Open(const ContainerSource& source, std::string& problem);
  ~ContainerReader();
  ContainerReader(const ContainerReader&) = delete;
  ContainerReader& operator=(const ContainerReader&) = delete;

  // The next member: false at the end, or with problem set when the
  // container is damaged or a member is encrypted (then Encrypted()).
  bool Next(ContainerMember& member, std::string& problem);
  // The stop was an encrypted member, not damage: the container is sound.
  bool Encrypted() const { return encrypted_; }
  // Up to size bytes of the current member's data: the count (0 at its
  // end), or -1 with problem set.
  long Read(void* data, std::size_t size, std::string& problem);
  // The whole of the current member, at most limit bytes.
  bool ReadAll(std::string& bytes, std::uint64_t limit, std::string& problem);
  bool ReadAll(std::vector<std::uint8_t>& bytes, std::uint64_t limit, std::string& problem);

 private:
  ContainerReader() = default;
  template <class Bytes>
  bool ReadInto(Bytes& bytes, std::uint64_t limit, std::string& problem);
  struct archive* archive_ = nullptr;
  std::size_t next_ = 0;
  std::uint64_t currentSize_ = 0;  // what the current member's header states
  bool encrypted_ = false;
};

// "a/b/c" as {"a", "b", "c"}.
std::vector<std::string> MemberPathComponents(const std::string& path);

// Every member in the container's order; encrypted, when given, tells an
// encrypted member from damage.
bool ListContainer(const ContainerSource& source, std::vector<ContainerMember>& members, std::string& problem,
                   bool* encrypted = nullptr);

}  // namespace kt::platform
