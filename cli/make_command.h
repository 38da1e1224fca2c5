#pragma once

#include <cstdio>
#include <string>

// formix make: a standalone filter module written from the generator
// module's file, patched with the settings the options describe.
int RunMakeCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// The module-name rule: 1 to 8 letters, digits, underscores or hyphens, not
// a device name that Windows reserves, and not the generator module's own
// name (generatorPath's file name without extension), nor "Formix", in any
// letter case. Empty when the name is acceptable, otherwise why not.
std::string ModuleNameProblem(const std::string& name, const std::string& generatorPath);
