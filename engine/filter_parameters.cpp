/*
 * Turns the parameters a front end collects into filter settings, and keeps one filter built from
 * them. BuildFilterSettings starts from the default settings, lays a settings file or a preset
 * over them, then each formula given, and fails when a formula that runs does not fit or compile.
 * BuildFilterIfChanged rebuilds only when those parameters differ from the last ones, and
 * ChooseSliders picks each frame's slider values.
 */
#include "engine/filter_parameters.h"

#include <cstring>

#include "dialog/settings_file.h"
#include "engine/formula_check.h"
#include "engine/formula_diagnostic.h"
#include "engine/preset_library.h"

namespace {

// A gallery effect's formulas, slider values and single-formula mode.
bool ApplyPresetNamed(const std::string& name, FilterSettings* settings, std::string* fault) {
    Preset preset;
    if (!LoadPresetNamed(name, &preset, fault)) {
        *fault = "preset: " + *fault;
        return false;
    }
    ApplyPreset(preset, settings);
    return true;
}

}  // namespace

// Sliders are not compared: they leave the compiled set as it is, so changing them never forces a
// rebuild.
bool SameFilterParameters(const FilterParameters& a, const FilterParameters& b) {
    for (int k = 0; k < kFormulaCount; ++k)
        if (a.formula[k] != b.formula[k]) return false;
    return a.settingsPath == b.settingsPath && a.preset == b.preset && a.single == b.single;
}

// A formula too long for its field that would not run is left out, as one
// that would not compile is no fault.
bool BuildFilterSettings(const FilterParameters& from, FilterSettings* settings, std::string* fault) {
    StartFilterSettings(settings);
    if (!from.settingsPath.empty() && !from.preset.empty()) {
        *fault = "settings and preset both give the formulas: set one of them";
        return false;
    }
    if (!from.settingsPath.empty() && !ReadSettingsFile(from.settingsPath.c_str(), settings, fault)) return false;
    if (!from.preset.empty() && !ApplyPresetNamed(from.preset, settings, fault)) return false;
    // A preset written for one formula keeps its mode; single turns any
    // other set into single-formula mode.
    settings->singleFormula = from.single || (!from.preset.empty() && settings->singleFormula) ? 1 : 0;
    for (int k = 0; k < kFormulaCount; ++k) {
        const std::string& text = from.formula[k];
        if (text.empty()) continue;
        if (FitsFormulaField(text)) {
            SetFormulaText(settings, k, text);
        } else if (FormulaRuns(*settings, k)) {
            FormulaFault tooLong = FormulaLengthFault(k, text, true);
            *fault = std::string("the filter does not compile:\n") + ChannelName(k) + " " +
                     SpanDiagnostic(text, tooLong.start, tooLong.end, tooLong.reason);
            // SpanDiagnostic ends in a newline; the fault carries none.
            fault->pop_back();
            return false;
        }
    }
    FormulaCheck check;
    CheckFormulas(*settings, &check);
    if (check.usedFailures > 0) {
        *fault = "the filter does not compile:\n" + check.report;
        if (fault->back() == '\n') fault->pop_back();
        return false;
    }
    return true;
}

bool BuildFilterIfChanged(BuiltFilter* built, const FilterParameters& parameters) {
    if (built->built && SameFilterParameters(parameters, built->from)) return false;
    StopFrameFilter(&built->filter);
    // The filter is marked built from these parameters even when building fails, so the same
    // failing ones are not tried again on every call.
    built->built = true;
    built->from = parameters;
    built->fault.clear();
    FilterSettings settings;
    built->usable = BuildFilterSettings(parameters, &settings, &built->fault);
    if (!built->usable) return true;
    std::memcpy(built->fileSliders, settings.sliderValue, sizeof built->fileSliders);
    StartFrameFilter(&built->filter, settings);
    return true;
}

void StopBuiltFilter(BuiltFilter* built) { StopFrameFilter(&built->filter); }

void ChooseSliders(const BuiltFilter& built, bool fileSliders, const int32_t given[kSliderCount],
                   int32_t values[kSliderCount]) {
    // This is decided by the parameters, not the values: with neither a file nor a preset, the
    // given values are used even when fileSliders is set.
    bool fromFile = !built.from.settingsPath.empty() || !built.from.preset.empty();
    std::memcpy(values, fileSliders && fromFile ? built.fileSliders : given, sizeof(int32_t) * kSliderCount);
}
