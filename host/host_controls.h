// What a test host can ask of the stand-in host library beyond what the
// module uses: failing allocations on purpose and watching handle locks.
#pragma once

#include "host/quelinfo.h"

extern "C" {

// The next `count` calls of QuNewHandle fail (return null).
QU_API void HostFailNextAllocations(int32_t count);
// How often the handle is locked now (QuHLock calls less QuHUnlock calls).
QU_API int32_t HostLockCount(QuHandle handle);
// The size the handle was created with.
QU_API int32_t HostHandleSize(QuHandle handle);

}
