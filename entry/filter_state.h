// FilterState: what one filter instance keeps between xFilter calls, in one
// zero-filled host handle of 34346 bytes. Compiled formulas get a pointer to
// it and read the position, bounds, channel, slider and time fields through
// one-byte displacements, which is why those fields come first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "entry/settings_record.h"

constexpr int kCodeBytes = 2048;          // one formula's code buffer
constexpr int kCellCount = 256;
constexpr int kRandomTableSize = 56;      // entries 1..55 used
constexpr int kTableSize = 1024;          // one full turn in angle units
constexpr int32_t kFilterStateSize = 34346;
constexpr int32_t kSettingsOffset = 26046;

// Bytes from the start of the record to the end of the code buffers. Five
// pointers stand among the fields; they are 4 bytes in the 32-bit builds
// and 8 in 64-bit ones, which only moves the fields after them: the gap
// before `settings` absorbs the difference.
constexpr size_t kStateFieldsEnd = 8508 + 5 * sizeof(void*) + 12 + 48 + 4 * kCodeBytes;

#pragma pack(push, 1)
struct FilterState {
    int32_t x;              // column of the pixel being computed
    int32_t xMin;
    int32_t xMax;           // exclusive
    int32_t row;            // row counted from the first row in memory
    int32_t yMin;
    int32_t yMax;           // exclusive
    int32_t channel;        // byte index being computed, 0 blue .. 3 alpha
    int32_t channelFirst;   // 0
    int32_t channelEnd;     // 4, also the pixel size
    int32_t sliderValue[kSliderCount];
    int32_t frameTime;
    int32_t timeMin;
    int32_t timeMax;
    int16_t rngNext;
    int16_t rngNextP;
    int32_t rngTable[kRandomTableSize];
    uint8_t mapTable[kMapCount][256];
    int16_t sineTable[kTableSize];      // 16384 * cos(2 pi i / 1024)
    uint16_t arctanTable[kTableSize];   // 65536 * atan((i + 1) / 1024)
    uint16_t vectorTable[kTableSize];   // hypotenuse excess, see lookup tables
    int32_t cells[kCellCount];
    int32_t srcRowBytes;
    int32_t dstRowBytes;
    uint8_t* srcBase;
    uint8_t* srcRow;
    uint8_t* dstRow;
    uint8_t* srcPixel;
    uint8_t* dstPixel;
    int32_t recompileNeeded;
    int16_t previewDirty;
    int16_t animating;
    int32_t animationStep;
    int32_t compileFailed[kFormulaCount];
    int32_t errorStart[kFormulaCount];
    int32_t errorEnd[kFormulaCount];
    uint8_t code[kFormulaCount][kCodeBytes];
    uint8_t unused[kSettingsOffset - kStateFieldsEnd];   // stays zero
    FilterSettings settings;
};
#pragma pack(pop)

static_assert(sizeof(FilterState) == kFilterStateSize, "state size");
static_assert(offsetof(FilterState, settings) == kSettingsOffset, "settings offset");
static_assert(offsetof(FilterState, code) + sizeof(FilterState::code) == kStateFieldsEnd,
              "state layout");
// Fields the formula templates address directly.
static_assert(offsetof(FilterState, xMin) == 4, "state layout");
static_assert(offsetof(FilterState, row) == 12, "state layout");
static_assert(offsetof(FilterState, channel) == 24, "state layout");
static_assert(offsetof(FilterState, channelEnd) == 32, "state layout");
static_assert(offsetof(FilterState, sliderValue) == 36, "state layout");
static_assert(offsetof(FilterState, frameTime) == 68, "state layout");
static_assert(offsetof(FilterState, timeMax) == 76, "state layout");
static_assert(offsetof(FilterState, rngNext) == 80, "state layout");
static_assert(offsetof(FilterState, rngNextP) == 82, "state layout");
static_assert(offsetof(FilterState, rngTable) == 84, "state layout");
static_assert(offsetof(FilterState, mapTable) == 308, "state layout");
static_assert(offsetof(FilterState, sineTable) == 1332, "state layout");
static_assert(offsetof(FilterState, arctanTable) == 3380, "state layout");
static_assert(offsetof(FilterState, vectorTable) == 5428, "state layout");
static_assert(offsetof(FilterState, cells) == 7476, "state layout");
static_assert(offsetof(FilterState, srcRowBytes) == 8500, "state layout");
static_assert(offsetof(FilterState, srcBase) == 8508, "state layout");
static_assert(offsetof(FilterState, srcPixel) == 8508 + 3 * sizeof(void*), "state layout");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(FilterState, srcPixel) == 8520, "32-bit layout");
static_assert(offsetof(FilterState, recompileNeeded) == 8528, "32-bit layout");
static_assert(offsetof(FilterState, compileFailed) == 8540, "32-bit layout");
static_assert(offsetof(FilterState, code) == 8588, "32-bit layout");
#endif
