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

// Fills sequence[55 .. 55 + count) from the 55 entries before them:
// the draws that follow a generator whose entries are sequence[0..54].
void DrawOn(int32_t* sequence, int64_t count);

// Sets the state's generator, table and both indices, to where it stands
// after n draws from the frame's start, given its entries then: s[n..n+54].
void PlaceGenerator(const int32_t* entries, int64_t n, FilterState* state);

// The same from a buffer made by DrawAhead (0 <= n <= the draws it holds).
void PlaceGenerator(const std::vector<int32_t>& buffer, int64_t n, FilterState* state);

// Jumping ahead. The entries after n draws are linear in those at the
// frame's start: with z^n = c[0] + c[1] z + ... + c[54] z^54 modulo the
// generator's polynomial z^55 + z^31 - 1, s[n + m] = c[0] s[m] + ... +
// c[54] s[54 + m]. So any band of a frame can start its generator at its
// own first draw without making the draws before it.
struct DrawJump {
    uint32_t c[kDrawsAheadStart];
};

// The jump over n draws (n >= 0): about 2 log2(n) products of polynomials.
DrawJump JumpOver(int64_t n);
// The jump over a's draws and then b's.
DrawJump ChainJumps(const DrawJump& a, const DrawJump& b);

// A generator at the frame's start, ready to jump: its entries s[0..54]
// and the 54 draws after them, which a jump reads (and one 0 that rounds
// the count up to a whole number of vectors).
struct DrawStart {
    int32_t s[2 * kDrawsAheadStart];
};
// Needs GeneratorAtFrameStart(state).
void StartDraws(const FilterState& state, DrawStart* start);
// The entries s[n..n+54] after the jump's n draws.
void EntriesAfter(const DrawStart& start, const DrawJump& jump, int32_t entries[kDrawsAheadStart]);
