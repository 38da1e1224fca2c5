#pragma once

#include <cstdio>

#include "entry/settings_record.h"

// Prints a settings record for people: flags, sliders with what is offered,
// texts and the four formulas by channel.
void PrintSettingsRecord(std::FILE* out, const FilterSettings& settings);
