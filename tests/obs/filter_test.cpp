// The module inside real libobs (headless, software OpenGL): frames pushed
// through an async source and drawn by a sync source come out of the
// Formix filters with the bytes `formix render` makes of the same frames,
// formulas, sliders and times.
//   obs_filter_tests MODULE_DIR FORMIX
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/preset_library.h"
#include "obs_harness.h"

namespace {

std::string gModuleDir;
std::string gFormix;
std::string gWork;   // a folder of the test's own

// --- pictures ------------------------------------------------------------------

// Every byte, alpha too, depends on position and seed: a formula that
// reads the wrong pixel or row shows.
Picture Pattern(uint32_t width, uint32_t height, int seed, bool opaque = false) {
    Picture picture{width, height, {}};
    picture.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(x * 7 + y * 3 + seed * 5);
            p[1] = static_cast<uint8_t>(x * y + seed * 9);
            p[2] = static_cast<uint8_t>((x ^ y) * 3 + seed);
            p[3] = opaque ? 255 : static_cast<uint8_t>(x * 5 + y * 11 + seed * 13);
        }
    return picture;
}

// Gradients: what a camera sees, and what chroma subsampling keeps.
Picture Smooth(uint32_t width, uint32_t height, int seed) {
    Picture picture{width, height, {}};
    picture.bgra.resize(static_cast<size_t>(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = &picture.bgra[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>(40 + 160 * x / width + seed * 4);
            p[1] = static_cast<uint8_t>(30 + 170 * y / height);
            p[2] = static_cast<uint8_t>(200 - 120 * (x + y) / (width + height) - seed * 3);
            p[3] = static_cast<uint8_t>(60 + 150 * x / width);
        }
    return picture;
}

// --- formix render -------------------------------------------------------------

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// formix render of the pictures as raw frames, frame i at time first + i;
// each result frame, or none with a failure recorded.
std::vector<Picture> FormixRender(const std::vector<Picture>& pictures, const std::vector<std::string>& options,
                                  int first = 0) {
    std::vector<uint8_t> frames;
    for (const Picture& picture : pictures) frames.insert(frames.end(), picture.bgra.begin(), picture.bgra.end());
    std::string in = gWork + "/in.raw", out = gWork + "/out.raw";
    WriteFile(in, frames);
    std::ostringstream command;
    command << Quoted(gFormix) << " render -q --size " << pictures[0].width << "x" << pictures[0].height
            << " --time " << first;
    for (const std::string& option : options) command << " " << Quoted(option);
    command << " " << in << " " << out;
    if (std::system(command.str().c_str()) != 0) {
        ADD_FAILURE() << "formix render failed: " << command.str();
        return {};
    }
    std::ifstream file(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<Picture> results;
    size_t frameBytes = pictures[0].bgra.size();
    for (size_t i = 0; i < pictures.size() && (i + 1) * frameBytes <= bytes.size(); ++i)
        results.push_back({pictures[0].width, pictures[0].height,
                           std::vector<uint8_t>(bytes.begin() + i * frameBytes, bytes.begin() + (i + 1) * frameBytes)});
    EXPECT_EQ(results.size(), pictures.size()) << command.str();
    return results;
}

// Where two pictures first differ, for messages.
std::string FirstDifference(const Picture& expected, const Picture& got) {
    if (expected.bgra.size() != got.bgra.size()) return "sizes differ";
    for (size_t i = 0; i < expected.bgra.size(); ++i)
        if (expected.bgra[i] != got.bgra[i]) {
            size_t pixel = i / 4;
            std::ostringstream where;
            where << "pixel (" << pixel % expected.width << ", " << pixel / expected.width << ") byte " << i % 4
                  << ": expected " << int(expected.bgra[i]) << ", got " << int(got.bgra[i]);
            return where.str();
        }
    return "";
}

// --- settings ------------------------------------------------------------------

struct Keys {
    std::map<std::string, std::string> text;   // blue .. alpha, preset, settings_file
    std::map<std::string, long long> number;   // slider0 .. slider7, total
    std::map<std::string, bool> flag;          // single, file_sliders
};

obs_data_t* MakeSettings(const Keys& keys) {
    obs_data_t* data = obs_data_create();
    for (const auto& [key, value] : keys.text) obs_data_set_string(data, key.c_str(), value.c_str());
    for (const auto& [key, value] : keys.number) obs_data_set_int(data, key.c_str(), value);
    for (const auto& [key, value] : keys.flag) obs_data_set_bool(data, key.c_str(), value);
    return data;
}

obs_source_t* MakeFormix(const char* id, const Keys& keys) {
    obs_data_t* settings = MakeSettings(keys);
    obs_source_t* filter = MakeFilter(id, settings);
    obs_data_release(settings);
    return filter;
}

// libobs applies an update to a video filter at the start of the next
// frame, on its video thread: this waits until it did.
void Update(obs_source_t* filter, const Keys& keys) {
    obs_data_t* settings = MakeSettings(keys);
    EXPECT_TRUE(UpdateAndWait(filter, settings)) << "libobs did not apply the update within 5 s";
    obs_data_release(settings);
}

// A settings file written by formix itself.
std::string WriteSettingsFile(const std::string& name, const std::vector<std::string>& options) {
    std::string path = gWork + "/" + name;
    std::string command = Quoted(gFormix) + " settings --write " + Quoted(path);
    for (const std::string& option : options) command += " " + Quoted(option);
    EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
    return path;
}

// The picture without its last columns.
Picture Narrower(const Picture& picture, uint32_t by) {
    Picture narrower{picture.width - by, picture.height, {}};
    for (uint32_t y = 0; y < picture.height; ++y) {
        auto row = picture.bgra.begin() + static_cast<size_t>(y) * picture.width * 4;
        narrower.bgra.insert(narrower.bgra.end(), row, row + narrower.width * 4);
    }
    return narrower;
}

std::vector<Picture> Narrower(const std::vector<Picture>& pictures, uint32_t by) {
    std::vector<Picture> narrower;
    for (const Picture& picture : pictures) narrower.push_back(Narrower(picture, by));
    return narrower;
}

// Pushes the pictures through the async filter one by one; what came out.
// With narrowerBy the filter gets frames that many pixels narrower, with
// padding after each row's pixels.
std::vector<Picture> FilterAsync(obs_source_t* filter, const std::vector<Picture>& pictures,
                                 video_format format = VIDEO_FORMAT_BGRA, uint32_t narrowerBy = 0) {
    AsyncFeed feed = MakeAsyncFeed({filter}, narrowerBy);
    std::vector<Picture> out;
    for (const Picture& picture : pictures) {
        Picture captured;
        if (!PushAndCapture(&feed, picture, format, &captured)) {
            ADD_FAILURE() << "no frame came through the async filter within 10 s";
            break;
        }
        out.push_back(captured);
    }
    obs_source_filter_remove(feed.source, filter);
    EndAsyncFeed(&feed);
    return out;
}

void ExpectSameFrames(const std::vector<Picture>& expected, const std::vector<Picture>& got) {
    ASSERT_EQ(expected.size(), got.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(expected[i].bgra == got[i].bgra) << "frame " << i << ": " << FirstDifference(expected[i], got[i]);
}

// --- the async filter, BGRA: exact ---------------------------------------------

struct ExactCase {
    const char* name;
    Keys keys;
    std::vector<std::string> formixOptions;
};

std::vector<ExactCase> ExactCases() {
    std::string file = WriteSettingsFile("ripple.qvs", {"-b", "(b + ctl(0) * 3) & 255", "-g", "src(x + 2, y, 1)",
                                                        "-r", "r ^ ctl(1)", "--slider", "0=17", "--slider", "1=200"});
    return {
        {"formulas reading other pixels",
         {{{"blue", "src(x + 1, y, 0)"}, {"green", "src(x, y + 1, 1) ^ src(x - 1, y, 2)"},
           {"red", "cnv(1, 2, 1, 2, 4, 2, 1, 2, 1, 16)"}, {"alpha", "255 - a"}}, {}, {}},
         {"-b", "src(x + 1, y, 0)", "-g", "src(x, y + 1, 1) ^ src(x - 1, y, 2)", "-r",
          "cnv(1, 2, 1, 2, 4, 2, 1, 2, 1, 16)", "-a", "255 - a"}},
        {"t counts frames, T is total",
         {{{"blue", "(t * 37 + b) & 255"}, {"red", "(T * 3 - t + r) & 255"}}, {{"total", 41}}, {}},
         {"-b", "(t * 37 + b) & 255", "-r", "(T * 3 - t + r) & 255", "--total", "41"}},
        {"random numbers", {{{"green", "rnd(0, 255)"}, {"alpha", "(a + rnd(0, 9)) & 255"}}, {}, {}},
         {"-g", "rnd(0, 255)", "-a", "(a + rnd(0, 9)) & 255"}},
        {"sliders",
         {{{"red", "(r + ctl(0)) & 255"}, {"green", "val(7, 0, 100)"}}, {{"slider0", 99}, {"slider7", 200}}, {}},
         {"-r", "(r + ctl(0)) & 255", "-g", "val(7, 0, 100)", "--slider", "0=99", "--slider", "7=200"}},
        {"a preset with its sliders", {{{"preset", "sepia"}}, {}, {{"file_sliders", true}}}, {"--preset", "sepia"}},
        {"a preset with the slider keys",
         {{{"preset", "sepia"}}, {{"slider0", 90}}, {}},
         {"--preset", "sepia", "--slider", "0=90", "--slider", "1=0", "--slider", "2=0", "--slider", "3=0",
          "--slider", "4=0", "--slider", "5=0", "--slider", "6=0", "--slider", "7=0"}},
        {"a settings file with its sliders, one formula over it",
         {{{"settings_file", file}, {"alpha", "x & 255"}}, {{"slider0", 1}}, {{"file_sliders", true}}},
         {"--settings", file, "-a", "x & 255"}},
        {"single-formula mode",
         {{{"alpha", "(x * y + t * 11) & 255"}, {"blue", "not even read"}}, {}, {{"single", true}}},
         {"--single", "(x * y + t * 11) & 255"}},
    };
}

TEST(AsyncFilter, BgraFramesGetTheBytesOfFormixRender) {
    for (const ExactCase& c : ExactCases()) {
        SCOPED_TRACE(c.name);
        // Frames of an odd width, 3 pixels of padding after each row.
        std::vector<Picture> pictures = {Pattern(40, 23, 0), Pattern(40, 23, 1), Pattern(40, 23, 2)};
        obs_source_t* filter = MakeFormix("formix_filter", c.keys);
        ASSERT_NE(filter, nullptr);
        EXPECT_EQ(FaultLine(filter), "none: the formulas run");
        std::vector<Picture> got = FilterAsync(filter, pictures, VIDEO_FORMAT_BGRA, 3);
        obs_source_release(filter);
        ExpectSameFrames(FormixRender(Narrower(pictures, 3), c.formixOptions), got);
    }
}

// --- faults --------------------------------------------------------------------

TEST(AsyncFilter, AFaultLeavesFramesUnchangedAndIsShown) {
    struct FaultCase {
        const char* name;
        Keys keys;
        const char* shown;
    };
    const FaultCase cases[] = {
        {"a formula that does not compile", {{{"green", "g"}, {"blue", "b +* 2"}}, {}, {}},
         "blue formula:1:4: error:"},
        {"a settings file that is not there", {{{"settings_file", "/nonexistent/gone.qvs"}}, {}, {}},
         "/nonexistent/gone.qvs"},
        {"a preset that is not in the gallery", {{{"preset", "no-such-effect"}}, {}, {}},
         "no preset is named 'no-such-effect'"},
        {"a settings file and a preset", {{{"settings_file", "/tmp/x.qvs"}, {"preset", "sepia"}}, {}, {}},
         "settings and preset both give the formulas"},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        obs_source_t* filter = MakeFormix("formix_filter", c.keys);
        EXPECT_NE(FaultLine(filter).find(c.shown), std::string::npos) << FaultLine(filter);
        std::vector<Picture> pictures = {Pattern(37, 23, 3)};
        ExpectSameFrames(pictures, FilterAsync(filter, pictures));
        // Mended, the same filter runs.
        Update(filter, {{{"blue", ""}, {"green", ""}, {"settings_file", ""}, {"preset", ""}, {"red", "255 - r"}}, {}, {}});
        EXPECT_EQ(FaultLine(filter), "none: the formulas run");
        ExpectSameFrames(FormixRender(pictures, {"-r", "255 - r"}), FilterAsync(filter, pictures));
        obs_source_release(filter);
    }
}

// A typed formula is checked without the form being built again (which
// would put the cursor of the box typed in back to its start); the check
// button shows the fault of the formulas as typed, its place marked in
// the formula's line.
TEST(Properties, ShowTheFaultAndTheGallery) {
    obs_source_t* filter = MakeFormix("formix_filter", {});
    obs_properties_t* properties = obs_source_properties(filter);
    obs_data_t* typed = MakeSettings({{{"red", "r +"}}, {}, {}});
    EXPECT_FALSE(obs_property_modified(obs_properties_get(properties, "red"), typed));
    std::string fault = obs_data_get_string(typed, "fault");
    EXPECT_NE(fault.find("red formula:1:"), std::string::npos) << fault;
    EXPECT_NE(fault.find("  r +\u00ab\u00bb"), std::string::npos) << fault;

    // The filter's settings as typed, the line still as the form was made.
    obs_data_t* asTyped = MakeSettings({{{"red", "r +"}}, {}, {}});
    obs_source_update(filter, asTyped);
    obs_data_release(asTyped);
    auto shownLine = [&] {
        obs_data_t* settings = obs_source_get_settings(filter);
        std::string line = obs_data_get_string(settings, "fault");
        obs_data_release(settings);
        return line;
    };
    EXPECT_EQ(shownLine(), "none: the formulas run");
    EXPECT_TRUE(obs_property_button_clicked(obs_properties_get(properties, "check"), filter));
    EXPECT_EQ(shownLine(), "the filter does not compile:\nred formula:1:4: error: unexpected end of formula\n  r +\u00ab\u00bb");

    // Every gallery effect in the list, and "none" first.
    obs_property_t* list = obs_properties_get(properties, "preset");
    std::vector<std::string> names;
    for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
        names.push_back(obs_property_list_item_string(list, i));
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "");
    for (const Preset& preset : BuiltInPresets().presets)
        EXPECT_NE(std::find(names.begin(), names.end(), preset.name), names.end()) << preset.name;

    // A chosen preset labels the sliders it uses.
    obs_data_t* chosen = MakeSettings({{{"preset", "sepia"}}, {}, {}});
    obs_property_modified(obs_properties_get(properties, "preset"), chosen);
    EXPECT_STREQ(obs_property_description(obs_properties_get(properties, "slider0")), "Slider 0: Strength");
    EXPECT_STREQ(obs_property_description(obs_properties_get(properties, "slider1")), "Slider 1");
    obs_data_release(chosen);
    obs_data_release(typed);
    obs_properties_destroy(properties);
    obs_source_release(filter);
}

// --- every async format ----------------------------------------------------------

// The largest and the summed difference of a byte between two pictures,
// over the channels compared (3: blue, green, red; 4: alpha too).
struct Difference {
    int largest = 0;
    double sum = 0;
    size_t bytes = 0;
};

void AddDifference(const Picture& a, const Picture& b, int channels, Difference* difference) {
    for (size_t i = 0; i < a.bgra.size() && i < b.bgra.size(); ++i) {
        if (static_cast<int>(i % 4) >= channels) continue;
        int d = std::abs(a.bgra[i] - b.bgra[i]);
        difference->largest = std::max(difference->largest, d);
        difference->sum += d;
        ++difference->bytes;
    }
}

// A frame in a YUV format goes to BGRA for the formulas and back: the
// filtered frame, seen as BGRA, is within a few levels of what formix
// render makes of the source frame seen as BGRA. The levels lost are the
// conversion's and what the format cannot hold of the result (subsampled
// chroma). BGRA frames are exact.
TEST(AsyncFilter, EveryFormatWithinTheConversionError) {
    struct FormatCase {
        const char* name;
        video_format format;
        bool alpha;
        int largestError;   // what docs/obs.md gives for the format
    };
    const FormatCase cases[] = {
        {"BGRA", VIDEO_FORMAT_BGRA, true, 0},  {"I420", VIDEO_FORMAT_I420, false, 6},
        {"I422", VIDEO_FORMAT_I422, false, 5}, {"I444", VIDEO_FORMAT_I444, false, 2},
        {"NV12", VIDEO_FORMAT_NV12, false, 6}, {"YUY2", VIDEO_FORMAT_YUY2, false, 5},
        {"I40A", VIDEO_FORMAT_I40A, true, 6},
    };
    Keys keys{{{"blue", "255 - b"}, {"green", "g / 2 + t * 10"}, {"red", "r + ctl(0) / 4"}, {"alpha", "255 - a"}},
              {{"slider0", 40}},
              {}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each plane's rows padded: the frames 2 pixels narrower than their rows.
        std::vector<Picture> pictures, delivered;
        for (int i = 0; i < 3; ++i) {
            pictures.push_back(Smooth(66, 36, i));
            delivered.push_back(Narrower(AsDelivered(pictures.back(), c.format), 2));
            ASSERT_FALSE(delivered.back().bgra.empty());
        }
        obs_source_t* filter = MakeFormix("formix_filter", keys);
        std::vector<Picture> got = FilterAsync(filter, pictures, c.format, 2);
        obs_source_release(filter);
        std::vector<Picture> expected = FormixRender(
            delivered, {"-b", "255 - b", "-g", "g / 2 + t * 10", "-r", "r + ctl(0) / 4", "-a", "255 - a", "--slider",
                        "0=40"});
        ASSERT_EQ(got.size(), expected.size());
        Difference difference;
        for (size_t i = 0; i < got.size(); ++i) AddDifference(expected[i], got[i], c.alpha ? 4 : 3, &difference);
        std::printf("%s: difference from formix render: largest %d, mean %.2f levels\n", c.name, difference.largest,
                    difference.bytes ? difference.sum / difference.bytes : 0.0);
        EXPECT_LE(difference.largest, c.largestError);
    }
}

// --- updates between frames --------------------------------------------------

// libobs applies an update at the start of the next frame: from then on the
// frames get the new set, with its own sliders, and t keeps counting.
TEST(AsyncFilter, AnUpdateBetweenFramesTakesTheNextFrame) {
    const Keys one{{{"blue", "255 - b"}, {"green", "(src(x + 1, y, 1) + t) & 255"}}, {}, {}};
    const Keys two{{{"blue", "b ^ ctl(3)"}, {"green", "(src(x, y + 1, 1) + t) & 255"}}, {{"slider3", 85}}, {}};
    obs_source_t* filter = MakeFormix("formix_filter", one);
    AsyncFeed feed = MakeAsyncFeed({filter});
    std::vector<Picture> pictures = {Pattern(37, 23, 4), Pattern(37, 23, 5), Pattern(37, 23, 6), Pattern(37, 23, 7)};
    std::vector<Picture> got(pictures.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i == 2) Update(filter, two);
        ASSERT_TRUE(PushAndCapture(&feed, pictures[i], VIDEO_FORMAT_BGRA, &got[i])) << "frame " << i;
    }
    obs_source_filter_remove(feed.source, filter);
    EndAsyncFeed(&feed);
    obs_source_release(filter);
    std::vector<Picture> withOne = FormixRender({pictures[0], pictures[1]}, {"-b", "255 - b", "-g",
                                                "(src(x + 1, y, 1) + t) & 255"});
    std::vector<Picture> withTwo = FormixRender({pictures[2], pictures[3]}, {"-b", "b ^ ctl(3)", "-g",
                                                "(src(x, y + 1, 1) + t) & 255", "--slider", "3=85"}, 2);
    ExpectSameFrames({withOne[0], withOne[1], withTwo[0], withTwo[1]}, got);
}

// --- the video filter: rendered, read back, filtered, drawn ------------------------

TEST(VideoFilter, SyncSourceFramesGetTheBytesOfFormixRender) {
    // Opaque: OBS blends the source over black when it composes the output.
    Picture picture = Pattern(64, 36, 5, true);
    const std::vector<std::string> formulas = {"-b", "src(x + 1, y, 0)", "-g", "t & 255", "-r", "(r + ctl(2)) & 255",
                                               "--slider", "2=77"};
    // Drawn once a frame, and twice (on two output channels): t counts
    // frames either way.
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "drawn twice a frame" : "drawn once a frame");
        obs_source_t* filter =
            MakeFormix("formix_video_filter",
                       {{{"blue", "src(x + 1, y, 0)"}, {"green", "t & 255"}, {"red", "(r + ctl(2)) & 255"}},
                        {{"slider2", 77}},
                        {}});
        std::vector<Picture> frames;
        ASSERT_TRUE(CaptureSyncOutput(picture, filter, 10, twice, &frames));
        obs_source_release(filter);
        // The output's first frames may come before the source is shown;
        // each one after is the filtered picture at the t it says in green,
        // one more than the frame before (the same when the output repeats
        // a frame because it runs late).
        int filtered = 0, lastT = -1, steps = 0;
        for (const Picture& frame : frames) {
            if (std::all_of(frame.bgra.begin(), frame.bgra.end(), [](uint8_t v) { return v == 0; })) continue;
            int t = frame.bgra[1];
            if (lastT >= 0) {
                EXPECT_TRUE(t == lastT || t == lastT + 1) << "t " << lastT << " then " << t;
                steps += t == lastT + 1;
            }
            lastT = t;
            std::vector<Picture> expected = FormixRender({picture}, formulas, t);
            ASSERT_EQ(expected.size(), 1u);
            EXPECT_TRUE(expected[0].bgra == frame.bgra) << "t " << t << ": " << FirstDifference(expected[0], frame);
            ++filtered;
        }
        EXPECT_GE(filtered, 3);
        EXPECT_GE(steps, 1);
    }
}

// Under AddressSanitizer: Mesa's EGL, its software driver and libobs's GL
// module hold allocations of their own until libobs unloads them at
// obs_shutdown, and the leak checker at exit would count those. Kept
// loaded, it sees them still reachable; formix-obs itself is unloaded as
// usual, so whatever it leaks is still told.
#if defined(__SANITIZE_ADDRESS__)
#define FORMIX_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FORMIX_UNDER_ASAN 1
#endif
#endif

void KeepGraphicsLibrariesLoaded() {
#ifdef FORMIX_UNDER_ASAN
    for (const char* library : {"libobs-opengl.so.1", "libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
        dlopen(library, RTLD_LAZY | RTLD_NODELETE);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: obs_filter_tests MODULE_DIR FORMIX\n");
        return 2;
    }
    gModuleDir = argv[1];
    gFormix = argv[2];
    char work[] = "/tmp/formix-obs-test.XXXXXX";
    if (!mkdtemp(work)) return 1;
    gWork = work;
    KeepGraphicsLibrariesLoaded();
    if (!StartObs(gModuleDir, 64, 36)) return 1;
    int failed = RUN_ALL_TESTS();
    long leaked = StopObs();
    std::system(("rm -rf " + Quoted(gWork)).c_str());
    if (leaked != 0) {
        std::fprintf(stderr, "libobs holds %ld allocations after obs_shutdown: something was not released\n", leaked);
        return 1;
    }
    return failed;
}
