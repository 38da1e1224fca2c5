// The x86-32 native backend: a validated code buffer, copied into memory
// the module owns and called directly. Only in 32-bit x86 builds.
#pragma once

#include <cstdint>

#include "compiler/code_decoder.h"
#include "runtime/executable_memory.h"

bool NativeX86Available();

// Copies the decoded program's bytes (prolog to epilog) from code into
// executable memory. The debug template's breakpoint becomes a no-op unless
// a debugger is attached. False when no executable memory can be had or the
// program is an error stub.
bool MakeNativeFormula(const uint8_t* code, const DecodedProgram& program, ExecutableBlock* block);

// Calls the code with the state as its one argument.
int32_t RunNative(const ExecutableBlock& block, FilterState* state);
