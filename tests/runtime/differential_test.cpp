// Differential tests: random formulas, compiled and run on every backend of
// the build, must agree with a reference evaluator that computes each
// formula's value from its tree, independently of the compiler. A mismatch
// reports the seed, the formula text and the context, enough to reproduce
// it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/code_decoder.h"
#include "compiler/compile_formula.h"
#include "compiler/formula_set.h"
#include "entry/filter_state.h"
#include "entry/host_record.h"
#include "host/host_controls.h"
#include "random_formula.h"
#include "runtime/formula_runner.h"
#include "runtime/frame_setup.h"
#include "runtime/render_frame.h"

namespace {

// Enough to see a pattern without burying it.
constexpr int kMaxReports = 8;

template <typename T>
using HeapPointer = std::unique_ptr<T, void (*)(void*)>;

// Zero-filled, as the host hands out the state; also for the big
// PreparedFormula and DecodedProgram records.
template <typename T>
HeapPointer<T> ZeroedOnHeap() {
    return HeapPointer<T>(static_cast<T*>(std::calloc(1, sizeof(T))), std::free);
}

std::vector<Backend> AvailableBackends() {
    std::vector<Backend> backends;
    for (Backend backend : {Backend::Interpreter, Backend::NativeX86})
        if (BackendAvailable(backend)) backends.push_back(backend);
    return backends;
}

// Compiles the text into a cleared buffer; returns CompileFormula's result
// and the bytes written in *size.
int32_t CompileText(const std::string& text, uint8_t code[kCodeBytes], int32_t* size) {
    std::memset(code, 0, kCodeBytes);
    int32_t start = 0, end = static_cast<int32_t>(text.size());
    *size = kCodeBytes;
    return CompileFormula(text.data(), &start, &end, code, size);
}

std::string SeedText(uint64_t seed) {
    std::ostringstream text;
    text << "seed 0x" << std::hex << seed;
    return text.str();
}

std::string TemplateText(TemplateBody body, int32_t value) {
    std::string text = BodyName(body);
    if (body == TemplateBody::Number) text += " " + std::to_string(value);
    return text;
}

// Empty when the written bytes decode into exactly prolog, the expected
// templates and epilog, and DecodeProgram accepts them; otherwise what
// differs.
std::string CheckCodeLayout(const uint8_t* code, int32_t size, const std::vector<ExpectedTemplate>& expected,
                            DecodedProgram* program) {
    std::vector<DecodedTemplate> decoded(kCodeBytes);
    int32_t count = 0;
    if (!DecodeTemplates(code, size, decoded.data(), kCodeBytes, &count))
        return "written bytes do not decode (stopped after " + std::to_string(count) + " templates)";
    size_t want = expected.size() + 2;
    if (static_cast<size_t>(count) != want)
        return std::to_string(count) + " templates decoded, expected " + std::to_string(want);
    if (decoded[0].body != TemplateBody::Prolog || decoded[0].offset != 0) return "does not start with prolog";
    const DecodedTemplate& last = decoded[count - 1];
    if (last.body != TemplateBody::Epilog || last.offset + BodyOf(TemplateBody::Epilog).length != size)
        return "does not end with epilog at the end of the written bytes";
    for (size_t i = 0; i < expected.size(); ++i) {
        const DecodedTemplate& got = decoded[i + 1];
        bool valueMatters = expected[i].body == TemplateBody::Number;
        if (got.body != expected[i].body || (valueMatters && got.value != expected[i].value))
            return "template " + std::to_string(i) + " is " + TemplateText(got.body, got.value) + ", expected " +
                   TemplateText(expected[i].body, expected[i].value);
    }
    DecodeProgram(code, kCodeBytes, program);
    if (program->errorStub) return "DecodeProgram made the error stub";
    if (program->codeLength != size || program->count != static_cast<int32_t>(expected.size()))
        return "DecodeProgram covers " + std::to_string(program->codeLength) + " bytes and " +
               std::to_string(program->count) + " templates";
    return "";
}

void PlaceState(const EvalContext& c, uint8_t pixel[4], FilterState* state) {
    state->x = c.x;
    state->xMin = c.xMin;
    state->xMax = c.xMax;
    state->row = c.row;
    state->yMin = c.yMin;
    state->yMax = c.yMax;
    state->channel = c.channel;
    state->channelFirst = c.channelFirst;
    state->channelEnd = c.channelEnd;
    state->frameTime = c.frameTime;
    state->timeMin = c.timeMin;
    state->timeMax = c.timeMax;
    std::memcpy(pixel, c.pixel, 4);
    state->srcPixel = pixel;
}

struct FormulaRun {
    const char* name;
    uint64_t seed;
    int formulas;
    GeneratorLimits limits;
};

struct RunTally {
    int compiled;
    int failures;   // layout or value mismatches
};

void Report(RunTally* tally, const std::string& message) {
    if (++tally->failures <= kMaxReports) ADD_FAILURE() << message;
}

// One formula on one backend over all contexts.
void CheckValuesOn(Backend backend, const uint8_t code[kCodeBytes], const FormulaTree& tree,
                   const std::vector<EvalContext>& contexts, const std::string& where, FilterState* state,
                   PreparedFormula* prepared, RunTally* tally) {
    SelectBackend(backend);
    PrepareFormula(code, prepared);
    if (prepared->backend != backend) {
        Report(tally, where + ": could not be prepared for " + BackendName(backend));
        return;
    }
    uint8_t pixel[4];
    for (const EvalContext& context : contexts) {
        PlaceState(context, pixel, state);
        int32_t expected = EvaluateFormula(tree, context);
        int32_t got = RunFormula(*prepared, state);
        if (got != expected) {
            // One report per formula and backend leaves room for others.
            Report(tally, where + "\n  context: " + DescribeContext(context) + "\n  backend " +
                              BackendName(backend) + ": expected " + std::to_string(expected) + ", got " +
                              std::to_string(got));
            return;
        }
    }
}

const FormulaRun kFormulaRuns[] = {
    {"shallow", 0x5EED0001, 1500, {3, 40, 10}},
    {"medium", 0x5EED0002, 1500, {6, 80, 15}},
    {"deep", 0x5EED0003, 600, {12, 245, 10}},
};
constexpr int kContextsPerFormula = 6;

TEST(DifferentialTest, RandomFormulasCompileToTheirTreeAndAgreeWithTheReference) {
    const Backend previous = SelectedBackend();
    auto state = ZeroedOnHeap<FilterState>();
    auto prepared = ZeroedOnHeap<PreparedFormula>();
    auto program = ZeroedOnHeap<DecodedProgram>();
    uint8_t code[kCodeBytes];
    for (const FormulaRun& run : kFormulaRuns) {
        SCOPED_TRACE(run.name);
        TestRandom random{run.seed};
        RunTally tally = {0, 0};
        for (int i = 0; i < run.formulas; ++i) {
            FormulaTree tree = RandomFormula(&random, run.limits);
            std::string text = PrintFormula(tree, &random);
            std::vector<EvalContext> contexts;
            for (int k = 0; k < kContextsPerFormula; ++k) contexts.push_back(RandomContext(&random));
            int32_t size = 0;
            if (CompileText(text, code, &size) != 0) continue;   // too big for the buffer
            ++tally.compiled;
            std::ostringstream where;
            where << SeedText(run.seed) << " formula #" << i << ": \"" << text << "\"";
            std::string layout = CheckCodeLayout(code, size, ExpectedTemplates(tree), program.get());
            if (!layout.empty()) {
                Report(&tally, where.str() + "\n  " + layout);
                continue;
            }
            for (Backend backend : AvailableBackends())
                CheckValuesOn(backend, code, tree, contexts, where.str(), state.get(), prepared.get(), &tally);
        }
        EXPECT_EQ(tally.failures, 0) << "mismatches (the first " << kMaxReports << " reported above)";
        // Only formulas too large for the buffer may fail to compile.
        EXPECT_GE(tally.compiled, run.formulas * 3 / 4) << "compiled " << tally.compiled << " of " << run.formulas;
    }
    ReleaseFormula(prepared.get());
    SelectBackend(previous);
}

// ---- whole frames through the render loop ----

struct FrameGeometry {
    const char* name;
    int32_t left, top, width, height;
    int32_t rowPadding;   // bytes past each row's pixels
};

const FrameGeometry kGeometries[] = {
    {"7x5 at 0,0", 0, 0, 7, 5, 0},
    {"7x5 at 3,2, padded rows", 3, 2, 7, 5, 12},
    {"5x3 at -2,-1", -2, -1, 5, 3, 4},
};

constexpr uint8_t kUntouched = 0xA5;   // destination bytes before rendering

struct TestFrame {
    std::vector<uint8_t> bytes;
    QPix map;
    QPix* mapPointer;
};

int32_t RowBytes(const FrameGeometry& g) { return g.width * 4 + g.rowPadding; }

void MakeFrame(const FrameGeometry& g, uint8_t fill, TestFrame* frame) {
    frame->bytes.assign(static_cast<size_t>(RowBytes(g)) * g.height, fill);
    std::memset(&frame->map, 0, sizeof frame->map);
    frame->map.bounds[kLeft] = g.left;
    frame->map.bounds[kTop] = g.top;
    frame->map.bounds[kRight] = g.left + g.width;
    frame->map.bounds[kBottom] = g.top + g.height;
    frame->map.rowBytes = RowBytes(g);
    frame->map.data = frame->bytes.data();
    frame->mapPointer = &frame->map;
}

// Every byte differs by position and channel; the first pixel is all 0,
// the second all 255.
void PaintSource(const FrameGeometry& g, TestFrame* frame) {
    for (int32_t row = 0; row < g.height; ++row)
        for (int32_t column = 0; column < g.width; ++column)
            for (int32_t channel = 0; channel < 4; ++channel) {
                int32_t index = row * g.width + column;
                uint8_t value = static_cast<uint8_t>(column * 53 + row * 101 + channel * 71 + 17);
                if (index == 0) value = 0;
                if (index == 1) value = 255;
                frame->bytes[row * RowBytes(g) + column * 4 + channel] = value;
            }
}

uint8_t ClampToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

struct FrameTimes {
    int32_t time, total;
};

EvalContext PixelContext(const FrameGeometry& g, const TestFrame& source, int32_t row, int32_t column,
                         FrameTimes times) {
    EvalContext c = {};
    c.xMin = g.left;
    c.xMax = g.left + g.width;
    c.x = g.left + column;
    c.yMin = g.top;
    c.yMax = g.top + g.height;
    c.row = g.top + row;
    c.channelFirst = 0;
    c.channelEnd = 4;
    c.frameTime = times.time;
    c.timeMin = 0;
    c.timeMax = times.total;
    std::memcpy(c.pixel, &source.bytes[row * RowBytes(g) + column * 4], 4);
    return c;
}

// What the render loop must write: each channel's formula clamped, or in
// single-formula mode formula 3 at channel 0 in all four bytes. Row
// padding stays untouched.
std::vector<uint8_t> ReferenceFrame(const FormulaTree trees[kFormulaCount], bool singleFormula,
                                    const FrameGeometry& g, const TestFrame& source, FrameTimes times) {
    std::vector<uint8_t> frame(static_cast<size_t>(RowBytes(g)) * g.height, kUntouched);
    for (int32_t row = 0; row < g.height; ++row)
        for (int32_t column = 0; column < g.width; ++column) {
            EvalContext c = PixelContext(g, source, row, column, times);
            uint8_t* out = &frame[row * RowBytes(g) + column * 4];
            for (int32_t channel = 0; channel < 4; ++channel) {
                c.channel = singleFormula ? 0 : channel;
                out[channel] = ClampToByte(EvaluateFormula(trees[singleFormula ? 3 : channel], c));
            }
        }
    return frame;
}

// Renders the state's compiled formulas on the backend, as the entry point
// does: frame setup, then the render loop. No fetchFrame: the source stays
// as painted.
std::vector<uint8_t> RenderOn(Backend backend, const FrameGeometry& g, TestFrame* source, FrameTimes times,
                              FilterState* state, std::string* problem) {
    TestFrame destination;
    MakeFrame(g, kUntouched, &destination);
    HostFilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.sourceMap = &source->mapPointer;
    record.destMap = &destination.mapPointer;
    record.time = times.time;
    record.total = times.total;
    SelectBackend(backend);
    PrepareFrame(&record, state, &state->settings);
    if (RenderFrame(&record, state, &state->settings) != 1) *problem = "the render loop gave up";
    for (int k = 0; k < kFormulaCount; ++k)
        if (PreparedFormulas(state)[k].backend != backend) *problem = "formulas not prepared for the backend";
    return destination.bytes;
}

std::string DescribeFirstDifference(const FrameGeometry& g, const std::vector<uint8_t>& expected,
                                    const std::vector<uint8_t>& got) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] == got[i]) continue;
        int32_t row = static_cast<int32_t>(i) / RowBytes(g);
        int32_t offset = static_cast<int32_t>(i) % RowBytes(g);
        std::ostringstream text;
        text << "first difference at x=" << g.left + offset / 4 << " row=" << g.top + row
             << " channel=" << offset % 4 << ": expected " << int{expected[i]} << ", got " << int{got[i]};
        return text.str();
    }
    return "sizes differ";
}

std::string DescribeSet(const FilterSettings& settings) {
    std::string text = settings.singleFormula ? " (single formula)" : "";
    for (int k = 0; k < kFormulaCount; ++k)
        text += "\n  formula " + std::to_string(k) + ": \"" + settings.formula[k] + "\"";
    return text;
}

// Four formulas whose texts fit the settings record.
void RandomFormulaSet(TestRandom* random, FormulaTree trees[kFormulaCount], FilterSettings* settings) {
    const GeneratorLimits limits = {5, 50, 10};
    for (int k = 0; k < kFormulaCount; ++k) {
        std::string text;
        do {
            trees[k] = RandomFormula(random, limits);
            text = PrintFormula(trees[k], random);
        } while (text.size() >= static_cast<size_t>(kFormulaBytes));
        std::memset(settings->formula[k], 0, kFormulaBytes);
        std::memcpy(settings->formula[k], text.data(), text.size());
    }
}

constexpr uint64_t kFrameSeed = 0xF4A3E5;

struct FrameTally {
    int compiledSets;
    int failures;
};

void ReportFrame(FrameTally* tally, const std::string& message) {
    if (++tally->failures <= kMaxReports) ADD_FAILURE() << message;
}

// One compiled set over one frame geometry: every backend against the
// reference, and the backends against each other.
void CheckFrame(int set, const FormulaTree trees[kFormulaCount], const FrameGeometry& g, FrameTimes times,
                FilterState* state, FrameTally* tally) {
    TestFrame source;
    MakeFrame(g, 0x3C, &source);
    PaintSource(g, &source);
    const bool singleFormula = state->settings.singleFormula != 0;
    const std::vector<uint8_t> expected = ReferenceFrame(trees, singleFormula, g, source, times);
    const std::string where = SeedText(kFrameSeed) + " set #" + std::to_string(set) + ", " + g.name +
                              ", t=" + std::to_string(times.time) + " total=" + std::to_string(times.total);
    const std::vector<Backend> backends = AvailableBackends();
    std::vector<std::vector<uint8_t>> rendered;
    for (Backend backend : backends) {
        std::string problem;
        rendered.push_back(RenderOn(backend, g, &source, times, state, &problem));
        std::string on = where + ", backend " + BackendName(backend) + ": ";
        if (!problem.empty()) ReportFrame(tally, on + problem);
        if (rendered.back() != expected)
            ReportFrame(tally,
                        on + DescribeFirstDifference(g, expected, rendered.back()) + DescribeSet(state->settings));
    }
    for (size_t b = 1; b < rendered.size(); ++b)
        if (rendered[b] != rendered[0])
            ReportFrame(tally, where + ": " + BackendName(backends[b]) + " differs from " + BackendName(backends[0]) +
                                   ", " + DescribeFirstDifference(g, rendered[0], rendered[b]) +
                                   DescribeSet(state->settings));
}

bool AllCompiled(const FilterState& state) {
    for (int k = 0; k < kFormulaCount; ++k)
        if (state.compileFailed[k] != 0) return false;
    return true;
}

TEST(DifferentialTest, RenderedFramesMatchTheReferenceOnEveryBackend) {
    constexpr int kFormulaSets = 150;
    const Backend previous = SelectedBackend();
    auto state = ZeroedOnHeap<FilterState>();
    state->settings.size = kSettingsRecordSize;
    HostClearUserInput();   // a click left queued would end frames early
    TestRandom random{kFrameSeed};
    FrameTally tally = {0, 0};
    for (int set = 0; set < kFormulaSets; ++set) {
        FormulaTree trees[kFormulaCount];
        RandomFormulaSet(&random, trees, &state->settings);
        state->settings.singleFormula = set % 4 == 3;
        CompileFormulaSet(state.get(), &state->settings);
        if (!AllCompiled(*state)) continue;
        ++tally.compiledSets;
        const FrameTimes times = {1 + set % 7, 10 + set};
        for (const FrameGeometry& g : kGeometries) CheckFrame(set, trees, g, times, state.get(), &tally);
    }
    EXPECT_EQ(tally.failures, 0) << "mismatches (the first " << kMaxReports << " reported above)";
    EXPECT_GE(tally.compiledSets, kFormulaSets * 9 / 10);
    SelectBackend(previous);
}

}  // namespace
