#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "entry/settings_record.h"

// formix make: a standalone filter module written from the generator
// module's file, patched with the settings the options describe.
int RunMakeCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// The module-name rule: a file name in the module folder on Windows (the
// generator dialog's rule, generator/module_name.h), then 1 to 8 letters,
// digits, underscores or hyphens, and not the generator module's own name
// (generatorPath's file name without extension), nor "Formix", in any
// letter case. Empty when the name is acceptable, otherwise why not.
std::string ModuleNameProblem(const std::string& name, const std::string& generatorPath);

// What a new standalone filter carries beside its formulas and sliders:
// its module name, title, author line, and the sliders and maps its dialog
// offers, with their labels.
struct ModuleOffer {
    std::string name, title, author;
    bool sliderOffered[kSliderCount];
    std::string sliderLabel[kSliderCount];
    bool mapOffered[kMapCount];
    std::string mapLabel[kMapCount];
};

void ClearModuleOffer(ModuleOffer* offer);

// Empty when the offer can make a module beside generatorPath, otherwise
// why not: the name (ModuleNameProblem), a title or author or label too
// long for its field, or a map offered together with one of its own two
// sliders, which the generator dialog never allows.
std::string ModuleOfferProblem(const ModuleOffer& offer, const std::string& generatorPath);

// The generator module's bytes patched into the standalone filter that the
// settings (formulas, sliders) and the offer describe, in memory. False
// with a message when the module cannot be patched; *patchedResources
// tells whether the settings went in or only the export name.
bool MakeModuleBytes(const ModuleOffer& offer, const FilterSettings& settings, std::vector<uint8_t>* module,
                     bool* patchedResources, std::string* error);
