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

// The stand-in's input queue, for builds without a window system: a key
// press or click that becomes visible after `pollsBefore` more looks (0: at
// once) and stays until cleared, as a message left in a queue does.
QU_API void HostQueueUserInput(int32_t pollsBefore);
QU_API void HostClearUserInput(void);
// Looks at the queue; counts as one look.
QU_API int32_t HostUserInputWaiting(void);
// How often the queue was looked at since the last HostClearUserInput.
QU_API int32_t HostUserInputPolls(void);

}
