// formix compile: one formula through the compiler, shown as a listing of
// the templates it emitted and, when it failed, a diagnostic that points at
// the place where the compiler stopped.
#pragma once

#include <cstdint>
#include <cstdio>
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

// "result=R span=S,E size=N"
std::string SummaryLine(const CompileOutcome& outcome);

// One line per template in code[0..size): offset, bytes, name (a number's
// value in decimal). Bytes that match no template are listed raw, with a
// note.
std::string TemplateListing(const uint8_t* code, int32_t size);

// A best-effort reason for a failed compile, from the formula and the span
// alone: the compiler reports where it stopped, not why.
std::string FailureReason(const std::string& formula, const CompileOutcome& outcome);

// "formula:LINE:COLUMN: error: REASON", then the span's line of the formula
// and a caret line under the span ("^~~", or "^" for an empty span).
std::string SpanDiagnostic(const std::string& formula, int32_t spanStart, int32_t spanEnd,
                           const std::string& reason);

// The compile command; `arguments` are the words after "compile". The
// summary and listing go to out, a diagnostic to err. Returns the exit
// code: 0 compiled, 1 failed, 2 usage error.
int RunCompileCommand(int argumentCount, char* const* arguments, std::FILE* out, std::FILE* err);
