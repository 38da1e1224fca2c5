// Per-frame setup: the map ramps, slider clamping, and the generator and
// cells each frame starts from.
#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "runtime/frame_setup.h"
#include "runtime/random.h"

namespace {

// Slider p is map k's slider 2k, q its slider 2k+1; the ramp runs from q to p.
struct RampCase {
    const char* name;
    int p, q;
    std::vector<std::pair<int, int>> entries;   // index, value
};

std::vector<RampCase> RampCases() {
    return {
        {"identity", 255, 0, {{0, 0}, {1, 1}, {100, 100}, {254, 254}, {255, 255}}},
        {"inversion", 0, 255, {{0, 255}, {1, 254}, {100, 155}, {254, 1}, {255, 0}}},
        {"step at 128", 128, 128, {{0, 0}, {127, 0}, {128, 255}, {255, 255}}},
        {"all white", 0, 0, {{0, 255}, {1, 255}, {255, 255}}},
        {"white at the top only", 255, 255, {{0, 0}, {254, 0}, {255, 255}}},
        {"rising 100 to 200", 200, 100,
         {{0, 0}, {100, 0}, {101, 2}, {102, 5}, {103, 7}, {199, 250}, {200, 255}, {255, 255}}},
        {"falling 100 to 200", 100, 200,
         {{0, 255}, {100, 255}, {101, 253}, {102, 250}, {199, 5}, {200, 0}, {255, 0}}},
        {"rising by one", 11, 10, {{9, 0}, {10, 0}, {11, 255}}},
        {"falling by one", 10, 11, {{9, 255}, {10, 255}, {11, 0}}},
    };
}

TEST(MapRampTest, Examples) {
    for (const RampCase& c : RampCases()) {
        SCOPED_TRACE(c.name);
        uint8_t table[256];
        std::memset(table, 0x77, sizeof table);
        BuildMapRamp(static_cast<uint16_t>(c.q), static_cast<uint16_t>(c.p), table);
        for (auto entry : c.entries) EXPECT_EQ(table[entry.first], entry.second) << "entry " << entry.first;
        // Between the sample points: a ramp only ever moves one way.
        bool rising = c.p >= c.q;
        for (int i = 1; i < 256; ++i) {
            if (rising)
                ASSERT_GE(table[i], table[i - 1]) << "entry " << i;
            else
                ASSERT_LE(table[i], table[i - 1]) << "entry " << i;
        }
    }
}

TEST(MapRampTest, IdentityAndInversionHoldForEveryEntry) {
    uint8_t identity[256], inversion[256];
    BuildMapRamp(0, 255, identity);
    BuildMapRamp(255, 0, inversion);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(identity[i], i) << i;
        ASSERT_EQ(inversion[i], 255 - i) << i;
    }
}

// Callers pass 0..255, but bounds above that must not write past the table.
TEST(MapRampTest, BoundsAbove255StayInsideTheTable) {
    const struct { uint16_t first, second; int entry100; } cases[] = {
        {0, 1000, 256 * 100 / 1001},        // rising, top beyond the table
        {300, 400, 0},                      // rising, wholly beyond
        {1000, 0, 255 - 256 * 100 / 1001},  // falling, bottom beyond the table
        {400, 300, 255},                    // falling, wholly beyond
        {65535, 65535, 0},
        {0, 65535, 256 * 100 / 65536},
    };
    // Guards as long as any 16-bit bound reaches, so a stray write is seen
    // here rather than as heap damage later.
    const int kGuard = 65536;
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ", " << c.second);
        std::vector<uint8_t> buffer(kGuard + 256 + kGuard, 0xC3);
        uint8_t* table = buffer.data() + kGuard;
        BuildMapRamp(c.first, c.second, table);
        EXPECT_EQ(table[100], c.entry100);
        for (int i = 0; i < kGuard; ++i) {
            ASSERT_EQ(buffer[i], 0xC3) << "before the table, " << i;
            ASSERT_EQ(buffer[kGuard + 256 + i], 0xC3) << "after the table, " << i;
        }
    }
}

class PrepareFrameTest : public ::testing::Test {
protected:
    void Prepare() { PrepareFrame(&record, state.get(), settings.get()); }
    void SetSliders(const int32_t (&values)[kSliderCount]) {
        for (int j = 0; j < kSliderCount; ++j) settings->sliderValue[j] = values[j];
    }
    std::vector<int32_t> Draws(int count) {
        std::vector<int32_t> draws;
        for (int i = 0; i < count; ++i) draws.push_back(DrawRandom(state.get()));
        return draws;
    }
    std::unique_ptr<FilterState> state{new FilterState()};
    std::unique_ptr<FilterSettings> settings{new FilterSettings()};
    HostFilterRecord record{};
};

TEST_F(PrepareFrameTest, SlidersAreCopiedClampedToAByte) {
    const struct { int32_t given, seen; } cases[] = {
        {0, 0}, {17, 17}, {255, 255}, {-1, 0}, {256, 255}, {65536 + 40, 255}, {INT32_MIN, 0}, {INT32_MAX, 255}};
    static_assert(sizeof cases / sizeof cases[0] == kSliderCount, "one case a slider");
    for (int j = 0; j < kSliderCount; ++j) settings->sliderValue[j] = cases[j].given;
    Prepare();
    for (int j = 0; j < kSliderCount; ++j) EXPECT_EQ(state->sliderValue[j], cases[j].seen) << "slider " << j;
    EXPECT_EQ(settings->sliderValue[0], 0);   // the settings themselves are left as they were
    EXPECT_EQ(settings->sliderValue[7], INT32_MAX);
}

// Map k comes from sliders 2k (p) and 2k+1 (q); each map here is different,
// so a swapped pair or a wrong map shows.
TEST_F(PrepareFrameTest, EachMapIsBuiltFromItsOwnSliderPair) {
    SetSliders({255, 0, 0, 255, 128, 128, 200, 100});
    Prepare();
    const struct { int map, index, value; } entries[] = {
        {0, 0, 0},   {0, 77, 77},   {0, 255, 255},                  // identity
        {1, 0, 255}, {1, 77, 178},  {1, 255, 0},                    // inversion
        {2, 127, 0}, {2, 128, 255},                                 // step
        {3, 100, 0}, {3, 101, 2},   {3, 199, 250}, {3, 200, 255},   // ramp
    };
    for (auto e : entries) EXPECT_EQ(state->mapTable[e.map][e.index], e.value) << "map " << e.map << " entry " << e.index;
}

// Out-of-range sliders reach the maps clamped, not as their low 16 bits.
TEST_F(PrepareFrameTest, MapsUseTheClampedSliders) {
    SetSliders({1000, -5, -300, 70000, 65535 + 256, 65536, 0, 0});
    Prepare();
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(state->mapTable[0][i], i) << "map 0 (255, 0): identity, entry " << i;
        ASSERT_EQ(state->mapTable[1][i], 255 - i) << "map 1 (0, 255): inversion, entry " << i;
        ASSERT_EQ(state->mapTable[2][i], i < 255 ? 0 : 255) << "map 2 (255, 255), entry " << i;
    }
}

// Everything else in the state - the position and time fields, rngTable[0],
// the lookup tables, pointers, code and settings - keeps its bytes.
TEST_F(PrepareFrameTest, WritesOnlyItsOwnFieldsAndClearsTheCells) {
    std::memset(state.get(), 0xA5, sizeof(FilterState));
    SetSliders({1000, -5, 70000, INT32_MIN, 3, 400, -1, 256});
    record.time = 5;
    auto before = std::unique_ptr<FilterState>(new FilterState());
    std::memcpy(before.get(), state.get(), sizeof(FilterState));
    Prepare();

    for (int32_t cell : state->cells) ASSERT_EQ(cell, 0);
    const size_t sliderEnd = offsetof(FilterState, sliderValue) + sizeof(state->sliderValue);
    const size_t entryOne = offsetof(FilterState, rngTable) + sizeof(int32_t);
    const size_t mapEnd = offsetof(FilterState, mapTable) + sizeof(state->mapTable);
    const size_t cellEnd = offsetof(FilterState, cells) + sizeof(state->cells);
    const struct { size_t begin, end; } untouched[] = {
        {0, offsetof(FilterState, sliderValue)},
        {sliderEnd, offsetof(FilterState, rngNext)},
        {offsetof(FilterState, rngTable), entryOne},
        {mapEnd, offsetof(FilterState, cells)},
        {cellEnd, sizeof(FilterState)},
    };
    const auto* after = reinterpret_cast<const unsigned char*>(state.get());
    const auto* original = reinterpret_cast<const unsigned char*>(before.get());
    for (auto range : untouched)
        for (size_t i = range.begin; i < range.end; ++i) ASSERT_EQ(after[i], original[i]) << "byte " << i;
}

// The generator restarts from the record's time whatever it was doing, and
// whatever the state's own frameTime says.
TEST_F(PrepareFrameTest, GeneratorRestartsFromTheRecordTime) {
    const struct { int32_t time; int32_t firstDraw; } cases[] = {
        {0, -451866614}, {1, 506750100}, {32768, -451866614}, {32769, 506750100}};
    for (auto c : cases) {
        SCOPED_TRACE(c.time);
        state->rngNext = 17;
        state->rngNextP = 3;
        state->frameTime = 1 - c.time;
        record.time = c.time;
        Prepare();
        EXPECT_EQ(state->rngNext, 0);
        EXPECT_EQ(state->rngNextP, 31);
        EXPECT_EQ(DrawRandom(state.get()), c.firstDraw);
    }
}

TEST_F(PrepareFrameTest, SameTimeGivesTheSameDrawsAndAnotherTimeOthers) {
    record.time = 1234;
    Prepare();
    std::vector<int32_t> first = Draws(100);
    Prepare();
    EXPECT_EQ(Draws(100), first);
    record.time = 1235;
    Prepare();
    EXPECT_NE(Draws(3), std::vector<int32_t>(first.begin(), first.begin() + 3));
}

}  // namespace
