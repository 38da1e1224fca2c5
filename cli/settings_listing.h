#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "entry/settings_record.h"

// Prints a settings record for people: flags, sliders with what is offered,
// texts and the four formulas by channel.
void PrintSettingsRecord(std::FILE* out, const FilterSettings& settings);

// A fixed-size text field up to its NUL, quoted so that control and
// non-ASCII bytes show as \xHH.
std::string QuotedField(const char* field, size_t size);
