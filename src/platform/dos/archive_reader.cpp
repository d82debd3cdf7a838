// Opens a host file as a ZIP or LHA archive through libarchive.
#include "platform/dos/archive_reader.h"

#include <archive.h>

#include <cstring>
#include <optional>
#include <vector>

namespace kt::platform {
namespace {

constexpr std::size_t kBlockSize = 64 * 1024;
// How far past a stub a ZIP's first member is looked for.
constexpr std::size_t kStubSearchLimit = 64 * 1024;

// Where a ZIP's first local header starts in a plain ZIP or after an MZ stub,
// judged by a plausible header rather than the signature alone.
std::optional<long> FirstLocalHeader(std::FILE* file) {
  std::vector<unsigned char> head(kStubSearchLimit);
  std::size_t size = std::fread(head.data(), 1, head.size(), file);
  if (size < 30) return std::nullopt;
  bool stub = head[0] == 'M' && head[1] == 'Z';
  for (std::size_t at = 0; at + 30 <= size; ++at) {
    if (!stub && at > 0) break;
    if (std::memcmp(&head[at], "PK\x03\x04", 4) != 0) continue;
    unsigned method = head[at + 8] | (head[at + 9] << 8);
    unsigned nameLength = head[at + 26] | (head[at + 27] << 8);
    if (method <= 99 && nameLength > 0) return static_cast<long>(at);
  }
  return std::nullopt;
}

}  // namespace

void ArchiveReader::Free::operator()(struct archive* a) const { archive_read_free(a); }

ArchiveReader::~ArchiveReader() = default;

ArchiveReader ArchiveReader::Open(const std::string& hostPath) {
  ArchiveReader reader;
  // The seekable ZIP reader finds an archive behind a stub only when it can
  // seek, which opening by path gives it.
  reader.archive_.reset(archive_read_new());
  archive_read_support_format_zip_seekable(reader.archive_.get());
  archive_read_support_format_lha(reader.archive_.get());
  if (archive_read_open_filename(reader.archive_.get(), hostPath.c_str(), kBlockSize) == ARCHIVE_OK) {
    return reader;
  }

  // No end directory: a truncated ZIP is still read member by member.
  reader.archive_.reset();
  reader.file_.reset(std::fopen(hostPath.c_str(), "rb"));
  if (!reader.file_) return reader;
  auto start = FirstLocalHeader(reader.file_.get());
  if (!start || std::fseek(reader.file_.get(), *start, SEEK_SET) != 0) {
    reader.file_.reset();
    return reader;
  }
  reader.archive_.reset(archive_read_new());
  archive_read_support_format_zip_streamable(reader.archive_.get());
  if (archive_read_open_FILE(reader.archive_.get(), reader.file_.get()) != ARCHIVE_OK) {
    reader.archive_.reset();
    reader.file_.reset();
    return reader;
  }
  reader.endIsMissing_ = true;
  return reader;
}

}  // namespace kt::platform
