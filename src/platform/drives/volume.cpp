// The file system interface of one medium; see volume.h.
#include "platform/drives/volume.h"
