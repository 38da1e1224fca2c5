// Preset files, read in one pass over their lines.
//
//   # a comment line
//   name: sepia
//   title: Sepia
//   category: colour
//   description: Warm brown tones, like an old photograph.
//   module: sepia                     optional: a standalone module's name (1 to 8)
//   slider 0: Strength = 200          label = starting value (0..255)
//   map 1: Tone curve                 the effect reads map 1 (sliders 2 and 3 draw it)
//
//   red:                              a formula: the indented lines below it,
//       // comments as in any formula    their common indent removed, joined
//       i + val(0, 0, 40)                with CR LF as the engine expects
//   green: i                          or the whole formula on the key's line
//
// Four formulas (blue, green, red, alpha), or one (formula:) whose value
// goes to all four bytes, alpha too, in single-formula mode. Every fault
// is told with the file's line, and a formula that does not compile with
// the line and column in the file where the compiler stopped.
#include "engine/preset_library.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "engine/formula_check.h"
#include "engine/formula_diagnostic.h"

namespace {

// The keys are listed in channel order, so index k names formula[k] and the reader's formulas[k].
const char* const kFormulaKeys[kFormulaCount] = {"blue", "green", "red", "alpha"};
const char kSingleKey[] = "formula";
const char kPresetExtension[] = ".preset";
// No preset file is anywhere near this; a larger file is not read.
constexpr size_t kLargestPresetBytes = 64 * 1024;

// This is thrown anywhere in the read with the file's line number; ParsePreset catches it and
// reports "origin:line: reason".
struct PresetError {
    int line;
    std::string reason;
};

// Where each line of a formula came from: its first byte in the formula
// text, its line in the file, and how much indent was cut from it.
struct FormulaLine {
    // A byte offset into the joined formula text; lines are stored in rising order of start, which
    // FormulaError relies on.
    size_t start;
    int fileLine;
    size_t indent;
};

struct FormulaSource {
    int keyLine = 0;   // 0 while the formula is not given
    std::vector<FormulaLine> lines;
};

// Only spaces and tabs count as blank here; an all-blank text gives an empty string.
std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool IsBlank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Returns npos for a blank line; callers call it only on lines with text.
size_t IndentOf(const std::string& line) { return line.find_first_not_of(" \t"); }

// Splits on LF and drops one CR before it, so LF and CR LF files read alike. A final LF adds no
// empty line, and an empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// A name is 1 to 64 lower-case letters, digits and '-', not starting with '-': 'old-film' passes,
// while 'Sepia' and '-x' do not.
bool ValidName(const std::string& name) {
    if (name.empty() || name.size() > 64 || name.front() == '-') return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

// A whole number from low to high, digits only.
bool ReadIndex(const std::string& text, int low, int high, int* value) {
    // At most three digits and no sign, so atoi cannot overflow; '007' reads as 7.
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    *value = std::atoi(text.c_str());
    return *value >= low && *value <= high;
}

struct PresetReader {
    Preset* preset;
    bool seen[4] = {};   // name, title, category, description
    bool sliderSeen[kSliderCount] = {};
    // 0 for a map that is not given, else its file line, for the duplicate check and for errors
    // about its sliders.
    int mapLine[kMapCount] = {};
    FormulaSource formulas[kFormulaCount];
    // The source of the 'formula:' key, whose text goes to formula[3].
    FormulaSource single;
};

void ReadText(PresetReader* reader, int line, const std::string& key, const std::string& value) {
    static const char* const kTextKeys[4] = {"name", "title", "category", "description"};
    // The loop stops only on a match; ReadPresetLines calls this only with one of the four keys.
    int which = 0;
    while (key != kTextKeys[which]) ++which;
    if (reader->seen[which]) throw PresetError{line, "'" + key + "' is given twice"};
    reader->seen[which] = true;
    if (value.empty()) throw PresetError{line, "'" + key + "' is empty"};
    // kTextBytes counts the closing zero, so at most kTextBytes - 1 characters fit.
    if (value.size() >= static_cast<size_t>(kTextBytes))
        throw PresetError{line, "'" + key + "' is longer than " + std::to_string(kTextBytes - 1) + " characters"};
    Preset* preset = reader->preset;
    if (which == 0) {
        if (!ValidName(value))
            throw PresetError{line, "the name '" + value + "' is not lower-case letters, digits and '-'"};
        preset->name = value;
    } else if (which == 1) {
        preset->title = value;
    } else if (which == 2) {
        // An unknown category gets PresetCategoryTitle's empty title.
        if (!*PresetCategoryTitle(value)) {
            std::string names;
            for (const PresetCategory& category : PresetCategories())
                names += std::string(names.empty() ? "" : ", ") + category.name;
            throw PresetError{line, "unknown category '" + value + "' (one of: " + names + ")"};
        }
        preset->category = value;
    } else {
        preset->description = value;
    }
}

// module: NAME
void ReadModuleName(PresetReader* reader, int line, const std::string& value) {
    // A valid module name is never empty, so an empty field means none was read yet.
    if (!reader->preset->module.empty()) throw PresetError{line, "'module' is given twice"};
    bool valid = !value.empty() && value.size() <= 8;
    for (char c : value) valid = valid && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
    if (!valid) throw PresetError{line, "a module name is 1 to 8 lower-case letters, digits and '-'"};
    reader->preset->module = value;
}

// A preset's texts go into JSON and a module's records: UTF-8 only.
bool ValidUtf8(const std::string& text) {
    // Utf8CharacterLength gives 0 for a byte that starts no valid character, which ends the walk;
    // otherwise the index steps over a whole character.
    for (int32_t i = 0, length; i < static_cast<int32_t>(text.size()); i += length)
        if ((length = Utf8CharacterLength(text, i)) == 0) return false;
    return true;
}

// slider J: LABEL = VALUE
void ReadSlider(PresetReader* reader, int line, const std::string& index, const std::string& value) {
    int j;
    if (!ReadIndex(index, 0, kSliderCount - 1, &j)) throw PresetError{line, "slider numbers are 0 to 7"};
    if (reader->sliderSeen[j]) throw PresetError{line, "slider " + index + " is given twice"};
    reader->sliderSeen[j] = true;
    // The last '=' splits the line, so a label may hold '=': 'a = b = 10' gives the label 'a = b'
    // and the value 10.
    size_t equals = value.rfind('=');
    if (equals == std::string::npos) throw PresetError{line, "a slider reads 'slider " + index + ": LABEL = VALUE'"};
    std::string label = Trim(value.substr(0, equals));
    std::string number = Trim(value.substr(equals + 1));
    int start;
    if (label.empty()) throw PresetError{line, "slider " + index + " has no label"};
    if (label.size() >= static_cast<size_t>(kTextBytes)) throw PresetError{line, "slider " + index + "'s label is too long"};
    if (!ReadIndex(number, 0, 255, &start))
        throw PresetError{line, "slider " + index + "'s value must be a whole number from 0 to 255"};
    // The slider is recorded as used, with its label and starting value.
    reader->preset->slider[j] = {true, label, start};
}

// map K: LABEL
void ReadMap(PresetReader* reader, int line, const std::string& index, const std::string& value) {
    int k;
    if (!ReadIndex(index, 0, kMapCount - 1, &k)) throw PresetError{line, "map numbers are 0 to 3"};
    // Line numbers start at 1, so nonzero means this map was already given.
    if (reader->mapLine[k]) throw PresetError{line, "map " + index + " is given twice"};
    if (value.empty()) throw PresetError{line, "map " + index + " has no label"};
    if (value.size() >= static_cast<size_t>(kTextBytes)) throw PresetError{line, "map " + index + "'s label is too long"};
    reader->mapLine[k] = line;
    reader->preset->mapOffered[k] = true;
    reader->preset->mapLabel[k] = value;
}

// A formula: the rest of the key's line, or the indented lines after it
// with their common indent removed. Returns the index of the next line to
// read.
size_t ReadFormula(const std::vector<std::string>& lines, size_t at, const std::string& inline_, std::string* text,
                   FormulaSource* source) {
    // at counts lines from 0; the file counts them from 1.
    int keyLine = static_cast<int>(at) + 1;
    if (source->keyLine) throw PresetError{keyLine, "this formula is given twice"};
    source->keyLine = keyLine;
    text->clear();
    // In the inline form the trimmed value is the whole formula, with one source line. The offset
    // where find meets the value in the raw line stands as its indent, which FormulaError adds to
    // columns.
    if (!inline_.empty()) {
        size_t indent = lines[at].find(inline_);
        source->lines.push_back({0, keyLine, indent});
        *text = inline_;
        return at + 1;
    }
    size_t end = at + 1;
    size_t indent = std::string::npos;
    // In the block form, every following line that is blank or starts with a space or tab belongs
    // to the formula; indent becomes the least indent of its lines with text.
    while (end < lines.size() && (IsBlank(lines[end]) || lines[end][0] == ' ' || lines[end][0] == '\t')) {
        if (!IsBlank(lines[end])) indent = std::min(indent, IndentOf(lines[end]));
        ++end;
    }
    size_t last = end;   // blank lines at the end belong to no formula
    while (last > at + 1 && IsBlank(lines[last - 1])) --last;
    // No line with text stands under the key, so indent stayed npos.
    if (indent == std::string::npos) throw PresetError{keyLine, "the formula is empty: indent its lines under the key"};
    for (size_t i = at + 1; i < last; ++i) {
        // A blank line inside stays as an empty line; cutting the common indent keeps any deeper
        // indent, and trailing blanks are dropped.
        std::string line = IsBlank(lines[i]) ? "" : lines[i].substr(indent);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        // Lines join with CR LF: the lines 'a' and '+ b' make 'a\r\n+ b', with the second line
        // starting at offset 3.
        if (!text->empty()) *text += "\r\n";
        source->lines.push_back({text->size(), static_cast<int>(i) + 1, IsBlank(lines[i]) ? 0 : indent});
        *text += line;
    }
    // This returns end, not last, so the read resumes after the trailing blank lines too.
    return end;
}

// The file's line and column of byte offset in a formula.
PresetError FormulaError(const FormulaSource& source, int32_t offset, const std::string& reason) {
    // Takes the last line whose start is at or before the offset; an offset on the CR LF between
    // two lines falls to the line before.
    const FormulaLine* at = &source.lines.front();
    for (const FormulaLine& line : source.lines)
        if (line.start <= static_cast<size_t>(offset)) at = &line;
    // Columns count bytes. Example: offset 5 in 'a\r\n+ b', whose second line starts at 3 and lost
    // 4 blanks of indent, gives column 5 - 3 + 4 + 1 = 7 of its file line.
    size_t column = offset - at->start + at->indent + 1;
    return {at->fileLine, "column " + std::to_string(column) + ": " + reason};
}

void CheckComplete(const PresetReader& reader, int lastLine) {
    static const char* const kTextKeys[4] = {"name", "title", "category", "description"};
    // Missing keys are told at the last line, as no line holds them.
    for (int which = 0; which < 4; ++which)
        if (!reader.seen[which]) throw PresetError{lastLine, std::string("'") + kTextKeys[which] + "' is missing"};
    bool anyFour = false, allFour = true;
    for (const FormulaSource& source : reader.formulas) {
        anyFour = anyFour || source.keyLine;
        allFour = allFour && source.keyLine;
    }
    // 'formula' together with any of the four channel keys is refused at the 'formula' line.
    if (reader.single.keyLine && anyFour)
        throw PresetError{reader.single.keyLine, "give either 'formula' (one for all four bytes) or blue, green, red "
                                                 "and alpha, not both"};
    // Without 'formula', all four channels must be given.
    if (!reader.single.keyLine && !allFour)
        throw PresetError{lastLine, "the formulas are missing: give blue, green, red and alpha, or 'formula'"};
    // Map k is drawn by sliders 2k and 2k + 1: map 1 needs sliders 2 and 3 to be listed.
    for (int k = 0; k < kMapCount; ++k)
        if (reader.mapLine[k] && (!reader.sliderSeen[2 * k] || !reader.sliderSeen[2 * k + 1]))
            throw PresetError{reader.mapLine[k], "map " + std::to_string(k) + " is drawn by sliders " +
                                                     std::to_string(2 * k) + " and " + std::to_string(2 * k + 1) +
                                                     ": list both with their values"};
}

// Every formula that runs fits its field and compiles.
void CheckFormulas(const PresetReader& reader) {
    const Preset& preset = *reader.preset;
    for (int k = 0; k < kFormulaCount; ++k) {
        // In single mode, alpha's text came from 'formula'. CheckComplete ran first, so blue,
        // green and red then have keyLine 0 and are skipped, keeping their source bytes.
        const FormulaSource& source = preset.single && k == 3 ? reader.single : reader.formulas[k];
        if (!source.keyLine) continue;
        if (!FitsFormulaField(preset.formula[k])) {
            FormulaFault fault = FormulaLengthFault(k, preset.formula[k], true);
            // The fault starts at the first character past the field, so the error points at that
            // character in the file.
            throw FormulaError(source, fault.start, fault.reason);
        }
    }
    FilterSettings settings;
    StartFilterSettings(&settings);
    // This compiles the settings a filter would get from this preset.
    ApplyPreset(preset, &settings);
    // The first fault, in channel order, ends the read.
    for (const FormulaFault& fault : FindFormulaFaults(settings)) {
        const FormulaSource& source = preset.single ? reader.single : reader.formulas[fault.channel];
        throw FormulaError(source, fault.start, std::string(ChannelName(fault.channel)) + " formula: " + fault.reason);
    }
}

void ReadPresetLines(const std::vector<std::string>& lines, PresetReader* reader) {
    Preset* preset = reader->preset;
    size_t at = 0;
    while (at < lines.size()) {
        const std::string& line = lines[at];
        int number = static_cast<int>(at) + 1;
        // Only a '#' in the first column starts a comment.
        if (IsBlank(line) || line[0] == '#') {
            ++at;
            continue;
        }
        // ReadFormula consumes the indented lines under a formula, so any indented line that
        // reaches here is stray.
        if (line[0] == ' ' || line[0] == '\t') throw PresetError{number, "an indented line belongs under a formula"};
        // The first colon splits the line, so a value may contain colons and a key may not.
        size_t colon = line.find(':');
        if (colon == std::string::npos) throw PresetError{number, "expected 'KEY: VALUE'"};
        std::string key = Trim(line.substr(0, colon));
        std::string value = Trim(line.substr(colon + 1));
        bool formulaKey = key == kSingleKey;
        for (int k = 0; k < kFormulaCount; ++k) {
            if (key != kFormulaKeys[k]) continue;
            // ReadFormula returns the next line to read, so the loop skips the ++at below.
            at = ReadFormula(lines, at, value, &preset->formula[k], &reader->formulas[k]);
            formulaKey = true;
        }
        if (key == kSingleKey) {
            // 'formula' fills alpha's field and sets single-formula mode; the other three keep
            // their source bytes from ClearPreset.
            at = ReadFormula(lines, at, value, &preset->formula[3], &reader->single);
            preset->single = true;
        }
        if (formulaKey) continue;
        if (key == "name" || key == "title" || key == "category" || key == "description")
            ReadText(reader, number, key, value);
        else if (key == "module")
            ReadModuleName(reader, number, value);
        else if (key.compare(0, 7, "slider ") == 0)
            ReadSlider(reader, number, Trim(key.substr(7)), value);
        else if (key.compare(0, 4, "map ") == 0)
            ReadMap(reader, number, Trim(key.substr(4)), value);
        else
            throw PresetError{number, "unknown key '" + key + "'"};
        ++at;
    }
    // A missing field is told at the last line, or line 1 of an empty file.
    CheckComplete(*reader, std::max(1, static_cast<int>(lines.size())));
    // This runs after CheckComplete, so either 'formula' or all four channels are given when the
    // formulas are checked.
    CheckFormulas(*reader);
}

void ClearPreset(Preset* preset) {
    *preset = Preset();
    preset->single = false;
    // Sliders start unused, with an empty label and the value 0, and no map is offered.
    for (int j = 0; j < kSliderCount; ++j) preset->slider[j] = {false, "", 0};
    for (int k = 0; k < kMapCount; ++k) preset->mapOffered[k] = false;
    // In single-formula mode blue, green and red do not run; they keep
    // their source bytes, as a new filter's do.
    static const char* const kSourceBytes[kFormulaCount] = {"b", "g", "r", "a"};
    for (int k = 0; k < kFormulaCount; ++k) preset->formula[k] = kSourceBytes[k];
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void SortPresets(std::vector<Preset>* presets) {
    // A category's place in PresetCategories; an unknown category ranks after all of them.
    auto rank = [](const std::string& category) {
        const std::vector<PresetCategory>& categories = PresetCategories();
        for (size_t i = 0; i < categories.size(); ++i)
            if (category == categories[i].name) return i;
        return categories.size();
    };
    std::sort(presets->begin(), presets->end(), [&](const Preset& a, const Preset& b) {
        size_t ra = rank(a.category), rb = rank(b.category);
        // Presets are ordered by category, then by name within a category.
        return ra != rb ? ra < rb : a.name < b.name;
    });
}

// Adds or replaces by name.
void PutPreset(Preset preset, PresetLibrary* library) {
    // A replacement keeps the old preset's place; a user preset thus overrides a built-in one of
    // the same name.
    for (Preset& present : library->presets)
        if (present.name == preset.name) {
            present = std::move(preset);
            return;
        }
    library->presets.push_back(std::move(preset));
}

// The file's name without its folder and extension.
std::string StemOf(const std::string& path) {
    // Only '/' separates folders: '/a/sepia.preset' gives 'sepia'.
    size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return EndsWith(name, kPresetExtension) ? name.substr(0, name.size() - std::strlen(kPresetExtension)) : name;
}

bool ReadWholeFile(const std::string& path, std::string* text, std::string* error) {
    // The file opens in binary mode, so CR bytes reach SplitLines as they are.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        *error = path + ": cannot be read: " + std::strerror(errno);
        return false;
    }
    text->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    // The whole file is read before its size is checked.
    if (text->size() > kLargestPresetBytes) {
        *error = path + ": larger than any preset file can be (" + std::to_string(kLargestPresetBytes) + " bytes)";
        return false;
    }
    return true;
}

}  // namespace

// Defined in the file the build makes from presets/*.preset.
struct EmbeddedPreset {
    const char* file;
    const char* text;
};
extern const EmbeddedPreset kEmbeddedPresets[];
extern const size_t kEmbeddedPresetCount;

const std::vector<PresetCategory>& PresetCategories() {
    // The list is built once; its order sets the sort rank and the order of the list shown for an
    // unknown category.
    static const std::vector<PresetCategory> categories = {
        {"colour", "Colour and tone"},        {"detail", "Blur, sharpen and edges"},
        {"distort", "Distort and geometry"},  {"stylize", "Stylize and retro"},
        {"light", "Light and lens"},          {"key", "Keying and alpha"},
        {"time", "Time and animation"},       {"pattern", "Patterns and generators"},
    };
    return categories;
}

std::string DerivedModuleName(const std::string& presetName) {
    std::string name;
    for (char c : presetName)
        if (c != '-' && name.size() < 8) name += c;
    return name;
}

const char* PresetCategoryTitle(const std::string& name) {
    for (const PresetCategory& category : PresetCategories())
        if (name == category.name) return category.title;
    return "";
}

bool ParsePreset(const std::string& text, const std::string& origin, Preset* preset, std::string* error) {
    // The preset is read into a local one and moved out only on success, so a failed read leaves
    // *preset untouched.
    Preset read;
    ClearPreset(&read);
    read.origin = origin;
    PresetReader reader;
    reader.preset = &read;
    try {
        std::vector<std::string> lines = SplitLines(text);
        // A NUL byte or bad UTF-8 anywhere is refused, with its line, before any key is read.
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find('\0') != std::string::npos || !ValidUtf8(lines[i]))
                throw PresetError{static_cast<int>(i) + 1, "not UTF-8 text: a preset file is plain text"};
        ReadPresetLines(lines, &reader);
        // Without a 'module' line, the module name is taken from the preset's name.
        if (read.module.empty()) read.module = DerivedModuleName(read.name);
        std::string stem = StemOf(origin);
        if (EndsWith(origin, kPresetExtension) && stem != read.name)
            throw PresetError{1, "the preset named '" + read.name + "' must be in a file named " + read.name +
                                     kPresetExtension};
    } catch (const PresetError& fault) {
        *error = origin + ":" + std::to_string(fault.line) + ": " + fault.reason;
        return false;
    }
    *preset = std::move(read);
    return true;
}

namespace {

PresetLibrary ParseBuiltInPresets() {
    PresetLibrary library;
    for (size_t i = 0; i < kEmbeddedPresetCount; ++i) {
        Preset preset;
        std::string error;
        if (ParsePreset(kEmbeddedPresets[i].text, kEmbeddedPresets[i].file, &preset, &error)) {
            // The origin is set after the parse, so errors name the embedded file while a parsed
            // preset shows as built-in; a preset that fails becomes a problem and does not stop
            // the others.
            preset.origin = "built-in";
            PutPreset(std::move(preset), &library);
        } else {
            library.problems.push_back(error);
        }
    }
    SortPresets(&library.presets);
    return library;
}

}  // namespace

// They never change while the program runs: read once.
PresetLibrary BuiltInPresets() {
    // A function-local static, parsed on the first call only; each call returns a copy that a
    // caller may add to.
    static const PresetLibrary builtIn = ParseBuiltInPresets();
    return builtIn;
}

std::string UserPresetFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // The base folder rules: a relative XDG_DATA_HOME is to be ignored.
    if (data && data[0] == '/') return std::string(data) + "/formix/presets";
    const char* home = std::getenv("HOME");
    if (home && *home) return std::string(home) + "/.local/share/formix/presets";
    // With neither variable set the folder is empty, which AddPresetFolder skips.
    return "";
}

void AddPresetFolder(const std::string& folder, PresetLibrary* library) {
    DIR* directory = folder.empty() ? nullptr : opendir(folder.c_str());
    if (!directory) return;   // no folder of one's own is the usual case
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory)) {
        std::string name = entry->d_name;
        // Hidden files, '.' and '..' among them, are skipped.
        if (name[0] != '.' && EndsWith(name, kPresetExtension)) names.push_back(name);
    }
    closedir(directory);
    // Sorted, so problems come in file-name order whatever order readdir gives.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path = folder + "/" + name, text, error;
        Preset preset;
        // A read error and a parse error both leave their message, which starts with the path, in
        // problems.
        if (ReadWholeFile(path, &text, &error) && ParsePreset(text, path, &preset, &error))
            PutPreset(std::move(preset), library);
        else
            library->problems.push_back(error);
    }
    // Sorted again, as added presets go to the end.
    SortPresets(&library->presets);
}

PresetLibrary LoadPresetLibrary() {
    PresetLibrary library = BuiltInPresets();
    // User presets, read after the built-in ones, replace those of the same name.
    AddPresetFolder(UserPresetFolder(), &library);
    return library;
}

const Preset* FindPreset(const PresetLibrary& library, const std::string& name) {
    for (const Preset& preset : library.presets)
        if (preset.name == name) return &preset;
    return nullptr;
}

bool LoadPresetNamed(const std::string& name, Preset* preset, std::string* error) {
    // Each call reads the user folder again.
    PresetLibrary library = LoadPresetLibrary();
    if (const Preset* found = FindPreset(library, name)) {
        *preset = *found;
        return true;
    }
    *error = MissingPresetMessage(library, name);
    return false;
}

std::string MissingPresetMessage(const PresetLibrary& library, const std::string& name) {
    // A problem whose text holds '/NAME.preset:' tells why a file of that name failed to read.
    const std::string file = "/" + name + kPresetExtension + ":";
    for (const std::string& problem : library.problems)
        if (problem.find(file) != std::string::npos) return "the preset " + name + " does not read: " + problem;
    return "no preset is named '" + name + "' (formix presets lists them)";
}

void ApplyPreset(const Preset& preset, FilterSettings* settings) {
    for (int k = 0; k < kFormulaCount; ++k) SetFormulaText(settings, k, preset.formula[k]);
    settings->singleFormula = preset.single ? 1 : 0;
    std::memset(settings->title, 0, kTextBytes);
    // For a preset from ParsePreset the title is shorter than kTextBytes, so the zero set just
    // before stays after it.
    std::memcpy(settings->title, preset.title.data(), preset.title.size());
    bool offers = false;
    for (int j = 0; j < kSliderCount; ++j) {
        const PresetSlider& slider = preset.slider[j];
        settings->sliderValue[j] = slider.used ? slider.value : 0;
        // A slider that draws an offered map (slider j draws map j / 2) keeps its value but is not
        // shown: with map 1 offered, sliders 2 and 3 are hidden.
        settings->sliderUsed[j] = slider.used && !preset.mapOffered[j / 2];
        std::memset(settings->sliderLabel[j], 0, kTextBytes);
        std::memcpy(settings->sliderLabel[j], slider.label.data(), slider.label.size());
        offers = offers || settings->sliderUsed[j];
    }
    for (int k = 0; k < kMapCount; ++k) {
        settings->mapUsed[k] = preset.mapOffered[k];
        std::memset(settings->mapLabel[k], 0, kTextBytes);
        std::memcpy(settings->mapLabel[k], preset.mapLabel[k].data(), preset.mapLabel[k].size());
        offers = offers || preset.mapOffered[k];
    }
    // The dialog shows only when a slider or a map is offered.
    settings->showDialog = offers ? 1 : 0;
}
