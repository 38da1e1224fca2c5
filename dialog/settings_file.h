// Settings files: the slider values and the four formulas of a settings
// record as lines of text, read and written by the settings dialog and the
// formix tool alike.
#pragma once

#include <string>

#include "entry/settings_record.h"

// Writes the settings' sliders and formulas to path, completely or not at
// all: a failed write leaves no file behind, and an existing file is only
// replaced by a complete one. False with a message on failure.
bool WriteSettingsFile(const char* path, const FilterSettings& settings, std::string* error);

// Reads a settings file into the settings' sliders and formulas. False with
// a message naming the line that failed; what the record holds then is
// described with the codec.
bool ReadSettingsFile(const char* path, FilterSettings* settings, std::string* error);
