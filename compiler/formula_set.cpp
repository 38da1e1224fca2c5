/*
 * Compiles each formula text of the settings into its own code buffer, then clears the recompile
 * flag and marks the preview for redrawing.
 */
#include "compiler/formula_set.h"

#include <cstring>

#include "compiler/compile_formula.h"

void CompileFormulaSet(FilterState* state, const FilterSettings* settings) {
    for (int i = 0; i < kFormulaCount; ++i) {
        const char* text = settings->formula[i];
        int32_t start = 0;
        // strnlen keeps the end inside the field when it holds no NUL.
        int32_t end = static_cast<int32_t>(strnlen(text, kFormulaBytes));
        int32_t capacity = kCodeBytes;
        state->compileFailed[i] = CompileFormula(text, &start, &end, state->code[i], &capacity);
        state->errorStart[i] = start;
        state->errorEnd[i] = end;
    }
    state->recompileNeeded = 0;
    state->previewDirty = 1;
}
