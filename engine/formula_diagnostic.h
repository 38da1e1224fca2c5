// Why a formula failed to compile, said as a compiler says it: the
// compiler itself reports only the span where it stopped, so the reason is
// worked out from the formula and that span.
#pragma once

#include <cstdint>
#include <string>

#include "entry/filter_state.h"

// What CompileFormula returned for a formula, with the buffer it wrote.
struct CompileOutcome {
    int32_t result;      // 0 compiled, 1 failed
    int32_t spanStart;   // the span where the parse stopped
    int32_t spanEnd;
    int32_t size;        // bytes written
    uint8_t code[kCodeBytes];
};

// Compiles the whole formula into a buffer of kCodeBytes, as the filter does.
void CompileWholeFormula(const std::string& formula, CompileOutcome* outcome);

// A best-effort reason for a failed compile, from the formula and the span
// alone: the compiler reports where it stopped, not why.
std::string FailureReason(const std::string& formula, const CompileOutcome& outcome);

// The span a fault marks: where the compiler stopped, widened to cover a
// whole character of UTF-8 when it stopped on the first of its bytes.
void FaultSpan(const std::string& formula, const CompileOutcome& outcome, int32_t* start, int32_t* end);

// The length in bytes of the UTF-8 character at offset: 1 for ASCII, 2 to
// 4 beyond it, 0 when the bytes there are not one (a stray byte, a cut or
// overlong sequence, a surrogate).
int32_t Utf8CharacterLength(const std::string& text, int32_t offset);

// "formula:LINE:COLUMN: error: REASON", then the span's line of the formula
// and a caret line under the span ("^~~", or "^" for an empty span).
std::string SpanDiagnostic(const std::string& formula, int32_t spanStart, int32_t spanEnd,
                           const std::string& reason);
