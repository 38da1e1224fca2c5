#include "runtime/render_frame.h"

#include "runtime/formula_runner.h"
#include "runtime/user_input.h"

namespace {

int gRenderThreads = 1;

uint8_t Clamp(int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

int32_t Width(const QPix& map) { return map.bounds[kRight] - map.bounds[kLeft]; }
int32_t Height(const QPix& map) { return map.bounds[kBottom] - map.bounds[kTop]; }

// The frame fields the formulas read, from the source map and the record.
void SetFrameFields(const HostFilterRecord* record, const QPix& source, const QPix& destination,
                    FilterState* state) {
    state->xMin = source.bounds[kLeft];
    state->yMin = source.bounds[kTop];
    state->xMax = source.bounds[kRight];
    state->yMax = source.bounds[kBottom];
    state->channelFirst = 0;
    state->channelEnd = 4;
    state->timeMin = 0;
    state->frameTime = record->time;
    state->timeMax = record->total;
    state->srcRowBytes = source.rowBytes;
    state->srcBase = source.data;
    state->srcRow = source.data;
    state->dstRowBytes = destination.rowBytes;
    state->dstRow = destination.data;
}

// One pixel: each channel's formula in turn, each result stored before the
// next formula runs, since formulas may read what earlier ones left (cells,
// the random generator). In single-formula mode formula 3 runs once, as
// the blue channel, and its value goes to all four bytes.
void RenderPixel(const PreparedFormula* formulas, bool singleFormula, FilterState* state) {
    if (singleFormula) {
        state->channel = state->channelFirst;
        uint8_t value = Clamp(RunFormula(formulas[3], state));
        for (state->channel = state->channelFirst; state->channel < state->channelEnd; ++state->channel)
            state->dstPixel[state->channel] = value;
        return;
    }
    for (state->channel = state->channelFirst; state->channel < state->channelEnd; ++state->channel)
        state->dstPixel[state->channel] = Clamp(RunFormula(formulas[state->channel], state));
}

}  // namespace

int32_t RenderFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings) {
    QPix* destination = *record->destMap;
    QPix* source = *record->sourceMap;
    if (state->frameTime != record->time && record->fetchFrame)
        record->fetchFrame(record->time, record->sourceMap, source, record->fetchFrameData);
    SetFrameFields(record, *source, *destination, state);

    // A smaller destination is written over the area both maps share.
    int32_t rowEnd = state->yMin + (Height(*destination) < Height(*source) ? Height(*destination) : Height(*source));
    int32_t columnEnd = state->xMin + (Width(*destination) < Width(*source) ? Width(*destination) : Width(*source));
    const PreparedFormula* formulas = PreparedFormulas(state);
    bool singleFormula = settings->singleFormula != 0;

    for (state->row = state->yMin; state->row < rowEnd; ++state->row) {
        state->srcPixel = state->srcRow;
        state->dstPixel = state->dstRow;
        for (state->x = state->xMin; state->x < columnEnd; ++state->x) {
            RenderPixel(formulas, singleFormula, state);
            state->srcPixel += 4;
            state->dstPixel += 4;
        }
        state->dstRow += state->dstRowBytes;
        state->srcRow += state->srcRowBytes;
        if (UserInputWaiting()) return 0;
    }
    return 1;
}

void SetRenderThreads(int count) { gRenderThreads = count < 1 ? 1 : count; }

int RenderThreads() { return gRenderThreads; }
