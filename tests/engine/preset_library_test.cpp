// Preset files: what a good one reads as, each fault refused with its file
// line, the built-in gallery, and a user's folder laid over it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/formula_check.h"
#include "engine/preset_library.h"

namespace {

// A file that uses every layout the parser takes: a comment line, the four header keys, a slider,
// blank lines, a formula on its key's line, and formulas indented under a bare key. Red's block is
// indented 6, then blank, then 8, so 6 goes from each line. That leaves r, an empty line and '  +
// val(3, 0, 40)', and the blank line after the block is not kept.
const char kGood[] =
    "# a comment\n"
    "name: warm-up\n"
    "title: Warm up\n"
    "category: colour\n"
    "description: Redder and less blue.\n"
    "slider 3: Warmth = 40\n"
    "\n"
    "blue:\n"
    "    // less blue\n"
    "    b - val(3, 0, 40)\n"
    "green: g\n"
    "red:\n"
    "      r\n"
    "\n"
    "        + val(3, 0, 40)\n"
    "\n"
    "alpha: a\n";

TEST(PresetFile, AGoodFileReadsAsWritten) {
    Preset preset;
    std::string error;
    ASSERT_TRUE(ParsePreset(kGood, "warm-up.preset", &preset, &error)) << error;
    EXPECT_EQ(preset.name, "warm-up");
    EXPECT_EQ(preset.title, "Warm up");
    EXPECT_EQ(preset.category, "colour");
    EXPECT_EQ(preset.description, "Redder and less blue.");
    // Not single, because the four byte keys are given rather than 'formula'.
    EXPECT_FALSE(preset.single);
    // Lines join with CR LF, so the comment ends where its line does; the
    // common indent goes, deeper indents keep their difference.
    EXPECT_EQ(preset.formula[0], "// less blue\r\nb - val(3, 0, 40)");
    EXPECT_EQ(preset.formula[1], "g");
    EXPECT_EQ(preset.formula[2], "r\r\n\r\n  + val(3, 0, 40)");
    EXPECT_EQ(preset.formula[3], "a");
    // Only slider 3 has a line, so it alone is marked used.
    for (int j = 0; j < kSliderCount; ++j) EXPECT_EQ(preset.slider[j].used, j == 3) << j;
    EXPECT_EQ(preset.slider[3].label, "Warmth");
    EXPECT_EQ(preset.slider[3].value, 40);
}

// The 'formula' key puts its text in the alpha slot and sets single; the other slots are not left
// empty, and blue reads 'b'.
TEST(PresetFile, SingleFormulaModeRunsTheAlphaFormula) {
    const char text[] =
        "name: flat\ntitle: Flat\ncategory: stylize\ndescription: One level.\n"
        "formula:\n  p == 3 ? a : 128\n";
    Preset preset;
    std::string error;
    ASSERT_TRUE(ParsePreset(text, "flat.preset", &preset, &error)) << error;
    EXPECT_TRUE(preset.single);
    EXPECT_EQ(preset.formula[3], "p == 3 ? a : 128");
    EXPECT_EQ(preset.formula[0], "b");
    FilterSettings settings;
    StartFilterSettings(&settings);
    // ApplyPreset turns single into a singleFormula of 1, and FormulaText reads the alpha text
    // back from the settings.
    ApplyPreset(preset, &settings);
    EXPECT_EQ(settings.singleFormula, 1);
    EXPECT_EQ(FormulaText(settings, 3), "p == 3 ? a : 128");
}

// Each fault names the file and the line to look at.
TEST(PresetFile, FaultsAreToldWithTheirLine) {
    const std::string head = "name: x\ntitle: X\ncategory: colour\ndescription: D.\n";
    const std::string four = "blue: b\ngreen: g\nred: r\nalpha: a\n";
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"name x\n", "x.preset:1: expected 'KEY: VALUE'"},
        {"", "x.preset:1: 'name' is missing"},
        {"colour: red\n", "x.preset:1: unknown key 'colour'"},
        {"name: X\n", "x.preset:1: the name 'X' is not lower-case letters, digits and '-'"},
        {"name: x\nname: x\n", "x.preset:2: 'name' is given twice"},
        {"name: x\ntitle:\n", "x.preset:2: 'title' is empty"},
        {"category: blur\n", "x.preset:1: unknown category 'blur' (one of: colour, detail, distort, stylize, light, key, "
                             "time, pattern)"},
        {head + "slider 8: Big = 1\n" + four, "x.preset:5: slider numbers are 0 to 7"},
        {head + "slider 1: Big = 256\n" + four, "x.preset:5: slider 1's value must be a whole number from 0 to 255"},
        {head + "slider 1: = 3\n" + four, "x.preset:5: slider 1 has no label"},
        {head + "slider 1: Big\n" + four, "x.preset:5: a slider reads 'slider 1: LABEL = VALUE'"},
        {head + "slider 1: A = 1\nslider 1: B = 2\n" + four, "x.preset:6: slider 1 is given twice"},
        {head + "map 1: Curve\nslider 2: Low = 0\n" + four,
         "x.preset:5: map 1 is drawn by sliders 2 and 3: list both with their values"},
        {head + "  r\n", "x.preset:5: an indented line belongs under a formula"},
        {head + "blue:\n\ngreen: g\n", "x.preset:5: the formula is empty: indent its lines under the key"},
        {head + "blue: b\nblue: b\n", "x.preset:6: this formula is given twice"},
        {head + "blue: b\ngreen: g\nred: r\n", "x.preset:7: the formulas are missing: give blue, green, red and alpha, "
                                               "or 'formula'"},
        {head + four + "formula: c\n", "x.preset:9: give either 'formula' (one for all four bytes) or blue, green, red "
                                       "and alpha, not both"},
        {"title: X\ncategory: colour\ndescription: D.\n" + four, "x.preset:7: 'name' is missing"},
        {"name: y\ntitle: Y\ncategory: colour\ndescription: D.\n" + four,
         "x.preset:1: the preset named 'y' must be in a file named y.preset"},
        // A formula that does not compile: the line and column in the file.
        {head + "blue: b\ngreen:\n    g +\n      foo\nred: r\nalpha: a\n",
         "x.preset:8: column 7: green formula: unknown name 'foo'"},
        {head + "formula: c + %\n", "x.preset:5: column 14: alpha formula: unexpected '%'"},
        {head + "blue: " + std::string(1100, '1') + "\ngreen: g\nred: r\nalpha: a\n",
         "x.preset:5: column 1030: the formula has 1100 characters; at most 1023 fit"},
    };
    for (const Case& c : cases) {
        Preset preset;
        std::string error;
        // A fresh Preset is used each time, and the error must match the whole text exactly.
        EXPECT_FALSE(ParsePreset(c.text, "x.preset", &preset, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

// Map 1 draws on sliders 2 and 3, as the fault above requires, so ApplyPreset offers the map in
// place of those two sliders, while slider 5, drawn by no map, stays offered.
TEST(PresetFile, MapsOfferedInPlaceOfTheirSliders) {
    const char text[] =
        "name: curve\ntitle: Curve\ncategory: colour\ndescription: D.\n"
        "slider 2: High = 255\nslider 3: Low = 0\nslider 5: Mix = 9\nmap 1: Tone curve\n"
        "formula: p == 3 ? a : map(1, c)\n";
    Preset preset;
    std::string error;
    ASSERT_TRUE(ParsePreset(text, "curve.preset", &preset, &error)) << error;
    FilterSettings settings;
    StartFilterSettings(&settings);
    ApplyPreset(preset, &settings);
    EXPECT_STREQ(settings.title, "Curve");
    EXPECT_EQ(settings.mapUsed[1], 1);
    EXPECT_STREQ(settings.mapLabel[1], "Tone curve");
    EXPECT_EQ(settings.sliderUsed[2], 0);   // drawn into the map, not offered alone
    EXPECT_EQ(settings.sliderUsed[3], 0);
    EXPECT_EQ(settings.sliderUsed[5], 1);
    EXPECT_STREQ(settings.sliderLabel[5], "Mix");
    // Sliders withdrawn in favour of the map still carry their values, and slider 0, which the
    // file never names, is 0.
    EXPECT_EQ(settings.sliderValue[2], 255);
    EXPECT_EQ(settings.sliderValue[5], 9);
    EXPECT_EQ(settings.sliderValue[0], 0);
    // Applying a preset sets showDialog.
    EXPECT_EQ(settings.showDialog, 1);
}

// The gallery parses with no problems; each preset is marked built-in, belongs to a category with
// a title, and has no formula fault once applied.
TEST(BuiltInPresets, EveryFileReadsAndCompiles) {
    PresetLibrary library = BuiltInPresets();
    // The streamed front() runs only when the expectation fails, so an empty list is never read.
    EXPECT_TRUE(library.problems.empty()) << library.problems.front();
    ASSERT_FALSE(library.presets.empty());
    for (const Preset& preset : library.presets) {
        EXPECT_EQ(preset.origin, "built-in");
        EXPECT_NE(*PresetCategoryTitle(preset.category), '\0') << preset.name;
        FilterSettings settings;
        StartFilterSettings(&settings);
        ApplyPreset(preset, &settings);
        EXPECT_TRUE(FindFormulaFaults(settings).empty()) << preset.name;
    }
}

// Each test gets a new temporary directory as its home, and TearDown deletes it along with
// everything written below it.
class UserPresetFolderTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so pattern then holds the directory's real name.
        char pattern[] = "/tmp/formix-presets-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + home_ + "'").c_str()); }
    void Write(const std::string& folder, const std::string& name, const std::string& text) {
        std::system(("mkdir -p '" + folder + "'").c_str());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the library reads it.
        std::ofstream(folder + "/" + name) << text;
    }
    std::string home_;
};

// A user file named after the first built-in preset replaces it, zz-new adds one, and
// broken.preset fails to compile. notes.txt is not a .preset file and is not read at all, as the
// single problem shows.
TEST_F(UserPresetFolderTest, UserFilesAddAndReplaceByNameAndABrokenOneIsTold) {
    PresetLibrary builtIn = BuiltInPresets();
    ASSERT_FALSE(builtIn.presets.empty());
    const Preset& replaced = builtIn.presets.front();
    std::string folder = home_ + "/data/formix/presets";
    Write(folder, replaced.name + ".preset",
          "name: " + replaced.name + "\ntitle: Mine\ncategory: " + replaced.category +
              "\ndescription: My own.\nformula: c\n");
    Write(folder, "zz-new.preset", "name: zz-new\ntitle: New\ncategory: pattern\ndescription: D.\nformula: x\n");
    Write(folder, "broken.preset", "name: broken\ntitle: B\ncategory: pattern\ndescription: D.\nformula: c +\n");
    Write(folder, "notes.txt", "not a preset");
    // XDG_DATA_HOME points the loader at home_/data, so the folder read is the one written above;
    // it is unset straight after so later tests see no trace of it.
    setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    PresetLibrary library = LoadPresetLibrary();
    unsetenv("XDG_DATA_HOME");

    ASSERT_EQ(library.problems.size(), 1u);
    EXPECT_EQ(library.problems[0], folder + "/broken.preset:5: column 13: alpha formula: unexpected end of formula");
    // The replacement takes its built-in's place, zz-new adds one and the broken file adds none,
    // so there is one more in all.
    EXPECT_EQ(library.presets.size(), builtIn.presets.size() + 1);
    const Preset* mine = FindPreset(library, replaced.name);
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(mine->title, "Mine");
    EXPECT_EQ(mine->origin, folder + "/" + replaced.name + ".preset");
    ASSERT_NE(FindPreset(library, "zz-new"), nullptr);
    EXPECT_EQ(FindPreset(library, "broken"), nullptr);
    // Asked for by name, the broken file says why it is not there.
    EXPECT_EQ(MissingPresetMessage(library, "broken"), "the preset broken does not read: " + library.problems[0]);
    // A name with no file and no problem gets the plain not-found message.
    EXPECT_EQ(MissingPresetMessage(library, "brok"), "no preset is named 'brok' (formix presets lists them)");
}

// An absolute XDG_DATA_HOME is used as given; a relative one is ignored and the folder falls back
// to HOME/.local/share, the same as when the variable is unset.
TEST_F(UserPresetFolderTest, TheFolderFollowsTheDataHomeRules) {
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_DATA_HOME", "/somewhere", 1);
    EXPECT_EQ(UserPresetFolder(), "/somewhere/formix/presets");
    setenv("XDG_DATA_HOME", "relative/path", 1);   // ignored, as the rules say
    EXPECT_EQ(UserPresetFolder(), home_ + "/.local/share/formix/presets");
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(UserPresetFolder(), home_ + "/.local/share/formix/presets");
}

}  // namespace
