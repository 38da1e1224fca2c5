// The options that say which filter to run, shared by render, check and
// settings: -b, -g, -r, -a FORMULA, --single FORMULA, --settings FILE,
// --preset NAME and --slider J=V.
#pragma once

#include <cstdint>
#include <string>

#include "engine/formula_check.h"
#include "engine/preset_library.h"

struct FormulaOptions {
    std::string settingsPath;              // empty: none
    std::string preset;                    // --preset: a gallery effect's name, or empty
    Preset presetFound;                    // that effect, as read when the option was taken
    bool formulaGiven[kFormulaCount];      // -b, -g, -r, -a
    std::string formula[kFormulaCount];
    bool singleGiven;                      // --single
    std::string single;
    bool sliderGiven[kSliderCount];        // --slider J=V
    int32_t slider[kSliderCount];
};

void ClearFormulaOptions(FormulaOptions* options);

enum class OptionResult { Taken, NotMine, Bad };

// Takes argv[*index], and its value, when it is one of these options,
// advancing *index past them. Bad, with a message, for a missing or bad
// value.
OptionResult TakeFormulaOption(int argc, char** argv, int* index, FormulaOptions* options, std::string* error);

// The settings record the options describe: a standalone filter without a
// dialog whose formulas default to each channel's own source byte, with
// the settings file's or the preset's sliders and formulas (when one was
// given) and then the options' own. False with a message when the file
// cannot be read or no preset has the name.
bool BuildSettings(const FormulaOptions& options, FilterSettings* settings, std::string* error);
