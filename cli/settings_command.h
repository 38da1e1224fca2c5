// formix settings: shows the sliders and formulas of a settings file, or
// writes a settings file from the options that choose a filter.
#pragma once

#include <cstdio>

// The settings command; `arguments` are the words after "settings". The
// listing goes to out, help to out, every complaint to err as one line.
// Returns the exit code: 0 done, 1 a file could not be read or written, 2
// usage error.
int RunSettingsCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
