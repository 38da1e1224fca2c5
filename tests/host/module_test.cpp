// The built module, loaded by path the way the host loads it, called
// through its exported xFilter with records from the stand-in host library.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/filter_entry.h"
#include "host/host_controls.h"
#include "host/win32/module_loader.h"

namespace {

const char kModulePath[] = "Formix.qlm";   // beside the test program

class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // SetUp stops at a failed load before the host is opened, so TearDown's check of
        // loaded.module is what keeps it from closing a host that was never opened.
        ASSERT_TRUE(LoadFilterModule(kModulePath, &loaded, &error)) << error;
        OpenFilterHost(&host, loaded.xFilter, 5, 4);
    }
    void TearDown() override {
        // A null module means SetUp failed before OpenFilterHost, so there is neither a host to
        // close nor a module to unload.
        if (!loaded.module) return;
        CloseFilterHost(&host);
        UnloadFilterModule(&loaded);
    }
    // Compares the whole FilterSettings byte for byte with the module's shipped record, so any
    // differing byte fails, padding included.
    bool WorkingSettingsAreTheModules() {
        FilterSettings shipped;
        return ReadModuleSettings(loaded, &shipped) &&
               std::memcmp(&shipped, &State(&host)->settings, sizeof shipped) == 0;
    }
    LoadedModule loaded;
    FilterHost host;
};

TEST_F(ModuleTest, ExportsTheEntryPointAndBothDialogProcedures) {
    EXPECT_NE(loaded.xFilter, nullptr);
    EXPECT_NE(loaded.settingsDialogProc, nullptr);
    EXPECT_NE(loaded.makeDialogProc, nullptr);
    // The ordinals the host may use instead of names.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded.module, MAKEINTRESOURCEA(1))),
              reinterpret_cast<void*>(loaded.xFilter));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded.module, MAKEINTRESOURCEA(2))),
              reinterpret_cast<void*>(loaded.settingsDialogProc));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(loaded.module, MAKEINTRESOURCEA(3))),
              reinterpret_cast<void*>(loaded.makeDialogProc));
}

TEST_F(ModuleTest, FirstCallOfEachSelectorCreatesTheStateFromTheShippedRecord) {
    // Meaningless selectors still return kFilterBadSelector only after creating the state, so all
    // four cases expect a state of kFilterStateSize.
    const struct { int16_t selector, result; } cases[] = {
        {kSelectorExecute, kFilterOk}, {kSelectorSetup, kFilterOk}, {2, kFilterBadSelector}, {-1, kFilterBadSelector}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selector);
        // Reopening the host gives each case a record with no state yet, so every selector is
        // checked as the first call.
        CloseFilterHost(&host);
        OpenFilterHost(&host, loaded.xFilter, 5, 4);
        EXPECT_EQ(CallFilter(&host, c.selector), c.result);
        ASSERT_NE(State(&host), nullptr);
        EXPECT_EQ(HostHandleSize(Record(&host)->stateHandle), kFilterStateSize);
        EXPECT_TRUE(WorkingSettingsAreTheModules());
        // Zero locks left means the call released the record handle it locked.
        EXPECT_EQ(HostLockCount(reinterpret_cast<QuHandle>(host.recordHandle)), 0);
    }
}

TEST_F(ModuleTest, OtherSelectorsReturnMinusOneAndChangeNothing) {
    ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);
    // Snapshot of the full state after a setup, so any byte an unknown selector touched would show
    // in the comparison.
    std::vector<uint8_t> before(kFilterStateSize);
    std::memcpy(before.data(), State(&host), kFilterStateSize);
    for (int16_t selector : {int16_t(2), int16_t(-1), int16_t(100)}) {
        EXPECT_EQ(CallFilter(&host, selector), kFilterBadSelector);
        EXPECT_EQ(std::memcmp(before.data(), State(&host), kFilterStateSize), 0);
    }
}

TEST_F(ModuleTest, NoMemoryThenSuccess) {
    // Only the next allocation fails: the first call reports no memory and leaves no state handle,
    // and the retry must then build the state from the shipped record.
    HostFailNextAllocations(1);
    EXPECT_EQ(CallFilter(&host, kSelectorSetup), kFilterNoMemory);
    EXPECT_EQ(Record(&host)->stateHandle, nullptr);
    EXPECT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);
    EXPECT_TRUE(WorkingSettingsAreTheModules());
}

// This program carries no resources of its own: the tables can only come
// from the module's file, found through the instance it was attached as.
TEST_F(ModuleTest, SetupLoadsTheTablesFromTheModulesOwnResources) {
    ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);
    const FilterState* state = State(&host);
    EXPECT_EQ(state->sineTable[0], 16384);
    EXPECT_EQ(state->sineTable[512], -16384);
    EXPECT_EQ(state->sineTable[255], 101);
    EXPECT_EQ(state->arctanTable[1023], 51472);
    EXPECT_EQ(state->vectorTable[512], 7767);
}

}  // namespace
