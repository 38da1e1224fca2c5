// The sine, arctangent and magnitude tables as setup leaves them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "entry/filter_entry.h"
#include "runtime/lookup_tables.h"
#include "host/filter_host.h"

namespace {

// acos(-1) gives pi to double precision, used for the exact values the tables are checked against.
const double kPi = std::acos(-1.0);

class LookupTablesTest : public ::testing::Test {
protected:
    // A 2×2 host is enough: only the setup call matters here, since it fills the tables that every
    // test in this fixture reads through state.
    void SetUp() override {
        OpenFilterHost(&host, xFilter, 2, 2);
        ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);
        state = State(&host);
    }
    void TearDown() override { CloseFilterHost(&host); }
    FilterHost host;
    FilterState* state = nullptr;
};

// Scanning all 1024 entries checks each table's rounding rule; the TellingRows test pins exact
// values.
TEST_F(LookupTablesTest, EveryEntryFollowsItsRule) {
    for (int i = 0; i < 1024; ++i) {
        SCOPED_TRACE(i);
        // Nearest integers: within half a unit of the exact value.
        EXPECT_LE(std::fabs(state->sineTable[i] - 16384.0 * std::cos(2 * kPi * i / 1024)), 0.5);
        // Entry i holds atan((i+1)/1024), not atan(i/1024); for example, entry 0 is
        // 65536·atan(1/1024) ≈ 64.
        EXPECT_LE(std::fabs(state->arctanTable[i] - 65536.0 * std::atan((i + 1) / 1024.0)), 0.5);
        // Rounded down, plus 32.
        double excess = 65536.0 * (std::sqrt(1.0 + (i / 1024.0) * (i / 1024.0)) - 1.0);
        // Together with the next check this means value − 32 equals floor(excess). For i = 512,
        // excess = 65536·(√1.25 − 1) ≈ 7735.5, so the entry is 7767. The 1e-9 slack covers
        // excesses that should be whole but come out slightly low in floating point.
        EXPECT_LE(state->vectorTable[i] - 32, excess + 1e-9);
        EXPECT_GT(state->vectorTable[i] - 32 + 1, excess);
    }
}

TEST_F(LookupTablesTest, TellingRows) {
    const struct { int index; int value; } sine[] = {
        {0, 16384}, {1, 16384}, {2, 16383}, {64, 15137}, {128, 11585}, {192, 6270}, {255, 101},
        {256, 0}, {384, -11585}, {512, -16384}, {640, -11585}, {768, 0}, {896, 11585}, {1023, 16384}};
    const struct { int index; int value; } arctan[] = {{0, 64}, {1, 128}, {255, 16055}, {511, 30386}, {1023, 51472}};
    const struct { int index; int value; } vector[] = {{0, 32}, {1, 32}, {256, 2048}, {512, 7767}, {768, 16416},
                                                      {1023, 27132}};
    for (auto row : sine) EXPECT_EQ(state->sineTable[row.index], row.value) << "sine " << row.index;
    for (auto row : arctan) EXPECT_EQ(state->arctanTable[row.index], row.value) << "arctan " << row.index;
    for (auto row : vector) EXPECT_EQ(state->vectorTable[row.index], row.value) << "vector " << row.index;
}

TEST_F(LookupTablesTest, SineTableIsSymmetric) {
    // The first loop checks cosine's evenness, entry i equals entry 1024 − i. The second checks
    // that half a turn, 512 entries, negates the value.
    for (int i = 1; i < 1024; ++i) EXPECT_EQ(state->sineTable[i], state->sineTable[1024 - i]) << i;
    for (int i = 0; i < 1024; ++i) EXPECT_EQ(state->sineTable[(512 + i) % 1024], -state->sineTable[i]) << i;
}

TEST_F(LookupTablesTest, ReloadingOverwritesWhateverTheTablesHeld) {
    FilterState expected;
    // Setup's tables are kept as the reference before the junk fill below.
    std::memcpy(&expected, state, sizeof expected);
    std::memset(state->sineTable, 0x5A, sizeof state->sineTable);
    std::memset(state->arctanTable, 0xFF, sizeof state->arctanTable);
    std::memset(state->vectorTable, 0x01, sizeof state->vectorTable);
    // Every byte must come back, so loading cannot depend on what the tables held.
    LoadLookupTables(state);
    EXPECT_EQ(std::memcmp(state->sineTable, expected.sineTable, sizeof expected.sineTable), 0);
    EXPECT_EQ(std::memcmp(state->arctanTable, expected.arctanTable, sizeof expected.arctanTable), 0);
    EXPECT_EQ(std::memcmp(state->vectorTable, expected.vectorTable, sizeof expected.vectorTable), 0);
}

TEST(LookupTablesBeforeSetup, ExecuteOnANewStateLeavesTheTablesZero) {
    FilterHost host;
    OpenFilterHost(&host, xFilter, 2, 2);
    // No setup call precedes this execute, and the checks below show it leaves all three tables
    // zero.
    CallFilter(&host, kSelectorExecute);
    const FilterState* state = State(&host);
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(state->sineTable[i], 0);
        ASSERT_EQ(state->arctanTable[i], 0);
        ASSERT_EQ(state->vectorTable[i], 0);
    }
    CloseFilterHost(&host);
}

}  // namespace
