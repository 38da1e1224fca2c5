// The subtractive generator: known sequences, which seed bits count, the
// index wrap over long runs and staying inside the table.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/random.h"

namespace {

std::unique_ptr<FilterState> NewZeroState() { return std::unique_ptr<FilterState>(new FilterState()); }

// The indices as a frame sets them, then the seed.
void ResetAndSeed(FilterState* state, int32_t seed) {
    state->rngNext = 0;
    state->rngNextP = 31;
    SeedRandom(seed, state);
}

std::vector<int32_t> Draws(FilterState* state, int count) {
    std::vector<int32_t> draws;
    for (int i = 0; i < count; ++i) draws.push_back(DrawRandom(state));
    return draws;
}

TEST(RandomTest, KnownSequences) {
    const struct {
        int32_t seed;
        std::vector<int32_t> draws;
    } cases[] = {
        {0, {-451866614, 691697443, -934758294}},
        {1, {506750100, 587078208, 1114219187}},
    };
    auto state = NewZeroState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        ResetAndSeed(state.get(), c.seed);
        EXPECT_EQ(Draws(state.get(), 3), c.draws);
    }
}

TEST(RandomTest, OnlyTheLowFifteenSeedBitsCount) {
    // Negative seeds included: their low bits, not their value, pick the sequence.
    const struct { int32_t a, b; } same[] = {
        {0, 32768}, {1, 32769}, {1, -32767}, {32767, -1}, {12345, 12345 + 7 * 32768}, {0, INT32_MIN}};
    auto state = NewZeroState();
    for (auto pair : same) {
        SCOPED_TRACE(testing::Message() << pair.a << " vs " << pair.b);
        ResetAndSeed(state.get(), pair.a);
        std::vector<int32_t> expected = Draws(state.get(), 60);
        ResetAndSeed(state.get(), pair.b);
        EXPECT_EQ(Draws(state.get(), 60), expected);
    }
    ResetAndSeed(state.get(), 0);
    std::vector<int32_t> zero = Draws(state.get(), 3);
    ResetAndSeed(state.get(), 16384);   // the highest bit that still counts
    EXPECT_NE(Draws(state.get(), 3), zero);
}

// Each draw against a plain model of the rule: both indices step round
// 1..55, and the entry at the first becomes its difference with the entry
// at the second. 300 draws take both indices round the table several times.
TEST(RandomTest, LongRunsFollowTheRuleAcrossTheIndexWrap) {
    auto state = NewZeroState();
    ResetAndSeed(state.get(), 4711);
    std::array<uint32_t, 56> model;
    for (int i = 0; i < 56; ++i) model[i] = static_cast<uint32_t>(state->rngTable[i]);
    int next = 0, nextP = 31;
    for (int n = 1; n <= 300; ++n) {
        next = next % 55 + 1;
        nextP = nextP % 55 + 1;
        model[next] -= model[nextP];
        ASSERT_EQ(DrawRandom(state.get()), static_cast<int32_t>(model[next])) << "draw " << n;
        ASSERT_EQ(state->rngNext, next) << "draw " << n;
        ASSERT_EQ(state->rngNextP, nextP) << "draw " << n;
    }
}

// Seeding and drawing write rngTable[1..55] and the two indices, nothing
// else, and do not depend on what the table held before.
TEST(RandomTest, StaysInsideItsTableWhateverItHeld) {
    auto state = NewZeroState();
    std::memset(state.get(), 0xA5, sizeof(FilterState));
    auto before = NewZeroState();
    std::memcpy(before.get(), state.get(), sizeof(FilterState));

    ResetAndSeed(state.get(), 0);
    std::vector<int32_t> draws = Draws(state.get(), 120);
    EXPECT_EQ(std::vector<int32_t>(draws.begin(), draws.begin() + 3),
              (std::vector<int32_t>{-451866614, 691697443, -934758294}));

    const size_t entryOne = offsetof(FilterState, rngTable) + sizeof(int32_t);
    const struct { size_t begin, end; } untouched[] = {
        {0, offsetof(FilterState, rngNext)},
        {offsetof(FilterState, rngTable), entryOne},   // entry 0
        {offsetof(FilterState, mapTable), sizeof(FilterState)},
    };
    const auto* after = reinterpret_cast<const unsigned char*>(state.get());
    const auto* original = reinterpret_cast<const unsigned char*>(before.get());
    for (auto range : untouched)
        for (size_t i = range.begin; i < range.end; ++i) ASSERT_EQ(after[i], original[i]) << "byte " << i;
}

// The generator never leaves an index outside 1..55, but a damaged state
// must still not send a draw past the table.
TEST(RandomTest, AnIndexOutsideTheTableRestartsAtEntryOne) {
    auto state = NewZeroState();
    for (int16_t wild : {int16_t(56), int16_t(300), int16_t(-7), int16_t(INT16_MAX)}) {
        SCOPED_TRACE(wild);
        ResetAndSeed(state.get(), 9);
        state->rngNext = wild;
        state->rngNextP = wild;
        int32_t draw = DrawRandom(state.get());
        EXPECT_EQ(state->rngNext, 1);
        EXPECT_EQ(state->rngNextP, 1);
        EXPECT_EQ(draw, 0);   // entry 1 minus itself
    }
}

}  // namespace
