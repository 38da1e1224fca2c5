#include "obs/obs_settings.h"

#include <algorithm>

#include "engine/preset_library.h"
#include "obs/fault_text.h"

namespace {

const char* const kFormulaKeys[kFormulaCount] = {"blue", "green", "red", "alpha"};
const char* const kSliderKeys[kSliderCount] = {"slider0", "slider1", "slider2", "slider3",
                                               "slider4", "slider5", "slider6", "slider7"};
const char* const kFaultKey = "fault";

// The keys chosen rather than typed whose change can change the fault or
// the slider labels: the properties are shown again at once.
const char* const kChosenBuildKeys[] = {"single", "preset", "settings_file"};

int32_t Clamped(long long value, int32_t low, int32_t high) {
    return static_cast<int32_t>(std::min<long long>(std::max<long long>(value, low), high));
}

// The preset chosen in data, when there is one that loads.
bool ChosenPreset(obs_data_t* data, Preset* preset) {
    const char* name = data ? obs_data_get_string(data, "preset") : "";
    std::string ignored;
    return name && *name && LoadPresetNamed(name, preset, &ignored);
}

// Slider j's label, with the chosen preset's name for it when it lists
// the slider.
std::string SliderLabel(const Preset* chosen, int j) {
    std::string label = obs_module_text(kSliderKeys[j]);
    if (chosen && chosen->slider[j].used && !chosen->slider[j].label.empty()) label += ": " + chosen->slider[j].label;
    return label;
}

void LabelSliders(obs_properties_t* properties, obs_data_t* data) {
    Preset preset;
    const Preset* chosen = ChosenPreset(data, &preset) ? &preset : nullptr;
    for (int j = 0; j < kSliderCount; ++j) {
        obs_property_t* slider = obs_properties_get(properties, kSliderKeys[j]);
        if (slider) obs_property_set_description(slider, SliderLabel(chosen, j).c_str());
    }
}

void ShowFault(obs_data_t* data, const std::string& fault) {
    obs_data_set_string(data, kFaultKey,
                        fault.empty() ? obs_module_text("fault.none") : FaultWithMarkedPlace(fault).c_str());
}

// The fault line as the settings now stand: checked here, so the
// properties show it as soon as a formula is typed.
void CheckAndShowFault(obs_properties_t* properties, obs_data_t* data) {
    FilterSettings settings;
    std::string fault;
    BuildFilterSettings(ReadObsFilterSettings(data).parameters, &settings, &fault);
    ShowFault(data, fault);
    obs_property_t* line = obs_properties_get(properties, kFaultKey);
    if (line) obs_property_text_set_info_type(line, fault.empty() ? OBS_TEXT_INFO_NORMAL : OBS_TEXT_INFO_ERROR);
}

bool ChosenBuildKeyChanged(obs_properties_t* properties, obs_property_t*, obs_data_t* data) {
    LabelSliders(properties, data);
    CheckAndShowFault(properties, data);
    return true;   // shown again with the new labels and fault
}

// OBS builds its form again when a callback asks to be shown again, and
// the box being typed in then loses its cursor to the start: a typed
// formula is checked, but shown by the check button or the next choice.
bool FormulaTyped(obs_properties_t* properties, obs_property_t*, obs_data_t* data) {
    CheckAndShowFault(properties, data);
    return false;
}

bool CheckClicked(obs_properties_t* properties, obs_property_t*, void*) {
    auto* source = static_cast<obs_source_t*>(obs_properties_get_param(properties));
    if (!source) return false;
    obs_data_t* settings = obs_source_get_settings(source);
    CheckAndShowFault(properties, settings);
    obs_data_release(settings);
    return true;
}

void AddPresetList(obs_properties_t* properties) {
    obs_property_t* list = obs_properties_add_list(properties, "preset", obs_module_text("preset"),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_list_add_string(list, obs_module_text("preset.none"), "");
    PresetLibrary library = LoadPresetLibrary();
    for (const Preset& preset : library.presets) {
        std::string item = std::string(PresetCategoryTitle(preset.category)) + ": " + preset.title;
        obs_property_list_add_string(list, item.c_str(), preset.name.c_str());
    }
}

}  // namespace

void SetObsFilterDefaults(obs_data_t* data) {
    for (const char* key : kFormulaKeys) obs_data_set_default_string(data, key, "");
    obs_data_set_default_bool(data, "single", false);
    for (const char* key : kSliderKeys) obs_data_set_default_int(data, key, 0);
    obs_data_set_default_string(data, "preset", "");
    obs_data_set_default_string(data, "settings_file", "");
    obs_data_set_default_bool(data, "file_sliders", false);
    obs_data_set_default_int(data, "total", 0);
}

ObsFilterSettings ReadObsFilterSettings(obs_data_t* data) {
    ObsFilterSettings read;
    for (int k = 0; k < kFormulaCount; ++k) read.parameters.formula[k] = obs_data_get_string(data, kFormulaKeys[k]);
    read.parameters.single = obs_data_get_bool(data, "single");
    read.parameters.preset = obs_data_get_string(data, "preset");
    read.parameters.settingsPath = obs_data_get_string(data, "settings_file");
    read.fileSliders = obs_data_get_bool(data, "file_sliders");
    // Scene files written by hand may hold any integer: the nearest the
    // filter takes.
    for (int j = 0; j < kSliderCount; ++j) read.sliders[j] = Clamped(obs_data_get_int(data, kSliderKeys[j]), 0, 255);
    read.total = Clamped(obs_data_get_int(data, "total"), 0, INT32_MAX);
    return read;
}

obs_properties_t* MakeObsFilterProperties(obs_source_t* filter) {
    obs_properties_t* properties = obs_properties_create();
    obs_properties_set_param(properties, filter, nullptr);
    obs_property_t* fault = obs_properties_add_text(properties, kFaultKey, obs_module_text("fault"), OBS_TEXT_INFO);
    obs_property_text_set_info_word_wrap(fault, false);
    obs_properties_add_button(properties, "check", obs_module_text("check"), CheckClicked);
    AddPresetList(properties);
    obs_properties_add_path(properties, "settings_file", obs_module_text("settings_file"), OBS_PATH_FILE,
                            obs_module_text("settings_file.filter"), nullptr);
    for (const char* key : kFormulaKeys) {
        obs_property_t* formula = obs_properties_add_text(properties, key, obs_module_text(key), OBS_TEXT_MULTILINE);
        obs_property_text_set_monospace(formula, true);
    }
    obs_properties_add_bool(properties, "single", obs_module_text("single"));
    obs_properties_add_bool(properties, "file_sliders", obs_module_text("file_sliders"));
    for (const char* key : kSliderKeys) obs_properties_add_int_slider(properties, key, obs_module_text(key), 0, 255, 1);
    obs_properties_add_int(properties, "total", obs_module_text("total"), 0, INT32_MAX, 1);
    for (const char* key : kChosenBuildKeys)
        obs_property_set_modified_callback(obs_properties_get(properties, key), ChosenBuildKeyChanged);
    for (const char* key : kFormulaKeys)
        obs_property_set_modified_callback(obs_properties_get(properties, key), FormulaTyped);
    if (filter) {
        obs_data_t* current = obs_source_get_settings(filter);
        LabelSliders(properties, current);
        CheckAndShowFault(properties, current);
        obs_data_release(current);
    }
    return properties;
}
