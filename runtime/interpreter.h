// The portable backend: runs a decoded formula template by template, with
// the same values as the x86-32 code.
#pragma once

#include <cstdint>

#include "compiler/code_decoder.h"

int32_t RunInterpreted(const DecodedProgram& program, FilterState* state);
