// Self-extracting ZIP archives written with libarchive.
#include "sfx_zip.h"

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <memory>

namespace kt::tools {
namespace {

// Builds a ZIP in memory and joins it to the end of a program stub. WriteZip has libarchive send
// its output through Append into one string, and Check turns failing statuses into ZipError.
// SelfExtracting takes that finished string, finds the central directory through the end record,
// and adds the stub's length to the stored offsets with the little-endian helpers.
la_ssize_t Append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// Warnings pass, since ARCHIVE_WARN itself is not below the limit; only ARCHIVE_FAILED and worse
// throw.
void Check(struct archive* a, int status) {
  if (status < ARCHIVE_WARN)
    throw ZipError(archive_error_string(a) ? archive_error_string(a) : "libarchive failed");
}

std::uint32_t Get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts from the highest byte, so 10 02 00 00 gives 0x210. The unsigned char cast keeps bytes
  // from 0x80 up from sign-extending.
  for (int k = 3; k >= 0; --k) value = (value << 8) | static_cast<unsigned char>(bytes[at + k]);
  return value;
}

std::uint16_t Get16(const std::string& bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    (static_cast<unsigned char>(bytes[at + 1]) << 8));
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (8 * k)) & 0xFF);
}

}  // namespace

std::string WriteZip(const std::vector<Member>& members) {
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(), archive_write_free);
  std::string zip;
  Check(a.get(), archive_write_set_format_zip(a.get()));
  // No ZIP64 records, which readers of the DOS years do not know.
  Check(a.get(), archive_write_set_format_option(a.get(), "zip", "zip64", nullptr));
  // Unblocked, so that nothing pads the file after its end record.
  Check(a.get(), archive_write_set_bytes_per_block(a.get(), 0));
  Check(a.get(), archive_write_open(a.get(), &zip, nullptr, Append, nullptr));
  for (const Member& member : members) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                               archive_entry_free);
    // A trailing slash alone makes a directory, whose content is then ignored.
    bool directory = !member.name.empty() && member.name.back() == '/';
    archive_entry_set_pathname(entry.get(), member.name.c_str());
    archive_entry_set_filetype(entry.get(), directory ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), directory ? 0755 : 0644);
    archive_entry_set_size(entry.get(), directory ? 0 : static_cast<la_int64_t>(member.content.size()));
    archive_entry_set_mtime(entry.get(), kSetTime, 0);
    Check(a.get(), archive_write_header(a.get(), entry.get()));
    if (!directory && !member.content.empty() &&
        archive_write_data(a.get(), member.content.data(), member.content.size()) < 0) {
      // The write returns a byte count or a negative code, so a fixed fatal status forces the
      // throw with libarchive's message.
      Check(a.get(), ARCHIVE_FATAL);
    }
  }
  // Closing writes the central directory and end record, so zip is complete only after this.
  Check(a.get(), archive_write_close(a.get()));
  return zip;
}

std::string SelfExtracting(const std::string& stub, const std::string& zip) {
  constexpr std::size_t kEndRecord = 22;  // written without a comment
  // Without a comment the end record is exactly the last 22 bytes, so no backward search is
  // needed.
  if (zip.size() < kEndRecord || zip.compare(zip.size() - kEndRecord, 4, "PK\x05\x06") != 0) {
    throw ZipError("no end record where one was expected");
  }
  std::string moved = zip;
  const std::size_t end = zip.size() - kEndRecord;
  const auto shift = static_cast<std::uint32_t>(stub.size());
  std::uint32_t directory = Get32(zip, end + 16);
  std::uint16_t count = Get16(zip, end + 10);
  // With a 1000-byte stub, a directory at 500 is recorded at 1500.
  Put32(moved, end + 16, directory + shift);
  // The walk reads the unmoved zip, so its positions need no shift; only moved is changed.
  std::size_t at = directory;
  for (std::uint16_t k = 0; k < count; ++k) {
    if (at + 46 > end || zip.compare(at, 4, "PK\x01\x02") != 0)
      throw ZipError("central directory unreadable");
    Put32(moved, at + 42, Get32(zip, at + 42) + shift);  // the member's local header
    // The fixed 46 bytes are followed by name, extra field and comment: lengths 8, 24 and 0
    // advance by 78.
    at += 46u + Get16(zip, at + 28) + Get16(zip, at + 30) + Get16(zip, at + 32);
  }
  return stub + moved;
}

}  // namespace kt::tools
