// formix check: compiles the four formulas of a filter and reports each
// failure as a compiler would. Render uses the same report before it
// refuses a filter.
#pragma once

#include <cstdio>
#include <string>

#include "entry/settings_record.h"

struct FormulaCheck {
    int usedFailures;     // formulas that would run and do not compile
    int unusedFailures;   // blue, green and red in single-formula mode
    std::string report;   // a diagnostic for each failure, blue to alpha
};

// Compiles all four formulas, as setup does. Each failure is reported as
// "CHANNEL formula:LINE:COLUMN: error: REASON", the formula's line and a
// caret under the span; a formula that single-formula mode does not run is
// marked unused.
void CheckFormulas(const FilterSettings& settings, FormulaCheck* check);

// The check command; `arguments` are the words after "check". Returns 0
// when every formula compiles, 1 when any fails, 2 for a usage error.
int RunCheckCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
