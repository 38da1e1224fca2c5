// The x86-64 native backend: machine code made from a decoded program, in
// 64-bit x86 Linux builds. The canonical code is x86-32, which a 64-bit
// process cannot run, so each template is translated again: values and
// operators into a few instructions each, functions into calls of the same
// reference functions the interpreter uses. The code is written into
// memory that is made executable only once it is complete.
#pragma once

#include <cstdint>

#include "compiler/code_decoder.h"
#include "runtime/executable_memory.h"

bool NativeX64Available();

// Translates the program into executable memory. False when this build has
// no such backend, the program is an error stub, or no executable memory
// can be had.
bool MakeNativeX64Formula(const DecodedProgram& program, ExecutableBlock* block);

// Calls the code with the state as its one argument.
int32_t RunNativeX64(const ExecutableBlock& block, FilterState* state);

// A whole row as one routine: for each pixel from the state's x to
// columnEnd, the set's formulas in the render loop's order, each value
// clamped and stored at dstPixel, then x, srcPixel and dstPixel moved on.
// It saves the calls per pixel and channel that dominate short formulas.
bool MakeNativeX64Row(const DecodedProgram* const programs[kFormulaCount], bool singleFormula,
                      ExecutableBlock* block);
void RunNativeX64Row(const ExecutableBlock& block, FilterState* state, int32_t columnEnd);
