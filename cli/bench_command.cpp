#include "cli/bench_command.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "cli/check_command.h"
#include "cli/formula_options.h"
#include "cli/help_texts.h"
#include "media/frame.h"
#include "engine/frame_filter.h"
#include "engine/preset_library.h"
#include "media/test_frame.h"
#include "entry/filter_entry.h"
#include "entry/module_resources.h"
#include "runtime/formula_runner.h"
#include "runtime/render_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDefaultRuns = 5;
constexpr int kMaxRuns = 100;
// A run renders frames for this long: long enough that the clock's
// resolution and a stray interruption hardly count, short enough that the
// whole table takes about a minute.
constexpr double kRunSeconds = 0.3;
// The fixed cost is a few microseconds a frame; a tenth of a second holds
// thousands of frames.
constexpr double kOverheadRunSeconds = 0.1;
// The frames of a run are numbered 0..kClipTotal over and over, as in a clip
// of that length, so that time-dependent formulas (noise, math) see a new
// frame every time.
constexpr int32_t kClipTotal = 249;

// A filter to measure: the four formulas, blue, green, red and alpha.
struct Workload {
    const char* name;
    const char* formula[kFormulaCount];   // all null: the record built into formix
};

const char kBlur[] = "cnv(1,2,1,2,4,2,1,2,1,16)";
const char kNoise[] = "c+rnd(0,40)-20";
const char kSwirl[] = "rad(d+m/4,m,p)";
// A plasma: waves along x, y, the distance and the angle from the centre,
// moving with the time, blended into the luminance through slider 0.
const char kMathBlue[] = "scl(sin(x*3+t*8)+cos(y*4-t*6)+sin(c2m(x-X/2,y-Y/2)*3),-1536,1535,0,255)";
const char kMathGreen[] = "scl(cos(c2d(x-X/2,y-Y/2)*3+t*5)+sin((x+y)*2+t*3),-1024,1023,0,255)";
const char kMathRed[] = "mix(i,scl(sin(c2m(x-X/3,y-Y/3)*4-t*10),-512,511,0,255),val(0,128,255),256)";
// Each channel's running average along the rows, carried from pixel to
// pixel in cell p: every pixel depends on the one before it, so the frame
// can only be rendered in order.
const char kCells[] = "put((get(p)*3+c)/4,p)";

const Workload kWorkloads[] = {
    {"limiter", {nullptr, nullptr, nullptr, nullptr}},
    {"blur", {kBlur, kBlur, kBlur, "a"}},
    {"noise", {kNoise, kNoise, kNoise, "a"}},
    {"swirl", {kSwirl, kSwirl, kSwirl, kSwirl}},
    {"math", {kMathBlue, kMathGreen, kMathRed, "a"}},
    {"cells", {kCells, kCells, kCells, "a"}},
};

struct BenchOptions {
    bool json;
    const Workload* only;   // null: every workload
    bool presets;           // the gallery instead of the workloads
    std::string preset;     // only this effect of the gallery
    int runs;
};

// The gallery is measured on frames of 4K video: what a live effect must
// keep up with.
constexpr int32_t kPresetFrameWidth = 3840;
constexpr int32_t kPresetFrameHeight = 2160;

enum class ParseResult { Ok, Help, Bad };

// One line of the table: a workload on one backend and thread count.
struct Figure {
    const char* workload;
    Backend backend;
    int threads;
    double megapixelsPerSecond;
    // The row routine the frames ran on, when the backend made one: its
    // tier (the vector tier falls back to x86-64 for a set it does not
    // take) and how long making it took.
    bool hasRowRoutine;
    Backend tier;
    double compileMilliseconds;
};

// The cost of a frame apart from its pixels, on one backend.
struct Overhead {
    Backend backend;
    double prepareMicroseconds;   // the four formulas made ready from their code
    double renderMicroseconds;    // a whole 1x1 frame through the entry point
};

struct BenchReport {
    std::vector<Figure> figures;
    std::vector<Overhead> overheads;
};

// --- arguments -----------------------------------------------------------

std::string WorkloadNames() {
    std::string names;
    for (const Workload& workload : kWorkloads) names += std::string(names.empty() ? "" : ", ") + workload.name;
    return names;
}

const Workload* FindWorkload(const std::string& name) {
    for (const Workload& workload : kWorkloads)
        if (name == workload.name) return &workload;
    return nullptr;
}

// Digits only, within 1..kMaxRuns.
bool ParseRuns(const char* text, int* runs) {
    if (!*text || std::strlen(text) > 3) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    int parsed = std::atoi(text);
    if (parsed < 1 || parsed > kMaxRuns) return false;
    *runs = parsed;
    return true;
}

bool TakeBenchValue(const std::string& option, const char* value, BenchOptions* options, std::string* error) {
    if (option == "--preset") {
        options->presets = true;
        options->preset = value;
        return true;
    }
    if (option == "--runs") {
        if (ParseRuns(value, &options->runs)) return true;
        *error = "--runs takes a whole number from 1 to " + std::to_string(kMaxRuns) + ": '" + value + "'";
        return false;
    }
    options->only = FindWorkload(value);
    if (options->only) return true;
    *error = "unknown workload '" + std::string(value) + "' (workloads: " + WorkloadNames() + ")";
    return false;
}

ParseResult ParseBenchArguments(int argc, char** argv, BenchOptions* options, std::string* error) {
    options->json = false;
    options->only = nullptr;
    options->presets = false;
    options->runs = kDefaultRuns;
    for (int i = 0; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--help" || argument == "-h") return ParseResult::Help;
        if (argument == "--json" || argument == "--presets") {
            (argument == "--json" ? options->json : options->presets) = true;
            continue;
        }
        if (argument != "--workload" && argument != "--runs" && argument != "--preset") {
            *error = "bench: unknown argument '" + argument + "'";
            return ParseResult::Bad;
        }
        if (i + 1 >= argc) {
            *error = argument + " needs a value";
            return ParseResult::Bad;
        }
        if (!TakeBenchValue(argument, argv[++i], options, error)) return ParseResult::Bad;
    }
    if (options->presets && options->only) {
        *error = "bench measures the workloads or the presets, not both";
        return ParseResult::Bad;
    }
    return ParseResult::Ok;
}

// --- the filters ---------------------------------------------------------

bool WorkloadSettings(const Workload& workload, FilterSettings* settings, std::string* error) {
    if (!workload.formula[0]) {
        std::memset(settings, 0, sizeof *settings);
        if (LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), settings,
                               sizeof *settings))
            return true;
        *error = "the built-in settings record is missing";
        return false;
    }
    FormulaOptions options;
    ClearFormulaOptions(&options);
    for (int k = 0; k < kFormulaCount; ++k) {
        options.formulaGiven[k] = true;
        options.formula[k] = workload.formula[k];
    }
    return BuildSettings(options, settings, error);
}

// A formula that fails would run as the error stub and measure nothing.
bool WorkloadCompiles(const Workload& workload, const FilterSettings& settings, std::string* error) {
    FormulaCheck check;
    CheckFormulas(settings, &check);
    if (check.usedFailures == 0) return true;
    std::string report = check.report.substr(0, check.report.size() - 1);   // its last line break
    *error = std::string("the ") + workload.name + " workload's formulas do not compile:\n" + report;
    return false;
}

// --- timing --------------------------------------------------------------

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Calls step until `seconds` have passed; the seconds a call took on average.
template <typename Step>
double SecondsPerCall(double seconds, Step step) {
    int64_t calls = 0;
    Clock::time_point start = Clock::now();
    double elapsed;
    do {
        step();
        ++calls;
        elapsed = SecondsSince(start);
    } while (elapsed < seconds);
    return elapsed / static_cast<double>(calls);
}

// The median is what a run usually costs: one run slowed by another
// process does not move it, as it would move a mean.
template <typename Step>
double MedianSecondsPerCall(int runs, double seconds, Step step) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) times.push_back(SecondsPerCall(seconds, step));
    std::sort(times.begin(), times.end());
    size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// --- rendering -----------------------------------------------------------

// A filter over one source frame, the way formix render runs it: through
// the module's entry point, the time moving on a frame at a time.
struct BenchRender {
    FrameFilter filter;
    const Frame* source;
    Frame output;
    int32_t time;
    bool failed;
    std::string error;
};

void StartBenchRender(BenchRender* render, const FilterSettings& settings, const Frame& source) {
    StartFrameFilter(&render->filter, settings);
    render->source = &source;
    ResizeFrame(&render->output, source.width, source.height);
    render->time = 0;
    render->failed = false;
}

// A frame as formix render filters it: the host's maps pointed at the
// source and output frames, the host's execute call, nothing copied.
void RenderNextFrame(BenchRender* render) {
    if (render->failed) return;
    const Frame& source = *render->source;
    render->failed = !FilterFrame(&render->filter, source.bgra.data(), source.width, source.height, render->time,
                                  kClipTotal, render->output.bgra.data(), &render->error);
    render->time = render->time == kClipTotal ? 0 : render->time + 1;
}

// Opens the instance, which compiles and prepares the formulas and makes
// their row routine, so that the timed frames cost only what every later
// frame costs.
bool WarmUp(BenchRender* render, std::string* error) {
    RenderNextFrame(render);
    if (!render->failed) return true;
    *error = render->error;
    StopFrameFilter(&render->filter);
    return false;
}

// The backend and thread count apply to everything rendered from now on.
void UseRuntime(Backend backend, int threads) {
    SelectBackend(backend);
    SetRenderThreads(threads);
}

// The row routine the warm-up frame made or found for the workload's set:
// what the timed frames run on.
void NoteRowRoutine(BenchRender* render, Figure* figure) {
    const RowRoutine* routine = LastRowRoutine(State(&render->filter.host));
    figure->hasRowRoutine = routine != nullptr;
    figure->tier = routine ? routine->backend : figure->backend;
    figure->compileMilliseconds = routine ? routine->makeMicroseconds / 1000 : 0;
}

bool MeasureFigure(const FilterSettings& settings, const Frame& source, int runs, Figure* figure,
                   std::string* error) {
    UseRuntime(figure->backend, figure->threads);
    BenchRender render;
    StartBenchRender(&render, settings, source);
    if (!WarmUp(&render, error)) return false;
    NoteRowRoutine(&render, figure);
    double seconds = MedianSecondsPerCall(runs, kRunSeconds, [&render] { RenderNextFrame(&render); });
    StopFrameFilter(&render.filter);
    figure->megapixelsPerSecond = static_cast<double>(source.width) * source.height / seconds / 1e6;
    return true;
}

// What a frame costs besides its pixels: making the four formulas ready,
// which a changed filter needs (decoding, and native code where the backend
// makes it), and a 1x1 frame through the entry point (the host's call, the
// state's frame fields, the check that the prepared formulas are current).
bool MeasureOverhead(const FilterSettings& settings, int runs, Overhead* overhead, std::string* error) {
    UseRuntime(overhead->backend, 1);
    Frame pixel;
    ResizeFrame(&pixel, 1, 1);
    BenchRender render;
    StartBenchRender(&render, settings, pixel);
    if (!WarmUp(&render, error)) return false;
    overhead->renderMicroseconds =
        1e6 * MedianSecondsPerCall(runs, kOverheadRunSeconds, [&render] { RenderNextFrame(&render); });
    const FilterState* state = State(&render.filter.host);
    std::vector<PreparedFormula> prepared(kFormulaCount);   // large; zeroed: nothing prepared yet
    overhead->prepareMicroseconds = 1e6 * MedianSecondsPerCall(runs, kOverheadRunSeconds, [&] {
        for (int k = 0; k < kFormulaCount; ++k) PrepareFormula(state->code[k], &prepared[k]);
        for (int k = 0; k < kFormulaCount; ++k) ReleaseFormula(&prepared[k]);
    });
    StopFrameFilter(&render.filter);
    return true;
}

// --- what runs -----------------------------------------------------------

// One thread, and all the machine has when that is more.
std::vector<int> BenchThreadCounts() {
    int all = static_cast<int>(std::thread::hardware_concurrency());
    if (all > 1) return {1, all};
    return {1};
}

std::vector<const Workload*> BenchWorkloads(const BenchOptions& options) {
    if (options.only) return {options.only};
    std::vector<const Workload*> workloads;
    for (const Workload& workload : kWorkloads) workloads.push_back(&workload);
    return workloads;
}

// --- progress ------------------------------------------------------------

// What is being measured, in place on a terminal; nothing elsewhere.
struct StatusLine {
    std::FILE* stream;
    size_t shownLength;
    int step;
    int steps;
};

void StartStatus(StatusLine* status, std::FILE* err, int steps) {
    status->stream = isatty(fileno(err)) ? err : nullptr;
    status->shownLength = 0;
    status->step = 0;
    status->steps = steps;
}

// A shorter text is padded so no characters of the longer one stay behind.
void DrawStatus(StatusLine* status, std::string text) {
    size_t length = text.size();
    if (length < status->shownLength) text.append(status->shownLength - length, ' ');
    status->shownLength = length;
    std::fprintf(status->stream, "\r%s", text.c_str());
    std::fflush(status->stream);
}

void ShowStatus(StatusLine* status, const std::string& what) {
    ++status->step;
    if (!status->stream) return;
    DrawStatus(status, "measuring " + what + " (" + std::to_string(status->step) + "/" +
                           std::to_string(status->steps) + ")");
}

// Blanks the line, so the table starts on a clean one.
void EndStatus(StatusLine* status) {
    if (!status->stream) return;
    DrawStatus(status, "");
    std::fputc('\r', status->stream);
}

std::string ThreadsText(int threads) { return std::to_string(threads) + (threads == 1 ? " thread" : " threads"); }

// --- measuring -----------------------------------------------------------

bool MeasureWorkload(const Workload& workload, const BenchOptions& options, const Frame& source,
                     StatusLine* status, BenchReport* report, std::string* error) {
    FilterSettings settings;
    if (!WorkloadSettings(workload, &settings, error) || !WorkloadCompiles(workload, settings, error)) return false;
    for (Backend backend : AvailableBackends()) {
        for (int threads : BenchThreadCounts()) {
            ShowStatus(status, std::string(workload.name) + " on " + BackendName(backend) + ", " +
                                   ThreadsText(threads));
            Figure figure = {workload.name, backend, threads, 0, false, backend, 0};
            if (!MeasureFigure(settings, source, options.runs, &figure, error)) return false;
            report->figures.push_back(figure);
        }
    }
    return true;
}

// With the filter built into formix: the one a host runs when nothing was
// changed.
bool MeasureOverheads(const BenchOptions& options, StatusLine* status, BenchReport* report, std::string* error) {
    FilterSettings settings;
    if (!WorkloadSettings(kWorkloads[0], &settings, error)) return false;
    for (Backend backend : AvailableBackends()) {
        ShowStatus(status, std::string("the fixed cost of a frame on ") + BackendName(backend));
        Overhead overhead = {backend, 0, 0};
        if (!MeasureOverhead(settings, options.runs, &overhead, error)) return false;
        report->overheads.push_back(overhead);
    }
    return true;
}

bool MeasureAll(const BenchOptions& options, std::FILE* err, BenchReport* report, std::string* error) {
    Frame source;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &source);
    std::vector<const Workload*> workloads = BenchWorkloads(options);
    size_t backends = AvailableBackends().size();
    StatusLine status;
    StartStatus(&status, err, static_cast<int>(workloads.size() * backends * BenchThreadCounts().size() + backends));
    bool measured = true;
    for (const Workload* workload : workloads)
        measured = measured && MeasureWorkload(*workload, options, source, &status, report, error);
    measured = measured && MeasureOverheads(options, &status, report, error);
    EndStatus(&status);
    return measured;
}

// Every effect of the gallery (or the one asked for) on the fastest
// backend, on one thread and on all, over a 4K frame.
bool MeasurePresets(const BenchOptions& options, const PresetLibrary& library, std::FILE* err, BenchReport* report,
                    std::string* error) {
    std::vector<const Preset*> presets;
    for (const Preset& preset : library.presets)
        if (options.preset.empty() || preset.name == options.preset) presets.push_back(&preset);
    if (presets.empty()) {
        *error = MissingPresetMessage(library, options.preset);
        return false;
    }
    Frame source;
    DrawTestFrame(kPresetFrameWidth, kPresetFrameHeight, &source);
    StatusLine status;
    StartStatus(&status, err, static_cast<int>(presets.size() * BenchThreadCounts().size()));
    for (const Preset* preset : presets) {
        FilterSettings settings;
        StartFilterSettings(&settings);
        ApplyPreset(*preset, &settings);
        for (int threads : BenchThreadCounts()) {
            ShowStatus(&status, preset->name + ", " + ThreadsText(threads));
            Figure figure = {preset->name.c_str(), DefaultBackend(), threads, 0, false, DefaultBackend(), 0};
            if (!MeasureFigure(settings, source, options.runs, &figure, error)) {
                EndStatus(&status);
                return false;
            }
            report->figures.push_back(figure);
        }
    }
    EndStatus(&status);
    return true;
}

// --- output --------------------------------------------------------------

double TotalMicroseconds(const Overhead& overhead) {
    return overhead.prepareMicroseconds + overhead.renderMicroseconds;
}

// The same workload and backend on one thread, when it was measured.
const Figure* OneThreadFigure(const BenchReport& report, const Figure& figure) {
    for (const Figure& other : report.figures)
        if (other.threads == 1 && other.backend == figure.backend &&
            std::strcmp(other.workload, figure.workload) == 0)
            return &other;
    return nullptr;
}

// How many times the one-thread figure a figure on more threads is; "-"
// on one thread.
std::string ThreadRatioText(const BenchReport& report, const Figure& figure) {
    const Figure* single = OneThreadFigure(report, figure);
    if (figure.threads == 1 || !single || single->megapixelsPerSecond <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2fx", figure.megapixelsPerSecond / single->megapixelsPerSecond);
    return text;
}

std::string CompileText(const Figure& figure) {
    if (!figure.hasRowRoutine) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", figure.compileMilliseconds);
    return text;
}

void PrintTable(const BenchReport& report, int runs, std::FILE* out) {
    std::fprintf(out, "formix bench: %dx%d BGRA frames, megapixels a second, the median of %d run%s\n\n",
                 kTestFrameWidth, kTestFrameHeight, runs, runs == 1 ? "" : "s");
    std::fprintf(out, "%-9s %-12s %7s %9s %9s  %-12s %10s\n", "workload", "backend", "threads", "Mpix/s", "x 1 thr",
                 "tier", "compile ms");
    for (const Figure& figure : report.figures)
        std::fprintf(out, "%-9s %-12s %7d %9.1f %9s  %-12s %10s\n", figure.workload, BackendName(figure.backend),
                     figure.threads, figure.megapixelsPerSecond, ThreadRatioText(report, figure).c_str(),
                     figure.hasRowRoutine ? BackendName(figure.tier) : "-", CompileText(figure).c_str());
    std::fputs("\nx 1 thr: the figure over the same backend's on 1 thread. tier: the row routine the frames ran\n"
               "on, and compile ms: how long making it took (- when there is none and pixels run one by one)\n",
               out);
    std::fputs("\nfixed cost of a frame, on 1 thread: preparing the four formulas and rendering a 1x1 frame\n", out);
    for (const Overhead& overhead : report.overheads)
        std::fprintf(out, "  %-12s %8.2f us a frame  (prepare %.2f us, render %.2f us)\n",
                     BackendName(overhead.backend), TotalMicroseconds(overhead), overhead.prepareMicroseconds,
                     overhead.renderMicroseconds);
}

// A line an effect: its speed on one thread and on all, as megapixels and
// as 4K frames a second, and the tier its rows ran on.
void PrintPresetTable(const BenchReport& report, int runs, std::FILE* out) {
    std::fprintf(out, "formix bench --presets: %dx%d BGRA frames on %s, the median of %d run%s\n\n",
                 kPresetFrameWidth, kPresetFrameHeight, BackendName(DefaultBackend()), runs, runs == 1 ? "" : "s");
    std::fprintf(out, "%-20s %7s %9s %9s  %-12s %10s\n", "preset", "threads", "Mpix/s", "4K fps", "tier", "compile ms");
    const double pixels = static_cast<double>(kPresetFrameWidth) * kPresetFrameHeight / 1e6;
    for (const Figure& figure : report.figures)
        std::fprintf(out, "%-20s %7d %9.1f %9.1f  %-12s %10s\n", figure.workload, figure.threads,
                     figure.megapixelsPerSecond, figure.megapixelsPerSecond / pixels,
                     figure.hasRowRoutine ? BackendName(figure.tier) : "-", CompileText(figure).c_str());
}

// One object, an entry to a line, so that it reads as well as it parses.
void PrintJson(const BenchReport& report, int runs, int32_t width, int32_t height, std::FILE* out) {
    std::fprintf(out, "{\"frame\": [%d, %d], \"runs\": %d, \"results\": [", width, height, runs);
    const char* separator = "\n";
    for (const Figure& figure : report.figures) {
        std::string tier = figure.hasRowRoutine ? std::string("\"") + BackendName(figure.tier) + "\"" : "null";
        std::fprintf(out,
                     "%s  {\"workload\": \"%s\", \"backend\": \"%s\", \"threads\": %d, \"mpix_per_s\": %.1f, "
                     "\"tier\": %s, \"compile_ms\": %s}",
                     separator, figure.workload, BackendName(figure.backend), figure.threads,
                     figure.megapixelsPerSecond, tier.c_str(), figure.hasRowRoutine ? CompileText(figure).c_str() : "null");
        separator = ",\n";
    }
    std::fputs("\n], \"overhead_us\": [", out);
    separator = "\n";
    for (const Overhead& overhead : report.overheads) {
        std::fprintf(out,
                     "%s  {\"backend\": \"%s\", \"us_per_frame\": %.2f, \"prepare_us\": %.2f, \"render_us\": %.2f}",
                     separator, BackendName(overhead.backend), TotalMicroseconds(overhead),
                     overhead.prepareMicroseconds, overhead.renderMicroseconds);
        separator = ",\n";
    }
    std::fputs("\n]}\n", out);
}

}  // namespace

int RunBenchCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    BenchOptions options;
    std::string error;
    ParseResult parsed = ParseBenchArguments(argumentCount, arguments, &options, &error);
    if (parsed == ParseResult::Help) {
        std::fputs(FullHelp(*FindCommandHelp("bench")).c_str(), out);
        return 0;
    }
    if (parsed == ParseResult::Bad) {
        std::fprintf(err, "formix: %s\n%s", error.c_str(), UsageReminder("bench").c_str());
        return 2;
    }
    // The benchmark leaves the runtime as it found it.
    Backend backend = SelectedBackend();
    int threads = RenderThreads();
    BenchReport report;
    PresetLibrary library;   // the figures name its presets
    if (options.presets) library = LoadPresetLibrary();
    bool measured = options.presets ? MeasurePresets(options, library, err, &report, &error)
                                    : MeasureAll(options, err, &report, &error);
    UseRuntime(backend, threads);
    if (!measured) {
        std::fprintf(err, "formix: %s\n", error.c_str());
        return 1;
    }
    if (options.json && options.presets)
        PrintJson(report, options.runs, kPresetFrameWidth, kPresetFrameHeight, out);
    else if (options.json)
        PrintJson(report, options.runs, kTestFrameWidth, kTestFrameHeight, out);
    else if (options.presets)
        PrintPresetTable(report, options.runs, out);
    else
        PrintTable(report, options.runs, out);
    return 0;
}
