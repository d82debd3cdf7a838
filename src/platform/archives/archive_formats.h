// The archive formats, one reader each, and the one entry point that tells
// them apart by content: a plain archive, or a self-extracting one (an MZ
// program with the archive after its image, or a .COM image holding one),
// whatever the file's name.
#pragma once

#include <memory>

#include "platform/archives/archive_format.h"

namespace kt::platform {

// Each: nullptr when source holds no archive of that format.
std::unique_ptr<ArchiveFormatReader> OpenZipArchive(const ArchiveSource& source);
std::unique_ptr<ArchiveFormatReader> OpenLhaArchive(const ArchiveSource& source);
std::unique_ptr<ArchiveFormatReader> OpenArjArchive(const ArchiveSource& source);

// The first format that recognises source; nullptr when none does.
std::unique_ptr<ArchiveFormatReader> OpenArchive(const ArchiveSource& source);

}  // namespace kt::platform
