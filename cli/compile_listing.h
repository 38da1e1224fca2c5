// formix compile: one formula through the compiler, shown as a listing of
// the templates it emitted and, when it failed, a diagnostic that points at
// the place where the compiler stopped.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/formula_diagnostic.h"

// "result=R span=S,E size=N"
std::string SummaryLine(const CompileOutcome& outcome);

// One line per template in code[0..size): offset, bytes, name (a number's
// value in decimal). Bytes that match no template are listed raw, with a
// note.
std::string TemplateListing(const uint8_t* code, int32_t size);

// The compile command; `arguments` are the words after "compile". The
// summary and listing go to out, a diagnostic to err. Returns the exit
// code: 0 compiled, 1 failed, 2 usage error.
int RunCompileCommand(int argumentCount, char* const* arguments, std::FILE* out, std::FILE* err);
