/*
 * Lists the gallery's presets from LoadPresetLibrary in one of three forms: an aligned line per
 * preset, one preset shown whole, or a JSON array. RunPresetsCommand reads the arguments, loads
 * the library, and reports each problem with a user file on err. It then narrows the list to the
 * named preset, if there is one, and hands that list to PresetsJson, PrintPreset or PrintList. The
 * exit codes are 2 for a wrong argument, 1 for a name that no preset has, and 0 otherwise.
 */
#include "cli/presets_command.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/help_texts.h"
#include "engine/formula_check.h"
#include "engine/preset_library.h"

namespace {

// A JSON string: quotes, backslashes and control characters escaped; the
// texts are UTF-8 already (the preset reader takes nothing else).
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (c == '\n') {
            json += "\\n";
        } else if (c == '\r') {
            json += "\\r";
        } else if (c == '\t') {
            json += "\\t";
        } else if (u < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

// Only the sliders in use are written, each keeping its own index, so used sliders 0 and 3 give
// indexes 0 and 3 rather than 0 and 1. All the formulas are written, keyed by ChannelName, in
// single-formula mode too.
std::string PresetJson(const Preset& preset) {
    std::string json = "{\"name\": " + JsonString(preset.name) + ", \"title\": " + JsonString(preset.title) +
                       ", \"category\": " + JsonString(preset.category) +
                       ", \"description\": " + JsonString(preset.description) +
                       ", \"single\": " + (preset.single ? "true" : "false") + ", \"sliders\": [";
    bool first = true;
    for (int j = 0; j < kSliderCount; ++j) {
        if (!preset.slider[j].used) continue;
        json += std::string(first ? "" : ", ") + "{\"index\": " + std::to_string(j) +
                ", \"label\": " + JsonString(preset.slider[j].label) +
                ", \"value\": " + std::to_string(preset.slider[j].value) + "}";
        first = false;
    }
    json += "], \"formulas\": {";
    for (int k = 0; k < kFormulaCount; ++k)
        json += std::string(k ? ", " : "") + "\"" + ChannelName(k) + "\": " + JsonString(preset.formula[k]);
    return json + "}}";
}

// A formula as the file writes it: each line indented, CR LF shown as line
// breaks.
void PrintFormula(std::FILE* out, const char* key, const std::string& formula) {
    // The loop runs while start is at most the size, so an empty formula prints one indented empty
    // line. "a\r\nb" prints "a" and "b". When no CR LF remains, end becomes the size, and start =
    // end + 2 passes the size and ends the loop.
    std::fprintf(out, "%s:\n", key);
    size_t start = 0;
    while (start <= formula.size()) {
        size_t end = formula.find("\r\n", start);
        if (end == std::string::npos) end = formula.size();
        std::fprintf(out, "    %s\n", formula.substr(start, end - start).c_str());
        start = end + 2;
    }
}

void PrintPreset(std::FILE* out, const Preset& preset) {
    std::fprintf(out, "%s: %s (%s)\n%s\n\n", preset.name.c_str(), preset.title.c_str(),
                 PresetCategoryTitle(preset.category), preset.description.c_str());
    bool anySlider = false;
    for (int j = 0; j < kSliderCount; ++j) {
        if (!preset.slider[j].used) continue;
        std::fprintf(out, "slider %d: %s = %d\n", j, preset.slider[j].label.c_str(), preset.slider[j].value);
        anySlider = true;
    }
    // Map k is drawn by the slider pair 2k and 2k + 1, so map 1 names sliders 2 and 3.
    for (int k = 0; k < kMapCount; ++k)
        if (preset.mapOffered[k])
            std::fprintf(out, "map %d: %s (drawn by sliders %d and %d)\n", k, preset.mapLabel[k].c_str(), 2 * k,
                         2 * k + 1);
    if (!anySlider) std::fputs("no sliders\n", out);
    std::fputs("\n", out);
    // In single-formula mode only formula[3] is printed, since that one formula gives all four
    // bytes.
    if (preset.single) {
        std::fputs("single-formula mode: one value for all four bytes, alpha too\n", out);
        PrintFormula(out, "formula", preset.formula[3]);
    } else {
        for (int k = 0; k < kFormulaCount; ++k) PrintFormula(out, ChannelName(k), preset.formula[k]);
    }
    std::fprintf(out, "\nmodule name: %s\nfrom: %s\n", preset.module.c_str(), preset.origin.c_str());
}

void PrintList(std::FILE* out, const std::vector<Preset>& presets) {
    // The columns are at least 4 and 8 characters wide and grow to the longest name and category.
    // With names "blur" and "vortex", the name column is 6 wide, and each row adds two spaces
    // before the next column.
    size_t nameWidth = 4, categoryWidth = 8;
    for (const Preset& preset : presets) {
        nameWidth = std::max(nameWidth, preset.name.size());
        categoryWidth = std::max(categoryWidth, preset.category.size());
    }
    for (const Preset& preset : presets)
        std::fprintf(out, "%-*s  %-*s  %s\n", static_cast<int>(nameWidth), preset.name.c_str(),
                     static_cast<int>(categoryWidth), preset.category.c_str(), preset.title.c_str());
}

}  // namespace

std::string PresetsJson(const std::vector<Preset>& presets) {
    std::string json = "[";
    // Every object after the first starts on a new line indented by one space. An empty list gives
    // "[]".
    for (size_t i = 0; i < presets.size(); ++i) json += (i ? ",\n " : "") + PresetJson(presets[i]);
    return json + "]\n";
}

int RunPresetsCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    bool json = false;
    std::string name;
    // The arguments may come in any order: --json anywhere, and at most one name. --help stops the
    // scan at once and prints the full help, whatever else was given.
    for (int i = 0; i < argumentCount; ++i) {
        std::string word = arguments[i];
        if (word == "--help" || word == "-h") {
            std::fputs(FullHelp(*FindCommandHelp("presets")).c_str(), out);
            return 0;
        }
        if (word == "--json") {
            json = true;
        } else if (word.empty() || word[0] == '-' || !name.empty()) {
            std::fprintf(err, "formix: presets: unexpected argument '%s'\n%s", word.c_str(),
                         UsageReminder("presets").c_str());
            return 2;
        } else {
            name = word;
        }
    }
    // Problems with the library are reported on err, but they do not change the exit code.
    PresetLibrary library = LoadPresetLibrary();
    // A broken user file is told, and the others are listed all the same.
    for (const std::string& problem : library.problems) std::fprintf(err, "formix: %s\n", problem.c_str());
    std::vector<Preset> shown = library.presets;
    if (!name.empty()) {
        const Preset* preset = FindPreset(library, name);
        if (!preset) {
            std::fprintf(err, "formix: %s\n", MissingPresetMessage(library, name).c_str());
            return 1;
        }
        // A named preset is shown alone, so with --json it still comes out as an array of one
        // object.
        shown = {*preset};
    }
    if (json)
        std::fputs(PresetsJson(shown).c_str(), out);
    else if (!name.empty())
        PrintPreset(out, shown.front());
    else
        PrintList(out, shown);
    return 0;
}
