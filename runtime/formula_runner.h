// Running the four compiled formulas of a state on the chosen backend. A
// code buffer is decoded and validated before anything runs it; one that
// does not decode runs as the error stub and yields 0.
#pragma once

#include <cstdint>

#include "compiler/code_decoder.h"
#include "runtime/executable_memory.h"

enum class Backend : uint8_t {
    Interpreter,   // portable, the reference
    NativeX86,     // the x86-32 code itself, in 32-bit x86 builds
    NativeX64,     // x86-64 code made from the decoded program, in 64-bit x86 builds
};

bool BackendAvailable(Backend backend);
// The fastest backend this build has.
Backend DefaultBackend();
// The backend formulas run on from now on (for tests and tools); false,
// changing nothing, when this build does not have it.
bool SelectBackend(Backend backend);
Backend SelectedBackend();
const char* BackendName(Backend backend);

// One formula ready to run: its decoded program and, for the native
// backend, its executable copy. Remembers the buffer it was made from.
struct PreparedFormula {
    uint8_t source[kCodeBytes];
    bool hasSource;
    Backend backend;
    DecodedProgram program;
    ExecutableBlock native;
};

// Readies the formula for code, unless it already holds exactly that code
// for the selected backend.
void PrepareFormula(const uint8_t code[kCodeBytes], PreparedFormula* formula);
void ReleaseFormula(PreparedFormula* formula);
int32_t RunFormula(const PreparedFormula& formula, FilterState* state);

// The module's prepared set for a state's four buffers, refreshed as needed.
PreparedFormula* PreparedFormulas(const FilterState* state);

// The prepared set as one routine over a row of pixels, when the selected
// backend makes such routines (x86-64) and every formula that runs was
// made native; null otherwise. Made again after the set changed. Valid
// until the next PreparedFormulas call.
const ExecutableBlock* PreparedRowRoutine(const PreparedFormula* formulas, bool singleFormula);
// Runs it over the state's row from x to columnEnd.
void RunRowRoutine(const ExecutableBlock& routine, FilterState* state, int32_t columnEnd);
