// The subtractive generator: known sequences, which seed bits count, the
// index wrap over long runs and staying inside the table; draws made ahead
// and a generator placed after some of them.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "runtime/random.h"
#include "tests/runtime/generator_state.h"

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

const int32_t kSeeds[] = {0, 1, 4711, 32767};
// Around the lags (24, 31, 55), the block size (24) and the index wrap.
const int64_t kCounts[] = {0, 1, 2, 23, 24, 25, 30, 31, 32, 47, 48, 49, 54, 55, 56, 57, 79, 110, 111, 1000, 100003};

TEST(RandomTest, DrawsMadeAheadAreTheDrawsOneByOne) {
    for (int32_t seed : kSeeds)
        for (int64_t count : kCounts) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << count << " draws");
            auto state = NewZeroState();
            ResetAndSeed(state.get(), seed);
            ASSERT_TRUE(GeneratorAtFrameStart(*state));
            auto before = NewZeroState();
            std::memcpy(before.get(), state.get(), sizeof(FilterState));

            std::vector<int32_t> buffer(7, 99);   // replaced, whatever it held
            DrawAhead(*state, count, &buffer);
            EXPECT_EQ(std::memcmp(state.get(), before.get(), sizeof(FilterState)), 0) << "the state changed";
            ASSERT_EQ(buffer.size(), static_cast<size_t>(kDrawsAheadStart + count));
            EXPECT_EQ(std::vector<int32_t>(buffer.begin(), buffer.begin() + kDrawsAheadStart),
                      GeneratorOf(*state).table);
            for (int64_t n = 0; n < count; ++n)
                ASSERT_EQ(buffer[static_cast<size_t>(kDrawsAheadStart + n)], DrawRandom(state.get())) << "draw " << n;
        }
}

TEST(RandomTest, KnownSequencesMadeAhead) {
    auto state = NewZeroState();
    ResetAndSeed(state.get(), 0);
    std::vector<int32_t> buffer;
    DrawAhead(*state, 3, &buffer);
    EXPECT_EQ(std::vector<int32_t>(buffer.begin() + kDrawsAheadStart, buffer.end()),
              (std::vector<int32_t>{-451866614, 691697443, -934758294}));
}

TEST(RandomTest, OnlyTheFrameStartIndicesCanBeDrawnAhead) {
    auto state = NewZeroState();
    ResetAndSeed(state.get(), 5);
    EXPECT_TRUE(GeneratorAtFrameStart(*state));
    DrawRandom(state.get());
    EXPECT_FALSE(GeneratorAtFrameStart(*state));
    for (int n = 1; n < 55; ++n) DrawRandom(state.get());
    EXPECT_FALSE(GeneratorAtFrameStart(*state));   // 55 and 31: the same draws next, other indices
}

// A placed generator is the one that drew n times: same indices, same
// table, and it goes on with the same draws. The state placed into held
// something else before; nothing but the generator changes.
TEST(RandomTest, APlacedGeneratorIsTheOneThatDrewThatOften) {
    constexpr int kFurther = 130;
    for (int32_t seed : kSeeds) {
        auto start = NewZeroState();
        ResetAndSeed(start.get(), seed);
        std::vector<int32_t> buffer;
        DrawAhead(*start, 2000, &buffer);
        std::vector<int64_t> places(std::begin(kCounts), std::end(kCounts) - 1);
        places.push_back(2000 - kFurther);
        places.push_back(2000);
        for (int64_t n : places) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", placed after " << n);
            auto drawn = NewZeroState();
            std::memcpy(drawn.get(), start.get(), sizeof(FilterState));
            for (int64_t i = 0; i < n; ++i) DrawRandom(drawn.get());

            auto placed = NewZeroState();
            std::memset(placed.get(), 0x5A, sizeof(FilterState));
            auto before = NewZeroState();
            std::memcpy(before.get(), placed.get(), sizeof(FilterState));
            PlaceGenerator(buffer, n, placed.get());
            EXPECT_TRUE(GeneratorOf(*placed) == GeneratorOf(*drawn));
            EXPECT_EQ(GeneratorAtFrameStart(*placed), n == 0);

            const size_t entryOne = offsetof(FilterState, rngTable) + sizeof(int32_t);
            const auto* after = reinterpret_cast<const unsigned char*>(placed.get());
            const auto* original = reinterpret_cast<const unsigned char*>(before.get());
            for (size_t i = 0; i < sizeof(FilterState); ++i) {
                bool generator = (i >= offsetof(FilterState, rngNext) && i < offsetof(FilterState, rngTable)) ||
                                 (i >= entryOne && i < offsetof(FilterState, mapTable));
                if (!generator) {
                    ASSERT_EQ(after[i], original[i]) << "byte " << i;
                }
            }

            for (int i = 0; i < kFurther; ++i) {
                int32_t draw = DrawRandom(placed.get());
                ASSERT_EQ(draw, DrawRandom(drawn.get())) << "draw " << n + i;
                if (n + i < 2000) {
                    ASSERT_EQ(draw, buffer[static_cast<size_t>(kDrawsAheadStart + n + i)]);
                }
            }
        }
    }
}

// Placing past the draws held stops at the last of them; with no buffer
// made, nothing changes.
TEST(RandomTest, PlacingStaysInsideTheBuffer) {
    auto state = NewZeroState();
    ResetAndSeed(state.get(), 77);
    std::vector<int32_t> buffer;
    DrawAhead(*state, 60, &buffer);
    auto drawn = NewZeroState();
    std::memcpy(drawn.get(), state.get(), sizeof(FilterState));
    for (int i = 0; i < 60; ++i) DrawRandom(drawn.get());
    auto placed = NewZeroState();
    PlaceGenerator(buffer, 1000, placed.get());
    EXPECT_TRUE(GeneratorOf(*placed) == GeneratorOf(*drawn));

    auto untouched = NewZeroState();
    PlaceGenerator(std::vector<int32_t>(), 0, untouched.get());
    EXPECT_TRUE(GeneratorOf(*untouched) == GeneratorOf(*NewZeroState()));
}

}  // namespace

namespace {

// A jump over n draws lands on the entries the draws one by one reach, and
// two jumps chained are the jump over both.
TEST(RandomTest, JumpsLandWhereTheDrawsOneByOneDo) {
    const int64_t kPlaces[] = {0, 1, 23, 24, 30, 31, 54, 55, 56, 110, 111, 1000, 4097, 100003};
    for (int32_t seed : {0, 4711, 32767}) {
        auto state = NewZeroState();
        ResetAndSeed(state.get(), seed);
        std::vector<int32_t> buffer;
        DrawAhead(*state, 100003 + kDrawsAheadStart, &buffer);
        DrawStart start;
        StartDraws(*state, &start);
        for (int64_t n : kPlaces) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", jump over " << n);
            int32_t entries[kDrawsAheadStart];
            EntriesAfter(start, JumpOver(n), entries);
            EXPECT_EQ(std::vector<int32_t>(entries, entries + kDrawsAheadStart),
                      std::vector<int32_t>(buffer.begin() + n, buffer.begin() + n + kDrawsAheadStart));
        }
    }
    for (int64_t a : {0, 1, 31, 1000})
        for (int64_t b : {0, 2, 55, 77777}) {
            DrawJump chained = ChainJumps(JumpOver(a), JumpOver(b)), whole = JumpOver(a + b);
            EXPECT_EQ(std::memcmp(chained.c, whole.c, sizeof whole.c), 0) << a << " then " << b;
        }
}

// Drawing on from a window of entries continues the sequence, and placing
// the generator at those entries gives the state that drew that often.
TEST(RandomTest, DrawingOnFromEntriesContinuesTheSequence) {
    auto state = NewZeroState();
    ResetAndSeed(state.get(), 99);
    std::vector<int32_t> buffer;
    DrawAhead(*state, 700, &buffer);
    std::vector<int32_t> sequence(buffer.begin() + 300, buffer.begin() + 300 + kDrawsAheadStart);
    sequence.resize(kDrawsAheadStart + 345);
    DrawOn(sequence.data(), 345);
    EXPECT_EQ(sequence, std::vector<int32_t>(buffer.begin() + 300, buffer.begin() + 300 + kDrawsAheadStart + 345));

    auto placed = NewZeroState();
    PlaceGenerator(buffer.data() + 300, 300, placed.get());
    for (int i = 0; i < 300; ++i) DrawRandom(state.get());
    EXPECT_TRUE(GeneratorOf(*placed) == GeneratorOf(*state));
}

}  // namespace
