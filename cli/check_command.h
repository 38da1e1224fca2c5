// formix check: compiles the four formulas of a filter and reports each
// failure as a compiler would (CheckFormulas). Render makes the same check
// before it refuses a filter.
#pragma once

#include <cstdio>
#include <string>

#include "engine/formula_check.h"

// The check command; `arguments` are the words after "check". Returns 0
// when every formula compiles, 1 when any fails, 2 for a usage error.
int RunCheckCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
