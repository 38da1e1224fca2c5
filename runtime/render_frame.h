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
