// The entry point: creates an instance's state on its first call and
// dispatches setup (selector 1) and execute (selector 0).
#include "entry/filter_entry.h"

#include <cstring>

#include "compiler/code_format.h"
#include "entry/filter_stages.h"
#include "entry/filter_state.h"
#include "entry/module_resources.h"
#include "runtime/lookup_tables.h"

namespace {

// The instance's first call: a zero-filled state whose working settings
// come from the module's own PARM resource. A missing or short resource
// leaves the rest of the settings zero.
bool CreateState(HostFilterRecord* record) {
    QuHandle handle = QuNewHandle(kFilterStateSize);
    if (!handle) return false;
    std::memset(*handle, 0, kFilterStateSize);
    FilterState* state = static_cast<FilterState*>(*handle);
    LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), &state->settings,
                       sizeof state->settings);
    record->stateHandle = handle;
    return true;
}

// Setup: load the tables, then let the user edit the settings in the
// generator's full dialog or a standalone filter's slider dialog, or just
// compile when the filter shows no dialog.
int16_t RunSetup(HostFilterRecord* record, FilterState* state) {
    LoadLookupTables(state);
    const FilterSettings& settings = state->settings;
    bool ok = false;
    if (settings.standalone == 0) {
        ok = gFilterStages.runFullSettingsDialog && gFilterStages.runFullSettingsDialog(record, state);
    } else if (settings.showDialog != 0) {
        ok = gFilterStages.runSliderDialog && gFilterStages.runSliderDialog(record, state);
    } else {
        if (gFilterStages.compileFormulaSet) gFilterStages.compileFormulaSet(state, &state->settings);
        ok = true;
    }
    return ok ? kFilterOk : kFilterSetupNotOk;
}

// Execute: one frame. Compiles first when formula 0's buffer holds no
// compiled code (a new state, or formula 0 failed last time).
int16_t RunExecute(HostFilterRecord* record, FilterState* state) {
    if (!HasPrologSignature(state->code[0]) && gFilterStages.compileFormulaSet)
        gFilterStages.compileFormulaSet(state, &state->settings);
    // Set before rendering, so execute never makes the renderer fetch.
    state->frameTime = record->time;
    if (gFilterStages.prepareFrame) gFilterStages.prepareFrame(record, state, &state->settings);
    if (gFilterStages.renderFrame) gFilterStages.renderFrame(record, state, &state->settings);
    return kFilterOk;
}

}  // namespace

extern "C" int16_t xFilter(int16_t selector, HostRecordHandle recordHandle) {
    QuHandle lockedRecord = reinterpret_cast<QuHandle>(recordHandle);
    QuHLock(lockedRecord);
    HostFilterRecord* record = *recordHandle;
    if (!record->stateHandle && !CreateState(record)) {
        QuHUnlock(lockedRecord);
        return kFilterNoMemory;
    }
    FilterState* state = static_cast<FilterState*>(*record->stateHandle);
    int16_t result;
    switch (selector) {
        case kSelectorExecute: result = RunExecute(record, state); break;
        case kSelectorSetup: result = RunSetup(record, state); break;
        default: result = kFilterBadSelector; break;
    }
    QuHUnlock(lockedRecord);
    return result;
}
