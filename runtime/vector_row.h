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

// Whether the set draws random numbers: it then reads them from `draws`.
bool VectorRowDraws(const VectorRow* row);

// The pixels from the state's x to columnEnd, x, srcPixel and dstPixel
// moved on as the render loop moves them. `draws` holds the set's draws of
// this row's pixels, pixel after pixel, in the order the formulas make them.
void RunVectorRow(const VectorRow* row, FilterState* state, int32_t columnEnd, const int32_t* draws);
