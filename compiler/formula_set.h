#pragma once

#include "entry/filter_state.h"

// Compiles the four formulas of the settings into the state's code buffers,
// recording per formula whether it failed and its error span. Then clears
// recompileNeeded and marks the preview dirty.
void CompileFormulaSet(FilterState* state, const FilterSettings* settings);
