/*
 * Builds the settings record the module ships with: a zeroed record that then gets its flags, two
 * slider values, texts and four formulas.
 */
#include "shipped_settings.h"

#include <cstdio>
#include <cstring>

namespace {

// snprintf cuts longer text to fit kTextBytes with its terminator, so a field never overruns.
void SetText(char* field, const char* text) { std::snprintf(field, kTextBytes, "%s", text); }

}  // namespace

FilterSettings ShippedSettings() {
    FilterSettings s;
    // Every field not set below stays zero, padding included.
    std::memset(&s, 0, sizeof s);
    s.size = kSettingsRecordSize;
    s.standalone = 1;
    s.singleFormula = 0;
    s.sliderValue[0] = 16;
    s.sliderValue[1] = 243;
    s.showDialog = 0;
    SetText(s.title, "Formix Limiter");
    SetText(s.author, "Formix: blue, green and red kept within 20..235");
    SetText(s.moduleName, "FormixLm");
    for (int k = 0; k < kMapCount; ++k) std::snprintf(s.mapLabel[k], kTextBytes, "Map %d", k);
    for (int j = 0; j < kSliderCount; ++j)
        std::snprintf(s.sliderLabel[j], kTextBytes, "Regler %d:", j);
    // Each of the first three formulas clamps one channel: b = 250 gives 235, b = 5 gives 20, b =
    // 100 stays 100; the fourth passes a unchanged.
    std::snprintf(s.formula[0], kFormulaBytes, "%s", "(b<20)?20:(b>235?235:b)");
    std::snprintf(s.formula[1], kFormulaBytes, "%s", "(g<20)?20:(g>235?235:g)");
    std::snprintf(s.formula[2], kFormulaBytes, "%s", "(r<20)?20:(r>235?235:r)");
    std::snprintf(s.formula[3], kFormulaBytes, "%s", "a");
    return s;
}
