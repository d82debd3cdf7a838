// The one place where host errors (errno) become DOS error codes.
#pragma once

namespace kt::platform {

int DosErrorFromErrno(int hostError);

}  // namespace kt::platform
