// The formix frei0r filter plug-in: hosts that load frei0r filters (FFmpeg,
// MLT, GStreamer) run formula filters through the engine's frame filter.
//
// Every parameter is kept as the host set it. Before each frame the
// instance compares the ones that define the formula set (settings file,
// preset, formulas, single-formula mode) with what it built last and
// builds again only when they changed: hosts set every parameter before
// every frame. A settings file or a preset (a gallery effect by name)
// gives the formulas that the formula parameters leave empty, and with
// file_sliders its slider values.
// The sliders and the time go to the running filter without a compile.
//
// A fault (a settings file that cannot be read, a formula that is too long
// or does not compile, a frame rate, total, time unit or slider that
// cannot be used) never reaches the host as a failure: the frame passes
// through unchanged, and the instance writes the fault to standard error
// once, when it first shows. A host that makes several instances (one a
// thread, or a new one for a new frame size) hears it from each.
//
// An instance takes frames of up to kMaxSide pixels a side; for a larger
// one f0r_construct says why on standard error and makes none.
// The header declares the functions without C linkage of its own.
extern "C" {
#include <frei0r.h>
}

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "engine/filter_parameters.h"
#include "engine/version.h"
#include "runtime/render_frame.h"

namespace {

// The largest side of a frame an instance takes. The engine renders on the
// host's own frames, whose rows it steps through in 64-bit arithmetic
// from a 32-bit length in bytes (room for 2^29 pixels); what it keeps for
// a frame's shape grows with the rows: the random generator's place at
// every eighth row, 220 bytes each, under 60 MB and made in about a
// second at this height.
constexpr unsigned kMaxSide = (1u << 21) - 1;

// A frame rate above this many frames a second is taken for a mistake (a
// typo, a rate in another unit): no video runs that fast, and much faster
// rates would push t past its range within hours.
constexpr double kMaxFrameRate = 1000;

// The parameters, in the order hosts pass them by position.
enum Parameter {
    kSettingsPath,
    kFirstFormula,                               // blue, green, red, alpha
    kSingle = kFirstFormula + kFormulaCount,
    kFirstSlider,                                // slider0 .. slider7
    kFileSliders = kFirstSlider + kSliderCount,
    kFrameRate,
    kTotal,
    kTimeUnit,
    kPreset,                                     // appended: 0..17 keep their places
    kParameterCount
};

struct ParameterInfo {
    const char* name;
    int type;
    const char* explanation;
};

const ParameterInfo kParameters[kParameterCount] = {
    {"settings", F0R_PARAM_STRING, "Path of a .qvs settings file (empty: none)"},
    {"blue", F0R_PARAM_STRING, "Blue formula (empty: the settings file's, else the source byte)"},
    {"green", F0R_PARAM_STRING, "Green formula (empty: the settings file's, else the source byte)"},
    {"red", F0R_PARAM_STRING, "Red formula (empty: the settings file's, else the source byte)"},
    {"alpha", F0R_PARAM_STRING, "Alpha formula (empty: the settings file's, else the source byte)"},
    {"single", F0R_PARAM_BOOL, "Single-formula mode: the alpha formula writes all four bytes"},
    {"slider0", F0R_PARAM_DOUBLE, "Slider 0 (0..1 is 0..255)"},
    {"slider1", F0R_PARAM_DOUBLE, "Slider 1 (0..1 is 0..255)"},
    {"slider2", F0R_PARAM_DOUBLE, "Slider 2 (0..1 is 0..255)"},
    {"slider3", F0R_PARAM_DOUBLE, "Slider 3 (0..1 is 0..255)"},
    {"slider4", F0R_PARAM_DOUBLE, "Slider 4 (0..1 is 0..255)"},
    {"slider5", F0R_PARAM_DOUBLE, "Slider 5 (0..1 is 0..255)"},
    {"slider6", F0R_PARAM_DOUBLE, "Slider 6 (0..1 is 0..255)"},
    {"slider7", F0R_PARAM_DOUBLE, "Slider 7 (0..1 is 0..255)"},
    {"file_sliders", F0R_PARAM_BOOL, "With a settings file: its slider values instead of slider0..slider7"},
    {"frame_rate", F0R_PARAM_STRING, "Frames a second, to turn the host's time into the frame number t"},
    {"total", F0R_PARAM_STRING, "The value of T"},
    {"time_unit", F0R_PARAM_STRING, "The unit of the host's time: s or ms"},
    {"preset", F0R_PARAM_STRING, "A gallery effect by name (formix presets lists them; empty: none)"},
};

bool IsText(int parameter) { return kParameters[parameter].type == F0R_PARAM_STRING; }

struct Instance {
    int32_t width;
    int32_t height;
    std::string text[kParameterCount];   // the string parameters
    double number[kParameterCount];      // the bools and doubles

    BuiltFilter built;       // the formula set, built again when its parameters change

    int64_t updates;         // frames so far, the clock when the host's time is unusable
    std::string lastFault;   // the fault last reported; empty while all is well

    // A host may call one instance from several threads at once (MLT's
    // filter property "threads" hands it slices of a frame that way): the
    // calls then take turns.
    std::mutex busy;
};

bool Flag(const Instance& instance, int parameter) { return instance.number[parameter] >= 0.5; }

FilterParameters CurrentBuildParameters(const Instance& instance) {
    FilterParameters from;
    from.settingsPath = instance.text[kSettingsPath];
    from.preset = instance.text[kPreset];
    for (int k = 0; k < kFormulaCount; ++k) from.formula[k] = instance.text[kFirstFormula + k];
    from.single = Flag(instance, kSingle);
    return from;
}

// round(v x 255) of a number, clamped to 0..255: MLT's eased keyframes
// may overshoot 0..1 a little.
int32_t SliderValue(double v) {
    if (v <= 0) return 0;
    if (v >= 1) return 255;
    return static_cast<int32_t>(std::lround(v * 255));
}

// The slider values the frame uses: the settings file's with file_sliders,
// else each slider parameter's. False with the fault when a slider
// parameter in use is not a number.
bool ReadSliders(const Instance& instance, int32_t values[kSliderCount], std::string* fault) {
    int32_t given[kSliderCount];
    bool fromFile = !instance.built.from.settingsPath.empty() || !instance.built.from.preset.empty();
    bool fileSliders = Flag(instance, kFileSliders) && fromFile;
    for (int j = 0; j < kSliderCount; ++j) {
        double v = instance.number[kFirstSlider + j];
        if (std::isnan(v) && !fileSliders) {
            *fault = std::string(kParameters[kFirstSlider + j].name) + " takes a number (0 to 1), not NaN";
            return false;
        }
        given[j] = std::isnan(v) ? 0 : SliderValue(v);
    }
    ChooseSliders(instance.built, fileSliders, given, values);
    return true;
}

// A number made of the whole text, finite.
bool ParseDecimal(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    *value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(*value);
}

struct Clock {
    double framesPerUnit;   // frames per unit of the host's time
    int32_t total;
};

// The frame rate ("25", "29.97" or "30000/1001"), the total and the unit.
// False with the fault when one of them cannot be used.
bool ReadClock(const Instance& instance, Clock* clock, std::string* fault) {
    const std::string& rate = instance.text[kFrameRate];
    size_t slash = rate.find('/');
    double numerator = 0, denominator = 1;
    bool rateRead = slash == std::string::npos
                        ? ParseDecimal(rate, &numerator)
                        : ParseDecimal(rate.substr(0, slash), &numerator) &&
                              ParseDecimal(rate.substr(slash + 1), &denominator) && denominator > 0;
    double framesPerSecond = rateRead ? numerator / denominator : 0;
    if (!(framesPerSecond > 0 && framesPerSecond <= kMaxFrameRate)) {
        *fault = "frame_rate takes frames a second above 0 and at most 1000 (25, 29.97 or 30000/1001): '" + rate +
                 "'";
        return false;
    }
    double total;
    const std::string& totalText = instance.text[kTotal];
    if (!ParseDecimal(totalText, &total) || total < 0 || total > INT32_MAX || total != std::floor(total)) {
        *fault = "total takes a whole number from 0 to 2147483647: '" + totalText + "'";
        return false;
    }
    const std::string& unit = instance.text[kTimeUnit];
    if (unit != "s" && unit != "ms") {
        *fault = "time_unit takes s or ms: '" + unit + "'";
        return false;
    }
    clock->framesPerUnit = framesPerSecond / (unit == "ms" ? 1000.0 : 1.0);
    clock->total = static_cast<int32_t>(total);
    return true;
}

// The frame number t for the host's time: round(time x frame rate), or,
// for a time that is negative, not a number, or past the frame numbers t
// holds, the frames since the first.
int32_t FrameNumber(double time, const Clock& clock, int64_t framesBefore) {
    double frame = time >= 0 ? std::round(time * clock.framesPerUnit) : -1;
    if (frame >= 0 && frame <= INT32_MAX) return static_cast<int32_t>(frame);
    return framesBefore > INT32_MAX ? INT32_MAX : static_cast<int32_t>(framesBefore);
}

// Once for each new fault; a fault cleared and back is new again.
void Report(Instance* instance, const std::string& fault) {
    if (fault == instance->lastFault) return;
    instance->lastFault = fault;
    if (!fault.empty()) std::fprintf(stderr, "formix: %s (frames pass through unchanged)\n", fault.c_str());
}

void PassThrough(const Instance& instance, const uint32_t* in, uint32_t* out) {
    if (in && in != out) std::memcpy(out, in, static_cast<size_t>(instance.width) * instance.height * 4);
}

void Update(Instance* instance, double time, const uint32_t* in, uint32_t* out) {
    int64_t framesBefore = instance->updates++;
    BuildFilterIfChanged(&instance->built, CurrentBuildParameters(*instance));
    std::string fault = instance->built.fault;
    Clock clock;
    int32_t sliders[kSliderCount];
    if (instance->built.usable && ReadClock(*instance, &clock, &fault) && ReadSliders(*instance, sliders, &fault) && in) {
        SetFrameFilterSliders(&instance->built.filter, sliders);
        int32_t t = FrameNumber(time, clock, framesBefore);
        if (FilterFrame(&instance->built.filter, reinterpret_cast<const uint8_t*>(in), instance->width, instance->height, t,
                        clock.total, reinterpret_cast<uint8_t*>(out), &fault)) {
            Report(instance, "");
            return;
        }
    }
    Report(instance, fault);
    PassThrough(*instance, in, out);
}

// Threads a frame may render on: FORMIX_THREADS when it holds a count,
// else one per processor.
int ThreadCount() {
    const char* asked = std::getenv("FORMIX_THREADS");
    if (asked && *asked) {
        char* end = nullptr;
        long count = std::strtol(asked, &end, 10);
        if (*end == '\0' && count >= 1 && count <= 256) return static_cast<int>(count);
    }
    unsigned processors = std::thread::hardware_concurrency();
    return processors > 0 ? static_cast<int>(processors) : 1;
}

}  // namespace

extern "C" {

int f0r_init(void) {
    SetRenderThreads(ThreadCount());
    return 1;
}

void f0r_deinit(void) { EndRenderThreads(); }

void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "formix";
    info->author = "Formix";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = FormixVersionMajor();
    info->minor_version = FormixVersionMinor();
    info->num_params = kParameterCount;
    // Hosts show the explanation; it carries the whole version, as formix
    // --version prints it, so a report names the build.
    static const std::string explanation =
        std::string("Four integer formulas, one per byte of a BGRA pixel (Formix ") + FormixVersionText() + ")";
    info->explanation = explanation.c_str();
}

void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index < 0 || index >= kParameterCount) return;
    info->name = kParameters[index].name;
    info->type = kParameters[index].type;
    info->explanation = kParameters[index].explanation;
}

f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    if (width == 0 || height == 0) return nullptr;
    if (width > kMaxSide || height > kMaxSide) {
        std::fprintf(stderr, "formix: frames of %ux%u are larger than the plug-in takes (at most %u pixels a side)\n",
                     width, height, kMaxSide);
        return nullptr;
    }
    Instance* instance = new (std::nothrow) Instance();
    if (!instance) return nullptr;
    instance->width = static_cast<int32_t>(width);
    instance->height = static_cast<int32_t>(height);
    // The other strings start empty, the bools and sliders at 0.
    instance->text[kFrameRate] = "25";
    instance->text[kTotal] = "0";
    instance->text[kTimeUnit] = "s";
    return instance;
}

void f0r_destruct(f0r_instance_t handle) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance) return;
    StopBuiltFilter(&instance->built);
    delete instance;
}

void f0r_set_param_value(f0r_instance_t handle, f0r_param_t value, int index) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance || !value || index < 0 || index >= kParameterCount) return;
    std::lock_guard<std::mutex> lock(instance->busy);
    if (IsText(index)) {
        const char* text = *static_cast<f0r_param_string*>(value);
        instance->text[index] = text ? text : "";
    } else {
        instance->number[index] = *static_cast<double*>(value);
    }
}

void f0r_get_param_value(f0r_instance_t handle, f0r_param_t value, int index) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance || !value || index < 0 || index >= kParameterCount) return;
    if (IsText(index))
        *static_cast<f0r_param_string*>(value) = const_cast<char*>(instance->text[index].c_str());
    else
        *static_cast<double*>(value) = instance->number[index];
}

void f0r_update(f0r_instance_t handle, double time, const uint32_t* in, uint32_t* out) {
    Instance* instance = static_cast<Instance*>(handle);
    if (!instance || !out) return;
    std::lock_guard<std::mutex> lock(instance->busy);
    Update(instance, time, in, out);
}

}  // extern "C"
