// What the built-in variables and functions of the formula language compute,
// one free function each: the reference that the interpreter calls and the
// x86-32 template bodies must match value for value.
//
// Every result is a 32-bit two's-complement integer and all arithmetic wraps
// modulo 2^32 unless a comment says otherwise. Angles are in 1024ths of a
// full turn; the trigonometric and polar functions read the state's lookup
// tables, so a state whose tables were never loaded computes with zeros.
#pragma once

#include <cstdint>

#include "entry/filter_state.h"

// Variables: they read the current pixel, the frame's bounds and the source
// pixel from the state.
int32_t AngleValue(const FilterState* s);        // d
int32_t DiagonalValue(const FilterState* s);     // M, mmax
int32_t DistanceValue(const FilterState* s);     // m
int32_t LumaValue(const FilterState* s);         // i, i0, i1
int32_t ChromaUValue(const FilterState* s);      // u, u0, u1
int32_t ChromaVValue(const FilterState* s);      // v, v0, v1

// Functions: arguments in the order a formula writes them.
int32_t MinOf(int32_t a, int32_t b);
int32_t MaxOf(int32_t a, int32_t b);
int32_t AbsOf(int32_t a);
int32_t AddClamped(int32_t a, int32_t b, int32_t c);   // add
int32_t SubClamped(int32_t a, int32_t b, int32_t c);   // sub
int32_t DifOf(int32_t a, int32_t b);                    // dif
int32_t ScaleRange(int32_t v, int32_t il, int32_t ih, int32_t ol, int32_t oh);   // scl
int32_t SquareRoot(int32_t a);                          // sqr, sqrt
// Draws from the generator first, whatever the arguments.
int32_t RandomIn(FilterState* s, int32_t a, int32_t b); // rnd
int32_t MixOf(int32_t a, int32_t b, int32_t n, int32_t d);                        // mix
int32_t VectorLength(const FilterState* s, int32_t x, int32_t y);                 // c2m
int32_t VectorAngle(const FilterState* s, int32_t x, int32_t y);                  // c2d
int32_t PolarX(const FilterState* s, int32_t a, int32_t r);                       // r2x
int32_t PolarY(const FilterState* s, int32_t a, int32_t r);                       // r2y
int32_t TangentOf(const FilterState* s, int32_t a);                               // tan
int32_t SineOf(const FilterState* s, int32_t a);                                  // sin
int32_t CosineOf(const FilterState* s, int32_t a);                                // cos
int32_t SliderValue(const FilterState* s, int32_t i);                             // ctl
int32_t SliderScaled(const FilterState* s, int32_t i, int32_t a, int32_t b);      // val
int32_t MapValue(const FilterState* s, int32_t i, int32_t n);                     // map
int32_t CellValue(const FilterState* s, int32_t i);                               // get
int32_t StoreCell(FilterState* s, int32_t v, int32_t i);                          // put

// Source reads. They need srcBase, srcRowBytes and bounds that describe a
// non-empty frame, as they do whenever the render loop runs a formula; every
// read then stays inside the source pixel map.
int32_t SourceAt(const FilterState* s, int32_t x, int32_t y, int32_t z);          // src, src0, src1
int32_t SourceAtPolar(const FilterState* s, int32_t d, int32_t m, int32_t z);     // rad, rad0
int32_t SourceAtPolar1(const FilterState* s, int32_t d, int32_t m, int32_t z);    // rad1
// w[0..8] are w1..w9: three rows of three, the row before the current one
// in memory first, each left to right.
int32_t Convolve(const FilterState* s, const int32_t w[9], int32_t d);           // cnv, cnv0, cnv1
