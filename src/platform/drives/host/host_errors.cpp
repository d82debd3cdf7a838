// The one place where host errors (errno) become DOS error codes.
#include "platform/drives/host/host_errors.h"

#include <cerrno>

#include "platform/dos.h"
#include "platform/drives/volume.h"

namespace kt::platform {

int DosErrorFromErrno(int hostError) {
  switch (hostError) {
    case 0: return 0;
    case ENOENT: return dos_error::kNoMatch;
    // A link refused beneath a drive root, or a path through a file.
    case ENOTDIR:
    case ELOOP:
    case EXDEV:
    case ENAMETOOLONG: return dos_error::kPathNotFound;
    case EACCES:
    case EPERM:
    case EEXIST:
    case EISDIR:
    case ENOTEMPTY:
    case EBUSY:
    case ETXTBSY: return dos_error::kAccessDenied;
    case EROFS: return dos_error::kWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return dos_error::kMediaError;
    case ENOMEM: return dos_error::kOutOfMemory;
    default: return dos_error::kDeviceError;
  }
}

}  // namespace kt::platform
