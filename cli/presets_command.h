#pragma once

#include <cstdio>
#include <string>
#include <vector>

struct Preset;

// formix presets [NAME] [--json]: the gallery's effects, one line each; one
// effect whole; or all of them as JSON for other programs.
int RunPresetsCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// A JSON array of the presets' objects: name, title, category,
// description, single, sliders (index, label, value) and formulas (blue,
// green, red, alpha, as the engine compiles them).
std::string PresetsJson(const std::vector<Preset>& presets);
