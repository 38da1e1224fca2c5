/*
 * Parses the shared filter options and turns them into a settings record. Callers clear a
 * FormulaOptions, then offer each word to TakeFormulaOption, which claims an option with its value
 * and checks it at once. Conflicts with --preset and between --single and -a are caught as soon as
 * the second option arrives. BuildSettings then layers the defaults, the settings file, the
 * preset, the formulas, --single and the sliders in that order, so later layers win.
 */
#include "cli/formula_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dialog/settings_file.h"
#include "engine/formula_check.h"

namespace {

// Indexed by formula slot in the order b, g, r, a; slot 3 is alpha, which --single also writes.
const char* const kChannelOptions[kFormulaCount] = {"-b", "-g", "-r", "-a"};

// A whole decimal number within [low, high].
bool ParseNumber(const char* text, long low, long high, int32_t* value) {
    // Without this test, strtol would read "" as 0 with nothing left over.
    if (!*text) return false;
    char* end = nullptr;
    long parsed = std::strtol(text, &end, 10);
    // Trailing characters, as in "12x", are rejected; strtol does skip leading spaces and accept a
    // sign, so "+7" passes.
    if (*end || parsed < low || parsed > high) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

// J=V with J 0..7 and V 0..255.
bool ParseSlider(const char* text, FormulaOptions* options, std::string* error) {
    const char* equals = std::strchr(text, '=');
    int32_t index, value;
    // The text before '=', or all of it when there is none; it appears in the messages.
    std::string number(text, equals ? static_cast<size_t>(equals - text) : std::strlen(text));
    if (!equals || !ParseNumber(number.c_str(), 0, kSliderCount - 1, &index)) {
        *error = "--slider takes J=V with a slider number J from 0 to 7: '" + std::string(text) + "'";
        return false;
    }
    // For example, "3=300" has a valid index 3, but 300 exceeds 255, so this second message is
    // given.
    if (!ParseNumber(equals + 1, 0, 255, &value)) {
        *error = "--slider " + number + " takes a value from 0 to 255: '" + std::string(equals + 1) + "'";
        return false;
    }
    // A repeated --slider for the same J keeps the last value.
    options->sliderGiven[index] = true;
    options->slider[index] = value;
    return true;
}

// A preset brings its own formulas: a formula or a settings file beside it
// would leave it unclear which one runs.
bool PresetAlone(const FormulaOptions& options, std::string* error) {
    if (options.preset.empty()) return true;
    // The last conflict found is the one named: any formula option outranks --single and
    // --settings, and among formulas the highest slot wins.
    std::string other = options.singleGiven ? "--single" : options.settingsPath.empty() ? "" : "--settings";
    for (int k = 0; k < kFormulaCount; ++k)
        if (options.formulaGiven[k]) other = kChannelOptions[k];
    if (other.empty()) return true;
    *error = "--preset gives the formulas: it cannot go with " + other;
    return false;
}

}  // namespace

// presetFound is not reset; BuildSettings reads it only when preset is non-empty.
void ClearFormulaOptions(FormulaOptions* options) {
    options->settingsPath.clear();
    options->preset.clear();
    for (int k = 0; k < kFormulaCount; ++k) {
        options->formulaGiven[k] = false;
        options->formula[k].clear();
    }
    options->singleGiven = false;
    options->single.clear();
    for (int j = 0; j < kSliderCount; ++j) {
        options->sliderGiven[j] = false;
        options->slider[j] = 0;
    }
}

OptionResult TakeFormulaOption(int argc, char** argv, int* index, FormulaOptions* options, std::string* error) {
    std::string option = argv[*index];
    int channel = -1;
    for (int k = 0; k < kFormulaCount; ++k)
        if (option == kChannelOptions[k]) channel = k;
    bool known = channel >= 0 || option == "--single" || option == "--settings" || option == "--slider" ||
                 option == "--preset";
    // *index is left unchanged, so the caller can treat the word another way.
    if (!known) return OptionResult::NotMine;
    // An option given as the last word is Bad, and *index does not move.
    if (*index + 1 >= argc) {
        *error = option + " needs a value";
        return OptionResult::Bad;
    }
    const char* value = argv[*index + 1];
    *index += 2;
    if (channel >= 0 || option == "--single") {
        if (!FitsFormulaField(value)) {
            *error = option + ": " + FormulaLengthFault(channel >= 0 ? channel : 3, value, true).reason;
            return OptionResult::Bad;
        }
        if (channel >= 0) {
            options->formulaGiven[channel] = true;
            options->formula[channel] = value;
        } else {
            options->singleGiven = true;
            options->single = value;
        }
        // Checked after storing, so the conflict is caught whichever of the two comes first.
        if (options->singleGiven && options->formulaGiven[3]) {
            *error = "--single and -a both give the alpha formula";
            return OptionResult::Bad;
        }
        // PresetAlone runs after every option it could clash with, so the order of --preset and
        // the other option does not matter.
        return PresetAlone(*options, error) ? OptionResult::Taken : OptionResult::Bad;
    }
    if (option == "--settings") {
        // An empty name (an unset shell variable) would otherwise mean no
        // file at all, and the defaults would quietly take its place.
        if (!*value) {
            *error = "--settings needs a file name";
            return OptionResult::Bad;
        }
        options->settingsPath = value;
        return PresetAlone(*options, error) ? OptionResult::Taken : OptionResult::Bad;
    }
    if (option == "--preset") {
        if (!*value) {
            *error = "--preset needs a preset's name (formix presets lists them)";
            return OptionResult::Bad;
        }
        options->preset = value;
        // An unknown name is a mistyped argument, told before any work starts.
        if (!LoadPresetNamed(value, &options->presetFound, error)) return OptionResult::Bad;
        return PresetAlone(*options, error) ? OptionResult::Taken : OptionResult::Bad;
    }
    // Only --slider reaches this point.
    return ParseSlider(value, options, error) ? OptionResult::Taken : OptionResult::Bad;
}

bool BuildSettings(const FormulaOptions& options, FilterSettings* settings, std::string* error) {
    // Layers are applied from lowest to highest priority, so formulas and sliders on the command
    // line override those from the file or the preset.
    StartFilterSettings(settings);
    if (!options.settingsPath.empty() && !ReadSettingsFile(options.settingsPath.c_str(), settings, error))
        return false;
    if (!options.preset.empty()) ApplyPreset(options.presetFound, settings);
    for (int k = 0; k < kFormulaCount; ++k)
        if (options.formulaGiven[k]) SetFormulaText(settings, k, options.formula[k]);
    if (options.singleGiven) {
        SetFormulaText(settings, 3, options.single);
        // A check that succeeds then reports that alpha writes every byte.
        settings->singleFormula = 1;
    }
    for (int j = 0; j < kSliderCount; ++j)
        if (options.sliderGiven[j]) settings->sliderValue[j] = options.slider[j];
    return true;
}
