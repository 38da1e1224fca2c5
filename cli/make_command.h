#pragma once

#include <cstdio>
#include <string>

// formix make: a standalone filter module written from the generator
// module's file, patched with the settings the options describe.
int RunMakeCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// The module-name rule: a file name in the module folder on Windows (the
// generator dialog's rule, generator/module_name.h), then 1 to 8 letters,
// digits, underscores or hyphens, and not the generator module's own name
// (generatorPath's file name without extension), nor "Formix", in any
// letter case. Empty when the name is acceptable, otherwise why not.
std::string ModuleNameProblem(const std::string& name, const std::string& generatorPath);
