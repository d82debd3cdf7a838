// Image locks in the browser: the page's files live in this run's own
// memory, which no other program can open, so every lock is had at once
// and there is no other writer to look for.
#include "platform/drives/host/image_lock.h"

namespace kt::platform {

ImageLockResult LockImage(int, bool) { return ImageLockResult::kLocked; }

FileWriters FindOtherWriters(int) { return {}; }

}  // namespace kt::platform
