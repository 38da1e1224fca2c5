// The gallery: ready effects by name. Each effect is a preset file, a small
// text of its own (presets/*.preset, docs/gallery.md says how to write one):
// its name, title, category, description, the sliders it uses with their
// labels and starting values, and its formulas. The files of presets/ are
// built into the engine, so every front end has them; a user's own files in
// $XDG_DATA_HOME/formix/presets (~/.local/share/formix/presets) add effects
// or replace built-in ones of the same name.
#pragma once

#include <string>
#include <vector>

#include "entry/settings_record.h"

struct PresetSlider {
    bool used;            // listed by the preset: it means something there
    std::string label;
    int32_t value;        // 0..255
};

struct Preset {
    std::string name;         // lower-case letters, digits and '-'
    std::string title;
    std::string category;     // one of the names PresetCategories() lists
    std::string description;  // one line
    std::string module;       // a standalone module's name: 1 to 8 letters, digits and '-'
    bool single;              // the alpha formula writes all four bytes
    PresetSlider slider[kSliderCount];
    bool mapOffered[kMapCount];   // the effect reads map k: offer the map, not its two sliders
    std::string mapLabel[kMapCount];
    std::string formula[kFormulaCount];   // as the engine compiles them: lines end with CR LF
    std::string origin;       // "built-in" or the file's path
};

struct PresetCategory {
    const char* name;    // as a preset file names it: "colour"
    const char* title;   // as lists show it: "Colour and tone"
};

// The categories in the order lists show them.
const std::vector<PresetCategory>& PresetCategories();
const char* PresetCategoryTitle(const std::string& name);   // "" for an unknown name

// The module name a preset's standalone filter gets when its file gives
// none: its name without hyphens, cut to 8 characters.
std::string DerivedModuleName(const std::string& presetName);

// Reads one preset file's text. origin names it in messages. False with
// "ORIGIN:LINE: REASON" when the text is not a preset: a line that is not
// understood, a field missing, given twice or out of range, a formula that
// is too long or does not compile (its line and column in the file).
bool ParsePreset(const std::string& text, const std::string& origin, Preset* preset, std::string* error);

struct PresetLibrary {
    std::vector<Preset> presets;        // by category, then name
    std::vector<std::string> problems;  // user files that were not read, each "PATH:LINE: REASON"
};

// The built-in presets alone.
PresetLibrary BuiltInPresets();

// The built-in presets with the user's folder over them (a user preset
// replaces the built-in one of its name). A user file that does not read is
// listed in problems and left out; the others still load.
PresetLibrary LoadPresetLibrary();

// $XDG_DATA_HOME/formix/presets, or ~/.local/share/formix/presets; "" when
// neither XDG_DATA_HOME nor HOME is set.
std::string UserPresetFolder();

// Adds the .preset files of folder over the library's presets, by name.
void AddPresetFolder(const std::string& folder, PresetLibrary* library);

const Preset* FindPreset(const PresetLibrary& library, const std::string& name);

// The effect of that name in LoadPresetLibrary(); false with
// MissingPresetMessage when there is none.
bool LoadPresetNamed(const std::string& name, Preset* preset, std::string* error);

// Why FindPreset found nothing: the fault of the user's file of that name
// ("PATH:LINE: REASON") when there is one that did not read, else "no
// preset is named 'NAME' (formix presets lists them)".
std::string MissingPresetMessage(const PresetLibrary& library, const std::string& name);

// The preset's formulas, single-formula mode and slider values over the
// settings, with its slider and map labels and what a standalone filter of
// it offers (the sliders it lists, or the maps it reads in place of their
// sliders) and its title.
void ApplyPreset(const Preset& preset, FilterSettings* settings);
