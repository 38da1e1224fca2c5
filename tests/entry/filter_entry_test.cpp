// The entry point: state creation, the shipped record, selectors, memory
// failure, and what setup and execute hand to the other stages.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compiler/code_format.h"
#include "entry/filter_entry.h"
#include "entry/filter_stages.h"
#include "host/host_controls.h"
#include "host/filter_host.h"

namespace {

// Each test starts from a freshly opened host around xFilter and closes it afterwards, so no state
// handle survives from one test to the next.
class FilterEntryTest : public ::testing::Test {
protected:
    void SetUp() override { OpenFilterHost(&host, xFilter, 4, 3); }
    void TearDown() override { CloseFilterHost(&host); }
    FilterHost host;
};

TEST_F(FilterEntryTest, FirstCallOfAnySelectorCreatesZeroFilledStateWithShippedSettings) {
    // Execute and setup of the shipped record (no dialog) both compile;
    // other selectors only create the state.
    const struct { int16_t selector; bool compiles; } cases[] = {{0, true}, {1, true}, {2, false}, {-1, false}};
    // The host is reopened for every selector, so each call meets a record without a state handle
    // and must create one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        CloseFilterHost(&host);
        OpenFilterHost(&host, xFilter, 4, 3);
        CallFilter(&host, c.selector);

        QuHandle handle = Record(&host)->stateHandle;
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(HostHandleSize(handle), kFilterStateSize);
        // The call leaves no lock on the record handle, whatever the selector.
        EXPECT_EQ(HostLockCount(reinterpret_cast<QuHandle>(host.recordHandle)), 0);
        const FilterState* state = State(&host);
        // Only a compiling call leaves the prolog signature at the start of code[0].
        EXPECT_EQ(HasPrologSignature(state->code[0]), c.compiles);
        // Every byte of unused is zero, which shows the state was zero-filled rather than left as
        // allocated.
        for (uint8_t byte : state->unused) ASSERT_EQ(byte, 0);
        EXPECT_EQ(state->settings.size, kSettingsRecordSize);
    }
}

TEST_F(FilterEntryTest, ShippedSettingsAreTheLimiterWithoutDialog) {
    // Selector 2 creates the state without compiling or opening a dialog, so what is read here is
    // the shipped record as loaded.
    CallFilter(&host, 2);
    const FilterSettings& s = State(&host)->settings;
    EXPECT_EQ(s.size, 8300);
    EXPECT_EQ(s.standalone, 1);
    EXPECT_EQ(s.singleFormula, 0);
    const int32_t sliders[kSliderCount] = {16, 243, 0, 0, 0, 0, 0, 0};
    for (int j = 0; j < kSliderCount; ++j) {
        EXPECT_EQ(s.sliderValue[j], sliders[j]) << j;
        EXPECT_EQ(s.sliderUsed[j], 0) << j;
        EXPECT_EQ(std::string(s.sliderLabel[j]), "Regler " + std::to_string(j) + ":");
    }
    EXPECT_EQ(s.showDialog, 0);
    for (int32_t reserved : s.reserved) EXPECT_EQ(reserved, 0);
    for (int k = 0; k < kMapCount; ++k) {
        EXPECT_EQ(s.mapUsed[k], 0) << k;
        EXPECT_EQ(std::string(s.mapLabel[k]), "Map " + std::to_string(k));
    }
    EXPECT_EQ(std::strlen(s.moduleName), 8u);
    EXPECT_GT(std::strlen(s.title), 0u);
    EXPECT_EQ(s.fourthText[0], 0);
    // Each colour byte is clamped into 20..235: b of 10 gives 20, 240 gives 235 and 100 stays 100,
    // while alpha passes through.
    EXPECT_STREQ(s.formula[0], "(b<20)?20:(b>235?235:b)");
    EXPECT_STREQ(s.formula[1], "(g<20)?20:(g>235?235:g)");
    EXPECT_STREQ(s.formula[2], "(r<20)?20:(r>235?235:r)");
    EXPECT_STREQ(s.formula[3], "a");
}

TEST_F(FilterEntryTest, FailedAllocationReportsNoMemoryAndTheNextCallSucceeds) {
    // Only the next allocation fails: the call reports kFilterNoMemory, stores no state handle and
    // leaves no lock, so the second call can allocate and succeed.
    HostFailNextAllocations(1);
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterNoMemory);
    EXPECT_EQ(Record(&host)->stateHandle, nullptr);
    EXPECT_EQ(HostLockCount(reinterpret_cast<QuHandle>(host.recordHandle)), 0);

    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    EXPECT_NE(Record(&host)->stateHandle, nullptr);
}

TEST_F(FilterEntryTest, OtherSelectorsReturnMinusOneAndChangeNothing) {
    // A setup call comes first so there is a state to compare against; with a state present, even
    // selector 2 counts as bad.
    CallFilter(&host, kSelectorSetup);
    std::vector<uint8_t> stateBefore(kFilterStateSize);
    std::memcpy(stateBefore.data(), State(&host), kFilterStateSize);
    HostFilterRecord recordBefore = *Record(&host);
    std::vector<uint8_t> destinationBefore = host.destination.pixels;

    for (int16_t selector : {int16_t(2), int16_t(-1), int16_t(3), int16_t(32767), int16_t(-32768)}) {
        SCOPED_TRACE(selector);
        EXPECT_EQ(CallFilter(&host, selector), kFilterBadSelector);
        // State, record and destination pixels are compared byte for byte, since a bad selector
        // must write nothing.
        EXPECT_EQ(std::memcmp(stateBefore.data(), State(&host), kFilterStateSize), 0);
        EXPECT_EQ(std::memcmp(&recordBefore, Record(&host), sizeof recordBefore), 0);
        EXPECT_EQ(host.destination.pixels, destinationBefore);
        EXPECT_EQ(HostLockCount(reinterpret_cast<QuHandle>(host.recordHandle)), 0);
    }
}

// Fake stages that log their calls, to see what the entry point hands on.
std::vector<std::string> gCalls;
// What both fake dialogs answer, set for each case.
bool gDialogAnswer = false;
// The frameTime the state held when prepare ran.
int32_t gTimeSeenByPrepare = 0;

void FakeCompile(FilterState* state, const FilterSettings*) {
    gCalls.push_back("compile");
    // Writing the signature makes the state look compiled, so the next execute skips compiling.
    std::memcpy(state->code[0], kPrologSignature, sizeof kPrologSignature);
}
void FakePrepare(HostFilterRecord*, FilterState* state, const FilterSettings*) {
    gCalls.push_back("prepare");
    gTimeSeenByPrepare = state->frameTime;
}
int32_t FakeRender(HostFilterRecord*, FilterState*, const FilterSettings*) {
    gCalls.push_back("render");
    return 1;
}
bool FakeFullDialog(HostFilterRecord*, FilterState*) {
    gCalls.push_back("full dialog");
    return gDialogAnswer;
}
bool FakeSliderDialog(HostFilterRecord*, FilterState*) {
    gCalls.push_back("slider dialog");
    return gDialogAnswer;
}

class FilterEntryStagesTest : public FilterEntryTest {
protected:
    void SetUp() override {
        FilterEntryTest::SetUp();
        // The real stages are saved before the fakes go in and are put back in TearDown, so other
        // tests run the real ones.
        saved = gFilterStages;
        gFilterStages = {FakeCompile, FakePrepare, FakeRender, FakeFullDialog, FakeSliderDialog};
        gCalls.clear();
        // Selector 2 runs no stage, so gCalls is still empty when a test begins.
        CallFilter(&host, 2);   // creates the state
    }
    void TearDown() override {
        gFilterStages = saved;
        FilterEntryTest::TearDown();
    }
    FilterStages saved;
};

TEST_F(FilterEntryStagesTest, SetupChoosesDialogByTheRecord) {
    // A standalone of 0 always brings up the full dialog. Any other standalone value brings up the
    // slider dialog when showDialog is set, and otherwise just compiles. A false dialog answer
    // becomes kFilterSetupNotOk.
    struct Case {
        int32_t standalone, showDialog;
        bool dialogAnswer;
        const char* call;
        int16_t result;
    } cases[] = {
        {0, 0, true, "full dialog", kFilterOk},
        {0, 1, false, "full dialog", kFilterSetupNotOk},
        {1, 1, true, "slider dialog", kFilterOk},
        {7, 1, false, "slider dialog", kFilterSetupNotOk},
        {1, 0, false, "compile", kFilterOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        FilterState* state = State(&host);
        state->settings.standalone = c.standalone;
        state->settings.showDialog = c.showDialog;
        // sineTable is zeroed each time, so the check below proves setup reloads it on every call
        // before any stage runs.
        std::memset(state->sineTable, 0, sizeof state->sineTable);
        gDialogAnswer = c.dialogAnswer;
        gCalls.clear();

        EXPECT_EQ(CallFilter(&host, kSelectorSetup), c.result);
        // Exactly one stage runs for each setup call.
        EXPECT_EQ(gCalls, std::vector<std::string>{c.call});
        EXPECT_EQ(state->sineTable[0], 16384) << "setup loads the tables first";
    }
}

TEST_F(FilterEntryStagesTest, ExecuteCompilesOnlyWithoutCompiledCode) {
    Record(&host)->time = 17;
    // The state made by selector 2 has no compiled code, so the first execute compiles before
    // preparing and rendering.
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"compile", "prepare", "render"}));
    EXPECT_EQ(gTimeSeenByPrepare, 17) << "frameTime is set before the frame is prepared";

    gCalls.clear();
    Record(&host)->time = 18;
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    // code[0] now carries the signature, so compiling is skipped.
    EXPECT_EQ(gCalls, (std::vector<std::string>{"prepare", "render"}));
    EXPECT_EQ(State(&host)->frameTime, 18);

    // A failed formula 0 leaves the error stub first: compile again.
    State(&host)->code[0][0] = 0x33;
    gCalls.clear();
    CallFilter(&host, kSelectorExecute);
    // Changing the first byte of code[0] breaks the signature, so execute compiles again.
    EXPECT_EQ(gCalls.front(), "compile");
}

}  // namespace
