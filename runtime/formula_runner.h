// Running the four compiled formulas of a state on the chosen backend. A
// code buffer is decoded and validated before anything runs it; one that
// does not decode runs as the error stub and yields 0.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/code_decoder.h"
#include "runtime/executable_memory.h"

enum class Backend : uint8_t {
    Interpreter,   // portable, the reference
    NativeX86,     // the x86-32 code itself, in 32-bit x86 builds
    NativeX64,     // x86-64 code made from the decoded program, in 64-bit x86 builds
    Vector,        // whole rows as vector code through LLVM, in x86-64 Linux builds with LLVM;
                   // single formulas run as x86-64 code
};

bool BackendAvailable(Backend backend);
// Every backend this build has, the interpreter first.
std::vector<Backend> AvailableBackends();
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
// for the selected backend. True when it was made again.
bool PrepareFormula(const uint8_t code[kCodeBytes], PreparedFormula* formula);
void ReleaseFormula(PreparedFormula* formula);
int32_t RunFormula(const PreparedFormula& formula, FilterState* state);

struct VectorRow;

// A formula set as one routine over a row of pixels: x86-64 code, or the
// vector tier's compiled set.
struct RowRoutine {
    Backend backend;          // NativeX64 or Vector
    ExecutableBlock block;    // NativeX64
    VectorRow* vector;        // Vector
    double makeMicroseconds;  // how long making it took
};

// A state's four formulas as last prepared, and the row routine made from
// them: what a filter instance keeps from frame to frame, so that a set is
// made once. Each instance that may render beside another has its own.
struct FormulaCache {
    PreparedFormula formulas[kFormulaCount];
    bool rowCurrent;       // the routine below belongs to the formulas above
    bool rowMade;          // and there is one
    bool rowSingleFormula;
    RowRoutine row;
};

// The cache's formulas for a state's four buffers, prepared again where a
// buffer or the selected backend changed.
PreparedFormula* PreparedFormulas(FormulaCache* cache, const FilterState* state);

// The cache's formulas as one routine over a row of pixels, when the
// selected backend makes such routines (x86-64, vector) and every formula
// that runs was made native; null otherwise. The vector tier falls back to
// an x86-64 routine for a set it does not take. Made again after the set
// changed. Valid until the next PreparedFormulas call on the cache.
const RowRoutine* PreparedRowRoutine(FormulaCache* cache, bool singleFormula);

// The row routine the cache last made or found, null when there was none:
// which tier it is and how long making it took.
const RowRoutine* CurrentRowRoutine(const FormulaCache& cache);

// Frees the cache's code; it is empty and ready for use again.
void ReleaseFormulaCache(FormulaCache* cache);

// How many row routines this process has made so far: a set that did not
// change is never made again.
uint64_t RowRoutinesMade();

// Whether the routine makes the set's random draws of its row itself, from
// the generator's entries the caller hands it (see RunRowRoutine), instead
// of drawing from the state's generator.
bool RowRoutineReadsDraws(const RowRoutine& routine);

// Runs it over the state's row from x to columnEnd. For a routine that
// makes its draws, `draws` points past the generator's 55 entries before
// the row's first draw (draws[-55..-1]), with room for the row's draws,
// which the routine writes there; null otherwise.
void RunRowRoutine(const RowRoutine& routine, FilterState* state, int32_t columnEnd, int32_t* draws);
