// The settings a filter of the engine starts from, and the check of its
// formulas that every front end makes before it runs them.
#pragma once

#include <string>
#include <vector>

#include "entry/settings_record.h"

// A standalone filter without a dialog, titled "formix", sliders at 0,
// each formula its own channel's source byte ("b", "g", "r", "a").
void StartFilterSettings(FilterSettings* settings);

// Whether text fits a formula field (at most 1023 characters).
bool FitsFormulaField(const std::string& text);
// Sets formula k to text, which must fit (a longer one is cut to the field).
void SetFormulaText(FilterSettings* settings, int k, const std::string& text);
std::string FormulaText(const FilterSettings& settings, int k);

// Whether formula k runs: in single-formula mode only alpha's does.
bool FormulaRuns(const FilterSettings& settings, int k);

// The text used in messages for channel k: "blue", "green", "red", "alpha".
const char* ChannelName(int k);

// A formula that does not compile: where the compiler stopped, and why.
struct FormulaFault {
    int channel;
    int32_t start, end;   // byte offsets into the formula
    bool runs;            // false for blue, green and red in single-formula mode
    std::string reason;   // "unknown name 'foo'"
};

// The fault of a text too long for a formula field (FitsFormulaField
// false): the characters past the 1023 that fit are marked. Every front
// end that takes formula text says it this way.
FormulaFault FormulaLengthFault(int channel, const std::string& text, bool runs);

// The faults of the four formulas, blue to alpha, compiled as setup
// compiles them.
std::vector<FormulaFault> FindFormulaFaults(const FilterSettings& settings);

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
