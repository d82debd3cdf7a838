// Placeholder until the real one lands: knows nothing yet.
#include "platform/archives/archive_formats.h"

namespace kt::platform {

std::unique_ptr<ArchiveFormatReader> OpenArjArchive(const ArchiveSource&) { return nullptr; }

}  // namespace kt::platform
