// The vector tier: a whole formula set as one routine over a row of pixels
// that computes many pixels per step, one pixel per 32-bit lane, made from
// the decoded programs through LLVM and compiled for the host CPU. It keeps
// the language's exact integer results, so its bytes equal the
// interpreter's. Only in x86-64 Linux builds that have LLVM.
#pragma once

#include <cstdint>

#include "compiler/code_decoder.h"

struct VectorRow;

bool VectorTierAvailable();

// Pixels computed per step on this CPU: 16 with 512-bit vectors, else 8.
int VectorLanes();

// Compiles the set: formulas 0..3, or formula 3 alone in single-formula
// mode, in the render loop's order. Null when the tier does not take the
// set (put and get carry values from pixel to pixel in order) or LLVM
// fails.
VectorRow* MakeVectorRow(const DecodedProgram* const programs[kFormulaCount], bool singleFormula);
void FreeVectorRow(VectorRow* row);

// Whether the set draws random numbers: it then makes them in `draws`.
bool VectorRowDraws(const VectorRow* row);

// The pixels from the state's x to columnEnd, x, srcPixel and dstPixel
// moved on as the render loop moves them. For a set that draws, draws[-55..-1]
// hold the generator's entries before the row's first draw; the routine
// first makes the row's draws after them, pixel after pixel in the order the
// formulas make them, then reads them.
void RunVectorRow(const VectorRow* row, FilterState* state, int32_t columnEnd, int32_t* draws);
