// The host's formats: the record handed to xFilter and the qpix pixel map.
// Both are packed on byte boundaries as the host lays them out. Handles are
// pointers to pointers; in 32-bit builds every handle and pointer is 4 bytes
// and the offsets are the host's own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/quelinfo.h"

#pragma pack(push, 1)
struct QPix {
    int32_t bounds[4];   // left, top, right, bottom; right and bottom exclusive
    int32_t rowBytes;    // distance from one row's start to the next
    uint8_t unused[8];
    uint8_t* data;       // pixel (left, top); 4 bytes a pixel: B, G, R, A
};
#pragma pack(pop)

typedef QPix** QPixHandle;

// Makes the source map hold the source frame at `time`. The host's function;
// its result is not used.
typedef int32_t (*FetchFrameProc)(int32_t time, QPixHandle sourceHandle, QPix* source,
                                  uintptr_t fetchFrameData);

#pragma pack(push, 1)
struct HostFilterRecord {
    QuHandle stateHandle;       // null on an instance's first call
    QPixHandle sourceMap;
    QPixHandle destMap;
    int32_t time;               // frame position, from 0
    int32_t total;              // length of the filtered span
    uint8_t unused;
    uintptr_t fetchFrameData;   // passed back to fetchFrame unchanged
    FetchFrameProc fetchFrame;
};
#pragma pack(pop)

typedef HostFilterRecord** HostRecordHandle;

enum QPixBound { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };

constexpr size_t kHostPointerBytes = sizeof(void*);

static_assert(offsetof(QPix, rowBytes) == 16, "qpix layout");
static_assert(offsetof(QPix, data) == 28, "qpix layout");
static_assert(offsetof(HostFilterRecord, sourceMap) == kHostPointerBytes, "record layout");
static_assert(offsetof(HostFilterRecord, destMap) == 2 * kHostPointerBytes, "record layout");
static_assert(offsetof(HostFilterRecord, time) == 3 * kHostPointerBytes, "record layout");
static_assert(offsetof(HostFilterRecord, total) == 3 * kHostPointerBytes + 4, "record layout");
static_assert(offsetof(HostFilterRecord, fetchFrameData) == 3 * kHostPointerBytes + 9,
              "record layout");
static_assert(offsetof(HostFilterRecord, fetchFrame) == 4 * kHostPointerBytes + 9,
              "record layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(HostFilterRecord, fetchFrame) == 25, "host's 32-bit layout");
static_assert(sizeof(HostFilterRecord) == 29, "host's 32-bit layout");
static_assert(sizeof(QPix) == 32, "host's 32-bit layout");
#endif
