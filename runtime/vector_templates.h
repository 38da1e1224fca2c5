// The vector tier's code for each template: LLVM IR over vectors of 32-bit
// lanes, one pixel per lane, with the exact integer results of the
// interpreter. Only the vector tier includes this header.
#pragma once

#include <cstdint>
#include <vector>

#include <llvm/IR/IRBuilder.h>

#include "compiler/code_decoder.h"

// What a block of pixels' code reads: the frame's facts, loaded once per
// row, and the block's own position, source pixels and draws.
struct VectorFrame {
    llvm::Value* state;                    // FilterState*
    llvm::Value* xMin, *xMax, *yMin, *yMax;   // i32
    llvm::Value* channelFirst, *channelEnd;
    llvm::Value* time, *timeMin, *timeMax;
    llvm::Value* row;                      // i32, counted from the first row in memory
    llvm::Value* sliders[8];               // i32, 0..255
    llvm::Value* srcBase;                  // i8*
    llvm::Value* srcRowBytes;              // i64
    llvm::Value* diagonal;                 // i32: M, the same for every pixel
};

struct VectorBlock {
    llvm::IRBuilder<>* b;
    const VectorFrame* frame;
    unsigned lanes;
    llvm::Value* x;          // <lanes x i32>: the lanes' columns
    llvm::Value* srcPixel;   // i8*: lane 0's source pixel in the current row
    llvm::Value* pixels;     // <lanes x i32>: the lanes' source pixels, blue in the low byte
    llvm::Value* draws;      // i32*: lane 0's first draw, or null
    int32_t drawsPerPixel;
    int32_t nextDraw;        // draws the block's formulas have made so far, per pixel
    int32_t channel;         // the channel the current formula computes
    llvm::Value* angle;      // d and m, made once a block on first use
    llvm::Value* distance;
};

// The formula's value as a vector, its templates run in order on a stack
// of values. False for a template the tier does not take (get, put).
bool EmitVectorFormula(VectorBlock* block, const DecodedProgram& program, llvm::Value** value);

// Whether the tier takes the program: every template but get and put.
bool VectorTierTakes(const DecodedProgram& program);
