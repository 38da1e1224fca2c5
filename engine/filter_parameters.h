// The parameters a front end's user sets (a settings file, a preset, the
// four formulas, single-formula mode, file_sliders and the sliders), and the
// filter built from them: built again only when the ones that define the
// formula set change. The frei0r plug-in and the OBS module both take
// these, with the same meaning.
#pragma once

#include <cstdint>
#include <string>

#include "engine/frame_filter.h"
#include "entry/settings_record.h"

// What defines the formula set.
struct FilterParameters {
    std::string settingsPath;                // a .qvs file, or empty
    std::string preset;                      // a gallery effect by name, or empty
    std::string formula[kFormulaCount];      // blue, green, red, alpha; empty: the file's, else the source byte
    bool single = false;
};

bool SameFilterParameters(const FilterParameters& a, const FilterParameters& b);

// The settings the parameters describe: the settings file's or the
// preset's formulas and sliders (when there is one), then each formula
// given. False with the fault when the file cannot be read, there is no
// such preset, both are given, or a formula that runs is too long or does
// not compile (as `formix check` says it, with its line and column).
bool BuildFilterSettings(const FilterParameters& parameters, FilterSettings* settings, std::string* fault);

// A filter built from parameters, usable or not.
struct BuiltFilter {
    bool built = false;                 // built (usable or not) from `from`
    FilterParameters from;
    bool usable = false;                // it compiled: frames go through it
    std::string fault;                  // why not, when not usable
    int32_t fileSliders[kSliderCount] = {};   // the settings file's or the preset's, when there is one
    FrameFilter filter;
};

// Builds the filter from parameters unless it was built from the same
// ones; true when it built.
bool BuildFilterIfChanged(BuiltFilter* built, const FilterParameters& parameters);

// Disposes of the running filter, when one is open.
void StopBuiltFilter(BuiltFilter* built);

// The slider values a frame uses: the settings file's or the preset's with
// fileSliders (when the filter has one of them), else the given ones.
void ChooseSliders(const BuiltFilter& built, bool fileSliders, const int32_t given[kSliderCount],
                   int32_t values[kSliderCount]);
