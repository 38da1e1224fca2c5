// The formulas' random numbers: a subtractive generator whose whole state
// (two indices and a 55-entry table) lives in the filter state, so every
// frame can restart it from the frame's time.
#pragma once

#include <cstdint>

#include "entry/filter_state.h"

// Fills entries 1..55 of the state's table from the low 15 bits of `seed`.
// Leaves the two indices alone: the caller sets them (0 and 31) first.
void SeedRandom(int32_t seed, FilterState* state);
// Advances both indices and returns the next draw, any 32-bit value.
int32_t DrawRandom(FilterState* state);
