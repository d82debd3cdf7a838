// Tells the archive formats apart by content.
#include "platform/archives/archive_formats.h"

namespace kt::platform {

// ZIP first: its end record is found from the end, so an archive of another
// format stored inside a ZIP is still read as the ZIP it is.
std::unique_ptr<ArchiveFormatReader> OpenArchive(const ArchiveSource& source) {
  if (auto zip = OpenZipArchive(source)) return zip;
  if (auto lha = OpenLhaArchive(source)) return lha;
  return OpenArjArchive(source);
}

}  // namespace kt::platform
