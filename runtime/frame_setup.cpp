/*
 * Resets the per-frame state: sliders clamped into bytes, four 256-entry ramp maps built from
 * slider pairs, the generator restarted and reseeded, and the cells zeroed.
 */
#include "runtime/frame_setup.h"

#include <algorithm>

#include "runtime/random.h"

namespace {

constexpr int kLastIndex = 255;

// Writes `value` to entries from..to inclusive, clipped to the table.
void FillRange(uint8_t table[256], int from, int to, uint8_t value) {
    from = std::max(from, 0);
    to = std::min(to, kLastIndex);
    for (int i = from; i <= to; ++i) table[i] = value;
}

// offset is below span + 1, so the step stays under 256 and fits a byte.
uint8_t RampStep(int offset, int span) {
    return static_cast<uint8_t>(256 * offset / (span + 1));
}

void BuildRisingRamp(int low, int high, uint8_t table[256]) {
    FillRange(table, 0, low, 0);
    FillRange(table, high, kLastIndex, 255);
    // Stops before high and before entry 256. With low 10 and high 20, entry 11 gets 256*1/11 =
    // 23, entry 19 gets 2304/11 = 209, and entry 20 keeps the 255 filled above.
    for (int i = low + 1; i < std::min(high, kLastIndex + 1); ++i) table[i] = RampStep(i - low, high - low);
}

void BuildFallingRamp(int low, int high, uint8_t table[256]) {
    FillRange(table, 0, low, 255);
    FillRange(table, high, kLastIndex, 0);
    for (int i = low + 1; i < std::min(high, kLastIndex + 1); ++i)
        table[i] = static_cast<uint8_t>(255 - RampStep(i - low, high - low));
}

int32_t ClampToByte(int32_t value) { return std::min(std::max(value, 0), 255); }

}  // namespace

void BuildMapRamp(uint16_t first, uint16_t second, uint8_t table[256]) {
    if (second >= first)
        BuildRisingRamp(first, second, table);
    else
        BuildFallingRamp(second, first, table);
}

void PrepareFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings) {
    for (int j = 0; j < kSliderCount; ++j) state->sliderValue[j] = ClampToByte(settings->sliderValue[j]);
    for (int k = 0; k < kMapCount; ++k) {
        // Odd slider 2k+1 is the first bound, so map k rises when slider 2k is at or above it.
        BuildMapRamp(static_cast<uint16_t>(state->sliderValue[2 * k + 1]),
                     static_cast<uint16_t>(state->sliderValue[2 * k]), state->mapTable[k]);
    }
    // The generator's indices restart from fixed values before seeding, whatever the previous
    // frame left them at.
    state->rngNext = kFrameStartNext;
    state->rngNextP = kFrameStartNextP;
    SeedRandom(record->time, state);
    for (int c = 0; c < kCellCount; ++c) state->cells[c] = 0;
}
