// The host's support library as the module sees it. The host gives some of
// these operations their names (QuNewHandle, QuHLock, qpixToScreen, ...);
// the rest are named here. Native builds link the in-process implementation
// of this directory; the Windows module imports the same names from the
// stand-in host library.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(QUELINFO_BUILDING)
#define QU_API __declspec(dllexport)
#elif defined(_WIN32)
#define QU_API __declspec(dllimport)
#else
#define QU_API
#endif

// A handle is a pointer to a pointer to the block; the block does not move
// while the module uses it within one call.
typedef void** QuHandle;

extern "C" {

// A handle to `size` writable bytes, or null when they cannot be had.
QU_API QuHandle QuNewHandle(int32_t size);
QU_API void QuDisposeHandle(QuHandle handle);
QU_API void QuHLock(QuHandle handle);
QU_API void QuHUnlock(QuHandle handle);

}
