/*
 * Picks the backend formulas run on and turns each of a state's four code buffers into a decoded
 * program plus, where the backend allows, executable code. PreparedFormulas remakes only a formula
 * whose bytes or backend changed, and then marks the cache's row routine stale, so
 * PreparedRowRoutine builds that routine once per formula set. A formula whose native code cannot
 * be made drops to the interpreter; a row set the vector tier refuses drops to an x86-64 row.
 */
#include "runtime/formula_runner.h"

#include <atomic>
#include <chrono>
#include <cstring>

#include "runtime/interpreter.h"
#include "runtime/native_x64.h"
#include "runtime/native_x86.h"
#include "runtime/vector_row.h"

namespace {

// Chosen on first use rather than at start-up: finding out whether the
// vector tier is there starts LLVM's JIT, which commands that run no
// formula need not wait for. Instances on several threads may ask first at
// once; they all get the same answer.
constexpr int kNotChosen = -1;
std::atomic<int> gSelected{kNotChosen};

// Counts every attempt to make a row routine, failed ones included, since it is raised before
// anything is tried.
std::atomic<uint64_t> gRowRoutinesMade{0};

}  // namespace

bool BackendAvailable(Backend backend) {
    switch (backend) {
        case Backend::Interpreter: return true;
        case Backend::NativeX86: return NativeX86Available();
        case Backend::NativeX64: return NativeX64Available();
        // The vector tier needs x86-64 code as well, because a formula run on its own under that
        // backend runs as x86-64 code.
        case Backend::Vector: return NativeX64Available() && VectorTierAvailable();
    }
    return false;
}

std::vector<Backend> AvailableBackends() {
    std::vector<Backend> backends;
    for (Backend backend : {Backend::Interpreter, Backend::NativeX86, Backend::NativeX64, Backend::Vector})
        if (BackendAvailable(backend)) backends.push_back(backend);
    return backends;
}

Backend DefaultBackend() {
    if (NativeX86Available()) return Backend::NativeX86;
    if (BackendAvailable(Backend::Vector)) return Backend::Vector;
    if (NativeX64Available()) return Backend::NativeX64;
    return Backend::Interpreter;
}

bool SelectBackend(Backend backend) {
    if (!BackendAvailable(backend)) return false;
    // Prepared formulas are not touched here; each remembers the backend it was made for, so the
    // next PreparedFormulas call sees the change and remakes it.
    gSelected.store(static_cast<int>(backend));
    return true;
}

Backend SelectedBackend() {
    int selected = gSelected.load();
    if (selected == kNotChosen) {
        int chosen = static_cast<int>(DefaultBackend());
        // When another thread stored a value first, the exchange fails and writes that value into
        // selected, so every caller returns the same backend.
        selected = gSelected.compare_exchange_strong(selected, chosen) ? chosen : selected;
    }
    return static_cast<Backend>(selected);
}

const char* BackendName(Backend backend) {
    switch (backend) {
        case Backend::NativeX86: return "x86-32";
        case Backend::NativeX64: return "x86-64";
        case Backend::Vector: return "vector";
        default: return "interpreter";
    }
}

bool PrepareFormula(const uint8_t code[kCodeBytes], PreparedFormula* formula) {
    const Backend selected = SelectedBackend();
    // Both the bytes and the backend must match; a formula that fell back records Interpreter, so
    // under a native selection it is made again on each call.
    if (formula->hasSource && formula->backend == selected &&
        std::memcmp(formula->source, code, kCodeBytes) == 0)
        return false;
    ReleaseFormula(formula);
    std::memcpy(formula->source, code, kCodeBytes);
    formula->hasSource = true;
    formula->backend = selected;
    DecodeProgram(code, kCodeBytes, &formula->program);
    // Without executable memory the formula still runs, interpreted.
    bool native = true;
    if (selected == Backend::NativeX86) native = MakeNativeFormula(code, formula->program, &formula->native);
    // The vector tier runs whole rows; a single formula runs as x86-64 code.
    if (selected == Backend::NativeX64 || selected == Backend::Vector)
        native = MakeNativeX64Formula(formula->program, &formula->native);
    // The program decoded above stays, and RunFormula sends this backend to RunInterpreted; with
    // the interpreter selected, native stays true and nothing changes here.
    if (!native) formula->backend = Backend::Interpreter;
    return true;
}

void ReleaseFormula(PreparedFormula* formula) {
    FreeExecutable(&formula->native);
    formula->hasSource = false;
}

int32_t RunFormula(const PreparedFormula& formula, FilterState* state) {
    // Checked before dispatch, so an error stub yields 0 on every backend without running native
    // code.
    if (formula.program.errorStub) return 0;
    if (formula.backend == Backend::NativeX86) return RunNative(formula.native, state);
    if (formula.backend == Backend::NativeX64 || formula.backend == Backend::Vector)
        return RunNativeX64(formula.native, state);
    return RunInterpreted(formula.program, state);
}

PreparedFormula* PreparedFormulas(FormulaCache* cache, const FilterState* state) {
    // Every formula is prepared, none skipped after a change; any one that was remade makes the
    // row routine stale.
    for (int k = 0; k < kFormulaCount; ++k)
        if (PrepareFormula(state->code[k], &cache->formulas[k])) cache->rowCurrent = false;
    return cache->formulas;
}

void ReleaseRowRoutine(RowRoutine* routine) {
    FreeExecutable(&routine->block);
    FreeVectorRow(routine->vector);
    routine->vector = nullptr;
}

bool MakeRowRoutine(const DecodedProgram* const programs[kFormulaCount], bool singleFormula, Backend backend,
                    RowRoutine* routine) {
    auto start = std::chrono::steady_clock::now();
    ++gRowRoutinesMade;
    routine->backend = Backend::NativeX64;
    bool made = false;
    if (backend == Backend::Vector) {
        routine->vector = MakeVectorRow(programs, singleFormula);
        made = routine->vector != nullptr;
        if (made) routine->backend = Backend::Vector;
    }
    // Reached too when the vector tier returned null, so the same programs become an x86-64 row.
    if (!made) made = MakeNativeX64Row(programs, singleFormula, &routine->block);
    routine->makeMicroseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    return made;
}

const RowRoutine* PreparedRowRoutine(FormulaCache* cache, bool singleFormula) {
    // A set whose making failed is not retried: rowCurrent stays true with rowMade false until
    // PreparedFormulas remakes a formula or singleFormula changes.
    if (cache->rowCurrent && cache->rowSingleFormula == singleFormula) return cache->rowMade ? &cache->row : nullptr;
    ReleaseRowRoutine(&cache->row);
    cache->rowCurrent = true;
    cache->rowSingleFormula = singleFormula;
    cache->rowMade = false;
    const DecodedProgram* programs[kFormulaCount];
    Backend backend = Backend::NativeX64;
    for (int k = 0; k < kFormulaCount; ++k) {
        const PreparedFormula& formula = cache->formulas[k];
        // In single-formula mode only formula 3 runs; the others are still handed over but neither
        // choose the backend nor block the routine.
        bool runs = !singleFormula || k == 3;
        // Returning here leaves rowCurrent true and rowMade false, so later calls return null at
        // once until the set changes.
        if (runs && formula.backend != Backend::NativeX64 && formula.backend != Backend::Vector) return nullptr;
        if (runs && formula.backend == Backend::Vector) backend = Backend::Vector;
        programs[k] = &formula.program;
    }
    cache->rowMade = MakeRowRoutine(programs, singleFormula, backend, &cache->row);
    return cache->rowMade ? &cache->row : nullptr;
}

const RowRoutine* CurrentRowRoutine(const FormulaCache& cache) {
    return cache.rowCurrent && cache.rowMade ? &cache.row : nullptr;
}

void ReleaseFormulaCache(FormulaCache* cache) {
    for (PreparedFormula& formula : cache->formulas) ReleaseFormula(&formula);
    ReleaseRowRoutine(&cache->row);
    cache->rowCurrent = false;
    // Each formula's hasSource is now false, so the next PreparedFormulas call remakes all four.
    cache->rowMade = false;
}

uint64_t RowRoutinesMade() { return gRowRoutinesMade.load(); }

bool RowRoutineReadsDraws(const RowRoutine& routine) {
    return routine.backend == Backend::Vector && VectorRowDraws(routine.vector);
}

void RunRowRoutine(const RowRoutine& routine, FilterState* state, int32_t columnEnd, int32_t* draws) {
    if (routine.backend == Backend::Vector) {
        RunVectorRow(routine.vector, state, columnEnd, draws);
        return;
    }
    RunNativeX64Row(routine.block, state, columnEnd);
}
