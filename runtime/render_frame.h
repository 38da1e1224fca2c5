#pragma once

#include <cstdint>

#include "entry/filter_state.h"
#include "entry/host_record.h"

// Runs the compiled formulas over every pixel of the source pixel map and
// writes the clamped results to the destination. Fetches the source frame
// first when the record's time differs from the state's. Returns 1 when
// every row was done, 0 when a waiting key press or click abandoned the
// frame after a row.
int32_t RenderFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings);

// How many threads a frame may be rendered on: 1 (the default) renders on
// the calling thread alone. With more, a frame whose formulas cannot depend
// on the order pixels are computed in (no rnd, put or get in a formula that
// runs) is split into bands of rows across that many threads; the calling
// thread still polls for input between bands. Other frames render in order
// on the calling thread. Values below 1 count as 1.
void SetRenderThreads(int count);
int RenderThreads();
