#include "runtime/random.h"

namespace {

constexpr int kLastEntry = kRandomTableSize - 1;   // 55
constexpr uint32_t kSeedBase = 161803398u;
constexpr int32_t kSeedMask = 32767;

// The generator's arithmetic wraps modulo 2^32; doing it unsigned keeps the
// wrap defined.
int32_t WrappingDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Wraps from 55 back to 1. An index the generator itself never produces
// (below 0, above 55) also restarts at 1 rather than reaching past the table.
int16_t NextIndex(int16_t index) {
    int next = index + 1;
    return static_cast<int16_t>(next < 1 || next >= kRandomTableSize ? 1 : next);
}

// Spreads the seed over the table in the order 21, 42, 8, ... so that
// neighbouring entries are far apart in the sequence.
void ScatterSeed(int32_t mj, FilterState* state) {
    state->rngTable[kLastEntry] = mj;
    int32_t mk = 1;
    for (int i = 1; i < kLastEntry; ++i) {
        int ii = (21 * i) % kLastEntry;
        state->rngTable[ii] = mk;
        mk = WrappingDifference(mj, mk);
        mj = state->rngTable[ii];
    }
}

// Four passes mix every entry with the one 31 places further round.
void WarmUpTable(FilterState* state) {
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 1; i <= kLastEntry; ++i) {
            int other = 1 + (i + 30) % kLastEntry;
            state->rngTable[i] = WrappingDifference(state->rngTable[i], state->rngTable[other]);
        }
    }
}

}  // namespace

void SeedRandom(int32_t seed, FilterState* state) {
    int32_t mj = WrappingDifference(static_cast<int32_t>(kSeedBase), seed & kSeedMask);
    ScatterSeed(mj, state);
    WarmUpTable(state);
}

int32_t DrawRandom(FilterState* state) {
    state->rngNext = NextIndex(state->rngNext);
    state->rngNextP = NextIndex(state->rngNextP);
    int32_t value = WrappingDifference(state->rngTable[state->rngNext], state->rngTable[state->rngNextP]);
    state->rngTable[state->rngNext] = value;
    return value;
}
