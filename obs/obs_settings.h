// The filter's settings as OBS keeps them (obs_data): their keys, their
// defaults, the properties OBS shows for them, and what the engine takes
// from them. Scene files and scripts set these keys by name.
#pragma once

#include <obs-module.h>

#include <cstdint>
#include <string>

#include "engine/filter_parameters.h"

// What one update of the settings gives the running filter.
struct ObsFilterSettings {
    FilterParameters parameters;          // what defines the formula set
    bool fileSliders = false;             // the settings file's or preset's slider values
    int32_t sliders[kSliderCount] = {};   // slider0 .. slider7, 0..255
    int32_t total = 0;                    // T
};

void SetObsFilterDefaults(obs_data_t* data);

ObsFilterSettings ReadObsFilterSettings(obs_data_t* data);

// The properties of the filter (null: of no instance): formulas, single,
// preset, settings file, file_sliders, sliders (labelled from the chosen
// preset), total and the fault line, which shows the fault of the current
// settings (written into them as the "fault" key, which the line shows),
// with a button that checks the formulas as typed. Called on OBS's UI
// thread only: the video thread never writes the settings.
obs_properties_t* MakeObsFilterProperties(obs_source_t* filter);
