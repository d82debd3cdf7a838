// Writing hostile archives with libarchive.
#include "faults/hostile_zip.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "support/test_support.h"

namespace kt::test {

namespace {

std::string Stub() {
  std::string stub(512, '\0');
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[4] = 1;  // one page
  stub[8] = 4;  // header paragraphs
  return stub;
}

mode_t TypeOf(HostileMember::Kind kind) {
  switch (kind) {
    case HostileMember::Kind::File: return AE_IFREG;
    case HostileMember::Kind::Directory: return AE_IFDIR;
    case HostileMember::Kind::Symlink: return AE_IFLNK;
  }
  return AE_IFREG;
}

}  // namespace

void WriteHostileZip(const std::filesystem::path& exe, const std::vector<HostileMember>& members) {
  std::vector<char> buffer(64 << 20);
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("archive_write_open_memory");
  for (const HostileMember& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, TypeOf(member.kind));
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_mtime(entry, 700000000, 0);
    bool withData = member.kind == HostileMember::Kind::File;
    if (member.kind == HostileMember::Kind::Symlink) archive_entry_set_symlink(entry, member.content.c_str());
    archive_entry_set_size(entry, withData ? static_cast<la_int64_t>(member.content.size()) : 0);
    if (archive_write_header(a, entry) != ARCHIVE_OK)
      throw std::runtime_error("archive_write_header " + member.name + ": " +
                               (archive_error_string(a) ? archive_error_string(a) : "refused"));
    if (withData && !member.content.empty() &&
        archive_write_data(a, member.content.data(), member.content.size()) < 0)
      throw std::runtime_error("archive_write_data " + member.name);
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  WriteFile(exe, Stub() + std::string(buffer.data(), used));
  // As a self-extracting archive has them: offsets counted from the stub.
  if (std::system(("zip -q -A '" + exe.string() + "'").c_str()) != 0)
    throw std::runtime_error("zip -A " + exe.string());
}

}  // namespace kt::test
