// The formulas' random numbers: a subtractive generator whose whole state
// (two indices and a 55-entry table) lives in the filter state, so every
// frame can restart it from the frame's time.
#pragma once

#include <cstdint>
#include <vector>

#include "entry/filter_state.h"

// The indices every frame starts the generator at.
constexpr int16_t kFrameStartNext = 0;
constexpr int16_t kFrameStartNextP = 31;

// Fills entries 1..55 of the state's table from the low 15 bits of `seed`.
// Leaves the two indices alone: the caller sets them (0 and 31) first.
void SeedRandom(int32_t seed, FilterState* state);
// Advances both indices and returns the next draw, any 32-bit value.
int32_t DrawRandom(FilterState* state);

// Draws made ahead. From the frame's start indices every draw is a fixed
// function of the ones before it: with s[0..54] the table's entries 1..55,
// draw n (from 0) is s[55 + n] = s[n] - s[n + 31], wrapping. A buffer holds
// that whole sequence, the 55 entries first.
constexpr int kDrawsAheadStart = kRandomTableSize - 1;   // 55: where draw 0 lies in a buffer

// Whether the state's generator stands at the frame's start indices, the
// only place DrawAhead can start from.
bool GeneratorAtFrameStart(const FilterState& state);

// Replaces `buffer` with the table's entries 1..55 and then the next `count`
// draws of the state's generator, exactly those DrawRandom would return one
// by one; the state does not change. Needs GeneratorAtFrameStart(state).
void DrawAhead(const FilterState& state, int64_t count, std::vector<int32_t>* buffer);

// Sets the state's generator, table and both indices, to where it stands
// after the first n draws of `buffer` (0 <= n <= the draws it holds), as if
// it had started from the buffer's table at the frame's start indices and
// drawn n times.
void PlaceGenerator(const std::vector<int32_t>& buffer, int64_t n, FilterState* state);
