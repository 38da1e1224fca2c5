// The operations setup and execute hand over to the other stages. Each
// build fills in the ones it has; the entry point skips an empty slot.
// Tests replace entries to watch what the entry point calls.
#pragma once

#include <cstdint>

#include "entry/filter_state.h"
#include "entry/host_record.h"

struct FilterStages {
    // Compiles the four formulas of the settings into the state's buffers.
    void (*compileFormulaSet)(FilterState* state, const FilterSettings* settings);
    // Slider copies, map ramps, random seed and cleared cells for a frame.
    void (*prepareFrame)(HostFilterRecord* record, FilterState* state, const FilterSettings* settings);
    // Renders the frame; 1 when complete, 0 when user input abandoned it.
    int32_t (*renderFrame)(HostFilterRecord* record, FilterState* state, const FilterSettings* settings);
    // Modal dialogs; true when the dialog ended with OK.
    bool (*runFullSettingsDialog)(HostFilterRecord* record, FilterState* state);
    bool (*runSliderDialog)(HostFilterRecord* record, FilterState* state);
};

// The operations of this build.
extern FilterStages gFilterStages;
