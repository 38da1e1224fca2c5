/*
 * Sets up a filter's default settings, reads and writes its fixed-size formula fields, and
 * compiles all four formulas to find their faults. FindFormulaFaults compiles each formula as
 * setup does and keeps its span and reason. CheckFormulas sorts those faults by whether their
 * formula runs and joins their diagnostics into one report.
 */
#include "engine/formula_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/formula_diagnostic.h"

namespace {

const char* const kChannelNames[kFormulaCount] = {"blue", "green", "red", "alpha"};
const char* const kSourceByteFormulas[kFormulaCount] = {"b", "g", "r", "a"};

std::string FailureDiagnostic(const FilterSettings& settings, const FormulaFault& fault) {
    std::string reason = fault.reason;
    if (!fault.runs) reason += " (unused: in single-formula mode only the alpha formula runs)";
    return std::string(ChannelName(fault.channel)) + " " +
           SpanDiagnostic(FormulaText(settings, fault.channel), fault.start, fault.end, reason);
}

}  // namespace

void StartFilterSettings(FilterSettings* settings) {
    // Zeroing first leaves the sliders, flags and labels at 0 before the few fields below are set.
    std::memset(settings, 0, sizeof *settings);
    settings->size = kSettingsRecordSize;
    settings->standalone = 1;
    std::snprintf(settings->title, kTextBytes, "formix");
    for (int k = 0; k < kFormulaCount; ++k) SetFormulaText(settings, k, kSourceByteFormulas[k]);
}

// The test is strictly less, so the zero after the text still fits in the field.
bool FitsFormulaField(const std::string& text) { return text.size() < static_cast<size_t>(kFormulaBytes); }

void SetFormulaText(FilterSettings* settings, int k, const std::string& text) {
    // Clearing the whole field leaves no bytes of a longer earlier formula after the new one.
    std::memset(settings->formula[k], 0, kFormulaBytes);
    // A caller that did not check the length cuts the text, never the
    // fields after it.
    std::memcpy(settings->formula[k], text.data(), std::min(text.size(), size_t(kFormulaBytes - 1)));
}

std::string FormulaText(const FilterSettings& settings, int k) {
    // The read stops at the field's end even when no zero byte is found there.
    return std::string(settings.formula[k], strnlen(settings.formula[k], kFormulaBytes));
}

// Channel 3 is alpha.
bool FormulaRuns(const FilterSettings& settings, int k) { return settings.singleFormula == 0 || k == 3; }

const char* ChannelName(int k) { return kChannelNames[k]; }

FormulaFault FormulaLengthFault(int channel, const std::string& text, bool runs) {
    // The span starts at the first character past the field: a 1030-character text gives a span
    // from 1023 to 1030.
    const int32_t fits = kFormulaBytes - 1;
    return {channel, fits, static_cast<int32_t>(text.size()), runs,
            "the formula has " + std::to_string(text.size()) + " characters; at most " + std::to_string(fits) +
                " fit"};
}

std::vector<FormulaFault> FindFormulaFaults(const FilterSettings& settings) {
    std::vector<FormulaFault> faults;
    for (int k = 0; k < kFormulaCount; ++k) {
        std::string formula = FormulaText(settings, k);
        CompileOutcome outcome;
        CompileWholeFormula(formula, &outcome);
        if (outcome.result == 0) continue;
        FormulaFault fault = {k, 0, 0, FormulaRuns(settings, k), FailureReason(formula, outcome)};
        FaultSpan(formula, outcome, &fault.start, &fault.end);
        faults.push_back(fault);
    }
    return faults;
}

void CheckFormulas(const FilterSettings& settings, FormulaCheck* check) {
    check->usedFailures = 0;
    check->unusedFailures = 0;
    check->report.clear();
    for (const FormulaFault& fault : FindFormulaFaults(settings)) {
        // Each fault adds one to one of the two counters, chosen by whether its formula runs.
        ++(fault.runs ? check->usedFailures : check->unusedFailures);
        check->report += FailureDiagnostic(settings, fault);
    }
}
