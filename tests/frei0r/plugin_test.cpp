// The frei0r plug-in called as a host calls it: instances made, parameters
// set (all of them again before every frame, as MLT does), frames updated,
// from one thread or several at once.
extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "dialog/settings_file.h"
#include "engine/formula_check.h"
#include "engine/frame_filter.h"
#include "engine/preset_library.h"
#include "engine/version.h"
#include "runtime/formula_runner.h"

namespace {

// The parameters' positions.
constexpr int kSettings = 0, kBlue = 1, kGreen = 2, kRed = 3, kAlpha = 4, kSingle = 5, kSlider0 = 6,
              kFileSliders = 14, kFrameRate = 15, kTotal = 16, kTimeUnit = 17, kPreset = 18;

// The frei0r functions a host calls: the plug-in's code linked into this
// test, or the built formix.so loaded as a host loads it.
struct Plugin {
    decltype(&f0r_init) init;
    decltype(&f0r_deinit) deinit;
    decltype(&f0r_construct) construct;
    decltype(&f0r_destruct) destruct;
    decltype(&f0r_get_param_info) getParamInfo;
    decltype(&f0r_set_param_value) setParamValue;
    decltype(&f0r_update) update;
};

const Plugin kLinkedIn = {f0r_init,           f0r_deinit,          f0r_construct, f0r_destruct,
                          f0r_get_param_info, f0r_set_param_value, f0r_update};

void* gLoadedLibrary = nullptr;

// formix.so, opened and initialised once; null with a message when it
// cannot be.
const Plugin* LoadedPlugin(std::string* error) {
    static Plugin loaded;
    if (gLoadedLibrary) return &loaded;
    void* library = dlopen(FORMIX_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        *error = dlerror();
        return nullptr;
    }
    auto find = [&](const char* name) { return dlsym(library, name); };
    loaded = {reinterpret_cast<decltype(&f0r_init)>(find("f0r_init")),
              reinterpret_cast<decltype(&f0r_deinit)>(find("f0r_deinit")),
              reinterpret_cast<decltype(&f0r_construct)>(find("f0r_construct")),
              reinterpret_cast<decltype(&f0r_destruct)>(find("f0r_destruct")),
              reinterpret_cast<decltype(&f0r_get_param_info)>(find("f0r_get_param_info")),
              reinterpret_cast<decltype(&f0r_set_param_value)>(find("f0r_set_param_value")),
              reinterpret_cast<decltype(&f0r_update)>(find("f0r_update"))};
    if (!loaded.init || !loaded.deinit || !loaded.construct || !loaded.destruct || !loaded.getParamInfo ||
        !loaded.setParamValue || !loaded.update) {
        *error = "formix.so lacks a frei0r function";
        return nullptr;
    }
    gLoadedLibrary = library;
    loaded.init();
    return &loaded;
}

struct Param {
    int index;
    std::string text;   // for a string parameter
    double number;      // for a bool or double one
};

// One instance and the parameters the host sets before each frame.
class HostedInstance {
public:
    HostedInstance(unsigned width, unsigned height, const Plugin& plugin = kLinkedIn)
        : plugin_(plugin), instance_(plugin.construct(width, height)) {}
    ~HostedInstance() { plugin_.destruct(instance_); }
    HostedInstance(const HostedInstance&) = delete;
    HostedInstance& operator=(const HostedInstance&) = delete;

    void Set(int index, const std::string& text) { params_.push_back({index, text, 0}); }
    void Set(int index, double number) { params_.push_back({index, "", number}); }
    // As FFmpeg passes parameters: text, read as a number (nan and inf
    // too) for a bool or double one.
    void SetFromText(int index, const std::string& text) {
        f0r_param_info_t info;
        plugin_.getParamInfo(&info, index);
        if (info.type == F0R_PARAM_STRING)
            Set(index, text);
        else
            Set(index, std::strtod(text.c_str(), nullptr));
    }
    // Each parameter's newest value wins, as it would when set in turn.
    void SetAll() {
        for (const Param& p : params_) {
            f0r_param_info_t info;
            plugin_.getParamInfo(&info, p.index);
            if (info.type == F0R_PARAM_STRING) {
                const char* text = p.text.c_str();
                plugin_.setParamValue(instance_, const_cast<char**>(&text), p.index);
            } else {
                double number = p.number;
                plugin_.setParamValue(instance_, &number, p.index);
            }
        }
    }
    std::vector<uint32_t> Update(double time, const std::vector<uint32_t>& in) {
        SetAll();
        std::vector<uint32_t> out(in.size(), 0xDEADBEEF);
        plugin_.update(instance_, time, in.data(), out.data());
        return out;
    }
    f0r_instance_t handle() const { return instance_; }

private:
    const Plugin& plugin_;
    f0r_instance_t instance_;
    std::vector<Param> params_;
};

std::vector<uint32_t> NoiseFrame(unsigned width, unsigned height, uint32_t seed) {
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    for (uint32_t& pixel : frame) {
        seed = seed * 1664525u + 1013904223u;
        pixel = seed;
    }
    return frame;
}

uint8_t Byte(uint32_t pixel, int k) { return static_cast<uint8_t>(pixel >> (8 * k)); }

// Standard error while a piece of code runs.
class StderrCapture {
public:
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        file_ = std::tmpfile();
        dup2(fileno(file_), 2);
    }
    std::string Finish() {
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        std::rewind(file_);
        std::string text;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
        std::fclose(file_);
        return text;
    }

private:
    int saved_;
    std::FILE* file_;
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class PluginTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(f0r_init(), 1); }
    static void TearDownTestSuite() {
        f0r_deinit();
        if (gLoadedLibrary) {
            std::string unused;
            LoadedPlugin(&unused)->deinit();
        }
    }
};

TEST_F(PluginTest, DescribesItselfAsAHostExpects) {
    f0r_plugin_info_t info;
    f0r_get_plugin_info(&info);
    EXPECT_STREQ(info.name, "formix");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    // The release, as formix --version shows it.
    EXPECT_EQ(std::to_string(info.major_version) + "." + std::to_string(info.minor_version), FORMIX_PROJECT_VERSION);
    EXPECT_NE(std::string(info.explanation).find(std::string("(Formix ") + FormixVersionText() + ")"),
              std::string::npos) << info.explanation;
    ASSERT_EQ(info.num_params, 19);
    const struct {
        const char* name;
        int type;
    } expected[19] = {{"settings", F0R_PARAM_STRING}, {"blue", F0R_PARAM_STRING},     {"green", F0R_PARAM_STRING},
                      {"red", F0R_PARAM_STRING},      {"alpha", F0R_PARAM_STRING},    {"single", F0R_PARAM_BOOL},
                      {"slider0", F0R_PARAM_DOUBLE},  {"slider1", F0R_PARAM_DOUBLE},  {"slider2", F0R_PARAM_DOUBLE},
                      {"slider3", F0R_PARAM_DOUBLE},  {"slider4", F0R_PARAM_DOUBLE},  {"slider5", F0R_PARAM_DOUBLE},
                      {"slider6", F0R_PARAM_DOUBLE},  {"slider7", F0R_PARAM_DOUBLE},  {"file_sliders", F0R_PARAM_BOOL},
                      {"frame_rate", F0R_PARAM_STRING}, {"total", F0R_PARAM_STRING}, {"time_unit", F0R_PARAM_STRING},
                      {"preset", F0R_PARAM_STRING}};
    for (int i = 0; i < 19; ++i) {
        f0r_param_info_t param;
        f0r_get_param_info(&param, i);
        EXPECT_STREQ(param.name, expected[i].name) << i;
        EXPECT_EQ(param.type, expected[i].type) << i;
    }
}

// Kdenlive's description of the effect names the plug-in and each of its
// parameters, in order, as the plug-in names them.
TEST_F(PluginTest, KdenliveEffectDescribesEveryParameter) {
    std::ifstream file(FORMIX_KDENLIVE_EFFECT);
    ASSERT_TRUE(file.good()) << FORMIX_KDENLIVE_EFFECT;
    std::stringstream text;
    text << file.rdbuf();
    std::string xml = text.str();
    EXPECT_NE(xml.find("<effect tag=\"frei0r.formix\""), std::string::npos);
    std::vector<std::string> described;
    for (size_t at = xml.find("<parameter "); at != std::string::npos; at = xml.find("<parameter ", at + 1)) {
        size_t name = xml.find(" name=\"", at) + 7;
        described.push_back(xml.substr(name, xml.find('"', name) - name));
    }
    // The preset list: none, then every effect of the gallery by name.
    size_t list = xml.find("name=\"preset\" default=\"\" paramlist=\"");
    ASSERT_NE(list, std::string::npos);
    list = xml.find("paramlist=\"", list) + 11;
    std::string names = xml.substr(list, xml.find('"', list) - list);
    std::string expected;
    std::vector<std::string> byName;
    for (const Preset& preset : BuiltInPresets().presets) byName.push_back(preset.name);
    std::sort(byName.begin(), byName.end());
    for (const std::string& name : byName) expected += ";" + name;
    EXPECT_EQ(names, expected);
    f0r_plugin_info_t info;
    f0r_get_plugin_info(&info);
    ASSERT_EQ(described.size(), static_cast<size_t>(info.num_params));
    for (int i = 0; i < info.num_params; ++i) {
        f0r_param_info_t param;
        f0r_get_param_info(&param, i);
        EXPECT_EQ(described[i], param.name) << i;
    }
}

// Values read back as set, strings as the instance's own copies; a new
// instance holds the defaults.
TEST_F(PluginTest, KeepsParameterValuesAndDefaults) {
    HostedInstance hosted(8, 8);
    char* text = nullptr;
    f0r_get_param_value(hosted.handle(), &text, kFrameRate);
    EXPECT_STREQ(text, "25");
    f0r_get_param_value(hosted.handle(), &text, kTotal);
    EXPECT_STREQ(text, "0");
    f0r_get_param_value(hosted.handle(), &text, kTimeUnit);
    EXPECT_STREQ(text, "s");
    f0r_get_param_value(hosted.handle(), &text, kBlue);
    EXPECT_STREQ(text, "");
    {
        std::string formula = "x ^ y";
        char* given = &formula[0];
        f0r_set_param_value(hosted.handle(), &given, kBlue);
        formula = "overwritten";   // the host's buffer is not kept
    }
    f0r_get_param_value(hosted.handle(), &text, kBlue);
    EXPECT_STREQ(text, "x ^ y");
    double slider = 0.25, read = 0;
    f0r_set_param_value(hosted.handle(), &slider, kSlider0 + 3);
    f0r_get_param_value(hosted.handle(), &read, kSlider0 + 3);
    EXPECT_EQ(read, 0.25);
}

// The bytes each formula gives, on frames whose sizes are no multiple of 8.
TEST_F(PluginTest, FiltersFramesOfAnySize) {
    for (unsigned width : {1u, 7u, 50u}) {
        for (unsigned height : {1u, 13u}) {
            HostedInstance hosted(width, height);
            hosted.Set(kBlue, "x");
            hosted.Set(kGreen, "y * 3");
            hosted.Set(kRed, "255 - r");
            std::vector<uint32_t> in = NoiseFrame(width, height, width * 100 + height);
            std::vector<uint32_t> out = hosted.Update(0, in);
            for (unsigned y = 0; y < height; ++y)
                for (unsigned x = 0; x < width; ++x) {
                    uint32_t source = in[y * width + x], got = out[y * width + x];
                    ASSERT_EQ(Byte(got, 0), std::min(x, 255u)) << width << "x" << height;
                    // y counts rows from the last in memory
                    ASSERT_EQ(Byte(got, 1), std::min(3 * (height - 1 - y), 255u));
                    ASSERT_EQ(Byte(got, 2), 255 - Byte(source, 2));
                    ASSERT_EQ(Byte(got, 3), Byte(source, 3));   // an empty formula: the source byte
                }
        }
    }
}

// Frames far wider or higher than 16 bits count, up to the largest side
// an instance takes: every pixel gets its own column and row, and src
// reads the pixel it names across the whole frame. One more is refused
// with a message, and no instance is made.
TEST_F(PluginTest, FiltersFramesUpToTheLargestSide) {
    const unsigned kLargest = (1u << 21) - 1;
    const struct {
        unsigned width, height;
    } sizes[] = {{70001, 3}, {3, 70001}, {kLargest, 1}, {1, kLargest}};
    for (const auto& size : sizes) {
        const unsigned w = size.width, h = size.height;
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        HostedInstance hosted(w, h);
        ASSERT_NE(hosted.handle(), nullptr);
        hosted.Set(kBlue, "x & 255");
        hosted.Set(kGreen, "(x >> 8) & 255");
        hosted.Set(kRed, "((x >> 16) ^ y) & 255");
        hosted.Set(kAlpha, "src(X - 1 - x, Y - 1 - y, 0)");   // the pixel opposite in the frame
        std::vector<uint32_t> in = NoiseFrame(w, h, w ^ h);
        std::vector<uint32_t> out = hosted.Update(0, in);
        for (unsigned row = 0; row < h; ++row)
            for (unsigned x = 0; x < w; ++x) {
                uint32_t got = out[static_cast<size_t>(row) * w + x];
                unsigned y = h - 1 - row;   // y counts rows from the last in memory
                uint32_t expected = (x & 255) | ((x >> 8) & 255) << 8 | (((x >> 16) ^ y) & 255) << 16 |
                                    uint32_t(Byte(in[static_cast<size_t>(h - 1 - row) * w + (w - 1 - x)], 0)) << 24;
                ASSERT_EQ(got, expected) << "column " << x << ", row " << row;
            }
    }

    for (const auto& refused : {std::pair<unsigned, unsigned>{kLargest + 1, 1}, {1, kLargest + 1}}) {
        StderrCapture capture;
        f0r_instance_t instance = f0r_construct(refused.first, refused.second);
        std::string told = capture.Finish();
        EXPECT_EQ(instance, nullptr);
        EXPECT_EQ(Count(told, "larger than the plug-in takes (at most 2097151 pixels a side)"), 1u) << told;
    }
}

// t from the host's time: round(time x rate) in the unit chosen; a time
// that is negative, not a number or beyond t's range counts the instance's
// frames instead.
TEST_F(PluginTest, TurnsTheHostsTimeIntoFrameNumbers) {
    const double kNaN = std::nan("");
    const struct {
        const char* rate;
        const char* unit;
        double times[3];
        int expected[3];
    } cases[] = {
        {"25", "s", {0, 0.04, 1.0}, {0, 1, 25}},
        {"25", "ms", {0, 40, 1000}, {0, 1, 25}},
        {"30000/1001", "s", {0, 1.0, 2.0}, {0, 30, 60}},
        {"29.97", "s", {0.0333, 0.0667, 0.1001}, {1, 2, 3}},
        {"25", "s", {-1, -1, -1}, {0, 1, 2}},
        {"25", "s", {kNaN, INFINITY, kNaN}, {0, 1, 2}},
        {"25", "s", {1.0, -1, 0.2}, {25, 1, 5}},   // the count goes on through usable times
        {"25", "s", {1e300, 9e7, 0.2}, {0, 1, 5}},   // 9e7 s is frame 2.25e9
        {"25", "ms", {1e300, 9e10, 40}, {0, 1, 1}},
        {"1000", "s", {0, 0.001, 0.0024}, {0, 1, 2}},   // the fastest rate taken
    };
    for (const auto& c : cases) {
        HostedInstance hosted(4, 2);
        hosted.Set(kRed, "t");
        hosted.Set(kGreen, "T");
        hosted.Set(kFrameRate, c.rate);
        hosted.Set(kTimeUnit, c.unit);
        hosted.Set(kTotal, "77");
        std::vector<uint32_t> in = NoiseFrame(4, 2, 5);
        for (int i = 0; i < 3; ++i) {
            std::vector<uint32_t> out = hosted.Update(c.times[i], in);
            EXPECT_EQ(Byte(out[5], 2), c.expected[i]) << c.rate << " " << c.unit << " time " << c.times[i];
            EXPECT_EQ(Byte(out[5], 1), 77);
        }
    }
}

// A slider parameter is round(v x 255), clamped, however far out of 0..1;
// file_sliders takes the settings file's values instead, and only when
// there is a file.
TEST_F(PluginTest, SetsSlidersFromParametersOrTheSettingsFile) {
    const struct {
        double value;
        int expected;
    } values[] = {{0, 0},   {0.5, 128},  {1.0 / 255, 1}, {0.998, 254},      {1, 255},
                  {1.5, 255}, {-0.2, 0}, {1e308, 255},   {INFINITY, 255}, {-INFINITY, 0}};
    for (const auto& v : values) {
        HostedInstance hosted(2, 2);
        hosted.Set(kBlue, "ctl(6)");
        hosted.Set(kSlider0 + 6, v.value);
        EXPECT_EQ(Byte(hosted.Update(0, NoiseFrame(2, 2, 1))[0], 0), v.expected) << v.value;
    }

    std::string path = ::testing::TempDir() + "frei0r_sliders.qvs";
    FilterSettings file;
    StartFilterSettings(&file);
    for (int j = 0; j < kSliderCount; ++j) file.sliderValue[j] = 10 * j + 3;
    SetFormulaText(&file, 0, "ctl(2)");
    SetFormulaText(&file, 1, "ctl(7)");
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path.c_str(), file, &error)) << error;
    const struct {
        bool withFile;
        double fileSliders;
        double slider2;
        int expectedBlue, expectedGreen;
    } cases[] = {
        {true, 1, 0.2, 23, 73},            // the file's sliders
        {true, 1, std::nan(""), 23, 73},   // a parameter not in use may be anything
        {true, 0, 0.2, 51, 0},             // the parameters: slider2 at 0.2, slider7 at 0
        {false, 1, 0.2, 51, 0},            // no file: the parameters, and each formula its source byte
    };
    for (const auto& c : cases) {
        HostedInstance hosted(2, 2);
        hosted.Set(kSettings, c.withFile ? path : "");
        hosted.Set(kSlider0 + 2, c.slider2);
        hosted.Set(kFileSliders, c.fileSliders);
        if (!c.withFile) {
            hosted.Set(kBlue, "ctl(2)");
            hosted.Set(kGreen, "ctl(7)");
        }
        StderrCapture capture;
        uint32_t pixel = hosted.Update(0, NoiseFrame(2, 2, 1))[0];
        EXPECT_EQ(capture.Finish(), "");
        EXPECT_EQ(Byte(pixel, 0), c.expectedBlue) << c.withFile << " " << c.fileSliders << " " << c.slider2;
        EXPECT_EQ(Byte(pixel, 1), c.expectedGreen) << c.withFile << " " << c.fileSliders << " " << c.slider2;
    }
    std::remove(path.c_str());
}

// A formula given overrides the file's; single-formula mode writes alpha's
// formula (given, or the file's fourth) to every byte.
TEST_F(PluginTest, CombinesTheSettingsFileWithFormulasAndSingleMode) {
    std::string path = ::testing::TempDir() + "frei0r_formulas.qvs";
    FilterSettings file;
    StartFilterSettings(&file);
    SetFormulaText(&file, 0, "11");
    SetFormulaText(&file, 1, "22");
    SetFormulaText(&file, 3, "44");
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path.c_str(), file, &error)) << error;
    const struct {
        const char* green;
        const char* alpha;
        double single;
        uint32_t expected;   // of a source pixel 0x04030201
    } cases[] = {
        {"", "", 0, 0x2C03160B},      // the file's: 11, 22, red "r", 44
        {"99", "", 0, 0x2C03630B},    // green given
        {"", "", 1, 0x2C2C2C2C},      // the file's fourth everywhere
        {"99", "7", 1, 0x07070707},   // alpha given; green unused
    };
    for (const auto& c : cases) {
        HostedInstance hosted(3, 1);
        hosted.Set(kSettings, path);
        hosted.Set(kGreen, c.green);
        hosted.Set(kAlpha, c.alpha);
        hosted.Set(kSingle, c.single);
        std::vector<uint32_t> in(3, 0x04030201);
        EXPECT_EQ(hosted.Update(0, in)[1], c.expected) << c.green << " " << c.alpha << " " << c.single;
    }
    std::remove(path.c_str());
}

// A gallery effect by name: its formulas and, with file_sliders, its slider
// values, the bytes the engine gives for the preset; the slider parameters
// without file_sliders; a formula given over the preset's own.
TEST_F(PluginTest, RunsAGalleryEffectByName) {
    const unsigned width = 9, height = 7;
    std::vector<uint32_t> in = NoiseFrame(width, height, 5);
    for (const Preset& preset : BuiltInPresets().presets) {
        for (double fileSliders : {1.0, 0.0}) {
            FilterSettings settings;
            StartFilterSettings(&settings);
            ApplyPreset(preset, &settings);
            if (fileSliders == 0)
                for (int j = 0; j < kSliderCount; ++j) settings.sliderValue[j] = j == 1 ? 128 : 0;
            FrameFilter filter;
            StartFrameFilter(&filter, settings);
            std::vector<uint32_t> expected(in.size());
            std::string error;
            ASSERT_TRUE(FilterFrame(&filter, reinterpret_cast<const uint8_t*>(in.data()), width, height, 3, 10,
                                    reinterpret_cast<uint8_t*>(expected.data()), &error))
                << error;
            StopFrameFilter(&filter);

            HostedInstance hosted(width, height);
            hosted.Set(kPreset, preset.name);
            hosted.Set(kFileSliders, fileSliders);
            hosted.Set(kSlider0 + 1, 128.0 / 255);
            hosted.Set(kTotal, "10");
            StderrCapture capture;
            EXPECT_EQ(hosted.Update(3.0 / 25, in), expected) << preset.name << " file_sliders " << fileSliders;
            EXPECT_EQ(capture.Finish(), "") << preset.name;
        }
    }
    PresetLibrary library = BuiltInPresets();
    const Preset& first = library.presets.front();
    HostedInstance hosted(3, 1);
    hosted.Set(kPreset, first.name);
    hosted.Set(kBlue, "77");
    hosted.Set(kSingle, 0.0);
    if (!first.single) {
        EXPECT_EQ(Byte(hosted.Update(0, std::vector<uint32_t>(3, 0x04030201))[0], 0), 77);
    }
}

// A preset that is not there, or a preset beside a settings file, is a
// fault like any other: frames pass through and it is told once.
TEST_F(PluginTest, APresetThatCannotBeUsedPassesFramesThrough) {
    std::string path = ::testing::TempDir() + "frei0r_with_preset.qvs";
    FilterSettings file;
    StartFilterSettings(&file);
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(path.c_str(), file, &error)) << error;
    const struct {
        std::string settings, preset, message;
    } cases[] = {
        {"", "no-such-effect", "formix: preset: no preset is named 'no-such-effect' (formix presets lists them) (frames pass through "
         "unchanged)\n"},
        {path, BuiltInPresets().presets.front().name,
         "formix: settings and preset both give the formulas: set one of them (frames pass through unchanged)\n"},
    };
    for (const auto& c : cases) {
        HostedInstance hosted(4, 3);
        hosted.Set(kSettings, c.settings);
        hosted.Set(kPreset, c.preset);
        std::vector<uint32_t> in = NoiseFrame(4, 3, 9);
        StderrCapture capture;
        EXPECT_EQ(hosted.Update(0, in), in) << c.preset;
        EXPECT_EQ(hosted.Update(0.04, in), in) << c.preset;
        EXPECT_EQ(capture.Finish(), c.message);
    }
    std::remove(path.c_str());
}

// Setting every parameter again before each frame compiles nothing; a
// changed formula does, and a slider or the time never does.
TEST_F(PluginTest, CompilesOnlyWhenTheSetChanges) {
    if (!BackendAvailable(Backend::NativeX64)) GTEST_SKIP() << "no backend here makes row routines";
    HostedInstance hosted(16, 16);
    hosted.Set(kBlue, "x + ctl(0)");
    std::vector<uint32_t> in = NoiseFrame(16, 16, 3);
    hosted.Update(0, in);
    uint64_t made = RowRoutinesMade();
    for (int frame = 1; frame < 5; ++frame) {
        hosted.Set(kSlider0, frame / 10.0);
        hosted.Set(kBlue, "x + ctl(0)");
        std::vector<uint32_t> out = hosted.Update(frame * 0.04, in);
        EXPECT_EQ(Byte(out[0], 0), std::lround(frame / 10.0 * 255));
    }
    EXPECT_EQ(RowRoutinesMade(), made);
    hosted.Set(kBlue, "x + ctl(0) + 1");
    hosted.Update(0.2, in);
    EXPECT_EQ(RowRoutinesMade(), made + 1);
}

// A fault passes frames through unchanged and is told once on standard
// error; after it is mended the filter runs again, and a fault that comes
// back is told again. Each value is given as text, as FFmpeg gives it.
TEST_F(PluginTest, PassesFramesThroughAFaultAndTellsItOnce) {
    const std::string tooLong = "x" + std::string(1023, ' '), longest = "x" + std::string(1022, ' ');
    const struct {
        int index;
        std::string bad;
        std::string good;
        const char* message;   // null: no fault, the filter runs
        bool single;
    } cases[] = {
        {kRed, "x + foo", "x", "red formula:1:5: error: unknown name 'foo'", false},
        {kBlue, "(", "x", nullptr, true},   // a formula that does not run is no fault
        {kRed, tooLong, longest, "red formula:1:1024: error: the formula has 1024 characters; at most 1023 fit",
         false},
        {kBlue, tooLong, "x", nullptr, true},
        {kSettings, "/nonexistent/formix.qvs", "", "/nonexistent/formix.qvs", false},
        {kFrameRate, "fast", "25", "frame_rate takes frames a second above 0 and at most 1000", false},
        {kFrameRate, "", "25", "frame_rate takes", false},
        {kFrameRate, "0", "25", "frame_rate takes", false},
        {kFrameRate, "-25", "25", "frame_rate takes", false},
        {kFrameRate, "1000.5", "1000", "frame_rate takes", false},
        {kFrameRate, "1e308", "29.97", "frame_rate takes", false},
        {kFrameRate, "1/1e-308", "30000/1001", "frame_rate takes", false},
        {kFrameRate, "30000/0", "30000/1001", "frame_rate takes", false},
        {kFrameRate, "-30000/-1001", "30000/1001", "frame_rate takes", false},
        {kFrameRate, "nan", "25", "frame_rate takes", false},
        {kFrameRate, "inf", "25", "frame_rate takes", false},
        {kTotal, "-3", "0", "total takes a whole number from 0 to 2147483647", false},
        {kTotal, "2.5", "2", "total takes a whole number", false},
        {kTotal, "2147483648", "2147483647", "total takes a whole number", false},
        {kTotal, "1e308", "0", "total takes a whole number", false},
        {kTotal, "nan", "0", "total takes a whole number", false},
        {kTotal, "inf", "0", "total takes a whole number", false},
        {kTotal, "", "0", "total takes a whole number", false},
        {kTimeUnit, "h", "ms", "time_unit takes s or ms", false},
        {kTimeUnit, "", "s", "time_unit takes s or ms", false},
        {kSlider0 + 3, "nan", "0.5", "slider3 takes a number (0 to 1), not NaN", false},
        {kSlider0, "-nan", "inf", "slider0 takes a number", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.index) + " '" + c.bad.substr(0, 20) + "'");
        HostedInstance hosted(9, 5);
        hosted.Set(kRed, "x");
        hosted.Set(kSingle, c.single ? 1.0 : 0.0);
        std::vector<uint32_t> in = NoiseFrame(9, 5, 7);
        StderrCapture capture;
        hosted.SetFromText(c.index, c.bad);
        std::vector<uint32_t> first = hosted.Update(0, in), second = hosted.Update(0.04, in);
        hosted.SetFromText(c.index, c.good);
        std::vector<uint32_t> mended = hosted.Update(0.08, in);
        hosted.SetFromText(c.index, c.bad);
        std::vector<uint32_t> again = hosted.Update(0.12, in);
        std::string told = capture.Finish();
        if (!c.message) {
            EXPECT_EQ(told, "");
            EXPECT_NE(first, in);
            continue;
        }
        EXPECT_EQ(first, in);
        EXPECT_EQ(second, in);
        EXPECT_NE(mended, in);
        EXPECT_EQ(again, in);
        EXPECT_EQ(Count(told, c.message), 2u) << told;
        EXPECT_EQ(Count(told, "formix: "), 2u) << told;
    }
}

// Output in place (the same buffer in and out) and a missing input frame.
TEST_F(PluginTest, FiltersInPlaceAndSurvivesAMissingFrame) {
    HostedInstance hosted(5, 3);
    hosted.Set(kGreen, "255 - g");
    hosted.SetAll();
    std::vector<uint32_t> frame = NoiseFrame(5, 3, 9), original = frame;
    f0r_update(hosted.handle(), 0, frame.data(), frame.data());
    for (size_t i = 0; i < frame.size(); ++i) ASSERT_EQ(Byte(frame[i], 1), 255 - Byte(original[i], 1));
    std::vector<uint32_t> out(15, 0x01020304);
    f0r_update(hosted.handle(), 0, nullptr, out.data());
    EXPECT_EQ(out[0], 0x01020304u);
}

// Frames of one instance: each of a set of different filters, so that
// instances sharing anything would show it.
struct Job {
    const char* formulas[4];
    double single;
    unsigned width, height;
};

const Job kJobs[] = {
    {{"rnd(0, 255)", "rnd(x, y + 9)", "(x * y + t) & 255", "a"}, 0, 50, 37},
    {{"cnv(1,2,1,2,4,2,1,2,1,16)", "src(x + t, y, 1)", "rad(d + t * 4, m, p)", "ctl(1)"}, 0, 61, 44},
    {{"", "", "", "x ^ y ^ t"}, 1, 33, 19},
    {{"b", "put(x, 0) + get(0)", "rnd(0, 9) * 20", "255"}, 0, 24, 40},
};

std::vector<std::vector<uint32_t>> RunJob(const Job& job, int frames, const Plugin& plugin) {
    HostedInstance hosted(job.width, job.height, plugin);
    for (int k = 0; k < 4; ++k) hosted.Set(kBlue + k, job.formulas[k]);
    hosted.Set(kSingle, job.single);
    hosted.Set(kSlider0 + 1, 0.3);
    std::vector<std::vector<uint32_t>> outputs;
    for (int frame = 0; frame < frames; ++frame)
        outputs.push_back(hosted.Update(frame * 0.04, NoiseFrame(job.width, job.height, frame + 1)));
    return outputs;
}

// Instances on several threads at once give the bytes they give one at a
// time, whether or not they find the render threads free: in the plug-in's
// code linked in and in the built formix.so.
void CheckInstancesOnThreads(const Plugin& plugin) {
    constexpr int kFrames = 12;
    std::vector<std::vector<std::vector<uint32_t>>> alone;
    for (const Job& job : kJobs) alone.push_back(RunJob(job, kFrames, plugin));
    for (int round = 0; round < 3; ++round) {
        std::vector<std::vector<std::vector<uint32_t>>> together(std::size(kJobs) * 2);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < together.size(); ++i)
            threads.emplace_back([&, i] { together[i] = RunJob(kJobs[i % std::size(kJobs)], kFrames, plugin); });
        for (std::thread& thread : threads) thread.join();
        for (size_t i = 0; i < together.size(); ++i)
            for (int frame = 0; frame < kFrames; ++frame)
                ASSERT_EQ(together[i][frame], alone[i % std::size(kJobs)][frame])
                    << "round " << round << ", instance " << i << ", frame " << frame;
    }
}

TEST_F(PluginTest, InstancesOnSeveralThreadsMatchOneAtATime) {
    {
        SCOPED_TRACE("linked in");
        CheckInstancesOnThreads(kLinkedIn);
    }
    std::string error;
    const Plugin* loaded = LoadedPlugin(&error);
    ASSERT_NE(loaded, nullptr) << error;
    SCOPED_TRACE("formix.so");
    CheckInstancesOnThreads(*loaded);
}

// The built plug-in shows hosts its frei0r functions and none of the
// engine's, which could otherwise clash with a host's own.
TEST_F(PluginTest, TheBuiltPluginExportsOnlyTheFrei0rFunctions) {
    std::string error;
    ASSERT_NE(LoadedPlugin(&error), nullptr) << error;
    for (const char* name : {"xFilter", "QuNewHandle", "HostUserInputWaiting"})
        EXPECT_EQ(dlsym(gLoadedLibrary, name), nullptr) << name;
    EXPECT_NE(dlsym(gLoadedLibrary, "f0r_update"), nullptr);
}

}  // namespace
