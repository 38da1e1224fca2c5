// Differential tests: random formulas over the whole language, compiled and
// run on every backend of the build, must agree with a reference evaluator
// that computes each formula's value from its tree: operators and plain
// variables by the language's rules, functions and polar variables through
// the documented reference functions. Functions read and change more than
// the pixel (sliders, maps, cells, the random generator, other source
// pixels), so contexts are real frame setups over real pixel maps with
// guard bands, and besides the value every run must leave the same cells
// and generator state. A mismatch reports the seed, the formula text and
// the context, enough to reproduce it.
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
#include "runtime/lookup_tables.h"
#include "runtime/render_frame.h"

namespace {

// Enough to see a pattern without burying it.
constexpr int kMaxReports = 8;

// What lies around every source frame's pixels: rendering with the one and
// then the other must give the same results, or something read outside the
// pixels.
constexpr uint8_t kGuardA = 0x00;
constexpr uint8_t kGuardB = 0xFF;

template <typename T>
using HeapPointer = std::unique_ptr<T, void (*)(void*)>;

// Zero-filled, as the host hands out the state; also for the big
// PreparedFormula and DecodedProgram records.
template <typename T>
HeapPointer<T> ZeroedOnHeap() {
    return HeapPointer<T>(static_cast<T*>(std::calloc(1, sizeof(T))), std::free);
}

// A state as a setup call leaves it: the lookup tables loaded.
HeapPointer<FilterState> StateWithTables() {
    auto state = ZeroedOnHeap<FilterState>();
    state->settings.size = kSettingsRecordSize;
    LoadLookupTables(state.get());
    return state;
}

// Frames of every shape the render loop meets: single pixels and frames
// too small for a 3 x 3 window, bounds away from 0 (also negative), padded
// rows and bottom-up maps whose rowBytes is negative.
const FrameGeometry kGeometries[] = {
    {"1x1 at 0,0", 0, 0, 1, 1, 0, false},
    {"2x2 at 0,0", 0, 0, 2, 2, 0, false},
    {"3x3 at 0,0", 0, 0, 3, 3, 0, false},
    {"7x5 at 0,0", 0, 0, 7, 5, 0, false},
    {"7x5 at 3,2, padded rows", 3, 2, 7, 5, 12, false},
    {"5x3 at -2,-1, padded rows", -2, -1, 5, 3, 4, false},
    {"4x1 at 1,1", 1, 1, 4, 1, 0, false},
    {"7x5 at 3,2, bottom-up, padded rows", 3, 2, 7, 5, 8, true},
    {"4x3 at 0,0, bottom-up", 0, 0, 4, 3, 0, true},
    {"1x4 at 100,-50, bottom-up, padded rows", 100, -50, 1, 4, 4, true},
    // Rows as long as one or two blocks of the vector tier (8 or 16 pixels)
    // and more, with tails of every length from none to 15.
    {"16x2 at 0,0", 0, 0, 16, 2, 0, false},
    {"31x3 at 0,0", 0, 0, 31, 3, 0, false},
    {"40x3 at 5,-3, padded rows", 5, -3, 40, 3, 8, false},
    {"17x4 at 2,1, bottom-up", 2, 1, 17, 4, 0, true},
    {"9x2 at 0,0", 0, 0, 9, 2, 0, false},
    {"55x2 at -20,0, bottom-up, padded rows", -20, 0, 55, 2, 12, true},
    {"50x5 at 1,1, padded rows", 1, 1, 50, 5, 4, false},
};
constexpr int kGeometryCount = sizeof kGeometries / sizeof kGeometries[0];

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

// What a run leaves that later formulas can see: its value, the cells and
// the generator.
struct Outcome {
    int32_t value;
    int16_t rngNext, rngNextP;
    int32_t rngTable[kRandomTableSize];
    int32_t cells[kCellCount];
};

Outcome Capture(int32_t value, const FilterState& state) {
    Outcome outcome;
    outcome.value = value;
    outcome.rngNext = state.rngNext;
    outcome.rngNextP = state.rngNextP;
    std::memcpy(outcome.rngTable, state.rngTable, sizeof outcome.rngTable);
    std::memcpy(outcome.cells, state.cells, sizeof outcome.cells);
    return outcome;
}

// Empty when equal, otherwise the first difference. withValue: whether the
// values count (not for whole frames).
std::string DescribeOutcomeDifference(const Outcome& expected, const Outcome& got, bool withValue) {
    if (withValue && expected.value != got.value)
        return "expected " + std::to_string(expected.value) + ", got " + std::to_string(got.value);
    if (expected.rngNext != got.rngNext || expected.rngNextP != got.rngNextP)
        return "generator indices expected " + std::to_string(expected.rngNext) + "," +
               std::to_string(expected.rngNextP) + ", got " + std::to_string(got.rngNext) + "," +
               std::to_string(got.rngNextP);
    for (int k = 0; k < kRandomTableSize; ++k)
        if (expected.rngTable[k] != got.rngTable[k])
            return "generator entry " + std::to_string(k) + " expected " + std::to_string(expected.rngTable[k]) +
                   ", got " + std::to_string(got.rngTable[k]);
    for (int k = 0; k < kCellCount; ++k)
        if (expected.cells[k] != got.cells[k])
            return "cell " + std::to_string(k) + " expected " + std::to_string(expected.cells[k]) + ", got " +
                   std::to_string(got.cells[k]);
    return "";
}

// The source frames contexts lie in, each painted once. Formulas only read
// them; the bytes are kept to check that.
struct SourceFrames {
    std::vector<GuardedFrame> frames;
    std::vector<const GuardedFrame*> pointers;
    std::vector<std::vector<uint8_t>> painted;
};

void MakeSourceFrames(TestRandom* random, SourceFrames* sources) {
    sources->frames.resize(kGeometryCount);   // never resized again: maps point into the frames
    for (int k = 0; k < kGeometryCount; ++k) {
        GuardedFrame* frame = &sources->frames[k];
        MakeGuardedFrame(kGeometries[k], kGuardA, frame);
        PaintPixels(frame, random);
        sources->pointers.push_back(frame);
        sources->painted.push_back(frame->bytes);
    }
}

void FillAllOutside(SourceFrames* sources, uint8_t fill) {
    for (GuardedFrame& frame : sources->frames) FillOutsidePixels(&frame, fill);
}

// ---- single formulas on single contexts ----

struct FormulaRun {
    const char* name;
    uint64_t seed;
    int formulas;
    GeneratorLimits limits;
    int minCompiledPercent;   // the others overflow the code buffer
};

struct RunTally {
    int compiled;
    int failures;   // layout or value mismatches
};

void Report(RunTally* tally, const std::string& message) {
    if (++tally->failures <= kMaxReports) ADD_FAILURE() << message;
}

// What PlaceFrameSetup leaves in a state, kept per context: the frame setup
// runs once per context, and every run starts from a copy.
struct FrameSetup {
    int32_t sliderValue[kSliderCount];
    int16_t rngNext, rngNextP;
    int32_t rngTable[kRandomTableSize];
    uint8_t mapTable[kMapCount][256];
    int32_t cells[kCellCount];
};

std::vector<FrameSetup> FrameSetups(const std::vector<EvalContext>& contexts, FilterState* scratch) {
    std::vector<FrameSetup> setups(contexts.size());
    for (size_t k = 0; k < contexts.size(); ++k) {
        PlaceFrameSetup(contexts[k], scratch);
        FrameSetup& setup = setups[k];
        std::memcpy(setup.sliderValue, scratch->sliderValue, sizeof setup.sliderValue);
        setup.rngNext = scratch->rngNext;
        setup.rngNextP = scratch->rngNextP;
        std::memcpy(setup.rngTable, scratch->rngTable, sizeof setup.rngTable);
        std::memcpy(setup.mapTable, scratch->mapTable, sizeof setup.mapTable);
        std::memcpy(setup.cells, scratch->cells, sizeof setup.cells);
    }
    return setups;
}

void Place(const EvalContext& context, const FrameSetup& setup, uint8_t pixel[4], FilterState* state) {
    PlacePosition(context, pixel, state);
    std::memcpy(state->sliderValue, setup.sliderValue, sizeof setup.sliderValue);
    state->rngNext = setup.rngNext;
    state->rngNextP = setup.rngNextP;
    std::memcpy(state->rngTable, setup.rngTable, sizeof setup.rngTable);
    std::memcpy(state->mapTable, setup.mapTable, sizeof setup.mapTable);
    std::memcpy(state->cells, setup.cells, sizeof setup.cells);
}

// The reference's outcome on each context.
std::vector<Outcome> ReferenceOutcomes(const FormulaTree& tree, const std::vector<EvalContext>& contexts,
                                       const std::vector<FrameSetup>& setups, FilterState* reference) {
    std::vector<Outcome> outcomes;
    uint8_t pixel[4];
    for (size_t k = 0; k < contexts.size(); ++k) {
        Place(contexts[k], setups[k], pixel, reference);
        outcomes.push_back(Capture(EvaluateFormula(tree, contexts[k], reference), *reference));
    }
    return outcomes;
}

// One formula on one backend over all contexts; `guards` says what the
// source frames' guard bands hold.
void CheckValuesOn(Backend backend, const uint8_t code[kCodeBytes], const std::vector<EvalContext>& contexts,
                   const std::vector<FrameSetup>& setups, const std::vector<Outcome>& expected, const std::string& where, const char* guards,
                   FilterState* state, PreparedFormula* prepared, RunTally* tally) {
    SelectBackend(backend);
    PrepareFormula(code, prepared);
    if (prepared->backend != backend) {
        Report(tally, where + ": could not be prepared for " + BackendName(backend));
        return;
    }
    uint8_t pixel[4];
    for (size_t k = 0; k < contexts.size(); ++k) {
        Place(contexts[k], setups[k], pixel, state);
        int32_t value = RunFormula(*prepared, state);
        std::string difference = DescribeOutcomeDifference(expected[k], Capture(value, *state), true);
        if (!difference.empty()) {
            // One report per formula and backend leaves room for others.
            Report(tally, where + "\n  context: " + DescribeContext(contexts[k]) + "\n  guard bands " + guards +
                              ", backend " + BackendName(backend) + ": " + difference);
            return;
        }
    }
}

const FormulaRun kFormulaRuns[] = {
    {"shallow", 0x5EED0001, 1500, {3, 40, 10, 20, 10}, 99},
    {"medium", 0x5EED0002, 1500, {6, 80, 15, 20, 10}, 90},
    {"deep", 0x5EED0003, 500, {12, 150, 10, 4, 10}, 70},
    // Mostly calls, their arguments mostly the corners of each function.
    {"calls", 0x5EED0004, 3000, {3, 30, 5, 75, 10}, 90},
    {"nested calls", 0x5EED0005, 800, {5, 60, 5, 60, 20}, 75},
};
constexpr int kContextsPerFormula = 6;
constexpr uint64_t kSourceSeed = 0x50BCE;

TEST(DifferentialTest, RandomFormulasCompileToTheirTreeAndAgreeWithTheReference) {
    const Backend previous = SelectedBackend();
    auto state = StateWithTables();
    auto reference = StateWithTables();
    ASSERT_EQ(reference->sineTable[0], 16384) << "lookup tables not loaded";
    auto prepared = ZeroedOnHeap<PreparedFormula>();
    auto program = ZeroedOnHeap<DecodedProgram>();
    TestRandom sourceRandom{kSourceSeed};
    SourceFrames sources;
    MakeSourceFrames(&sourceRandom, &sources);
    uint8_t code[kCodeBytes];
    for (const FormulaRun& run : kFormulaRuns) {
        SCOPED_TRACE(run.name);
        TestRandom random{run.seed};
        RunTally tally = {0, 0};
        for (int i = 0; i < run.formulas; ++i) {
            FormulaTree tree = RandomFormula(&random, run.limits);
            std::string text = PrintFormula(tree, &random);
            const bool readsSource = ReadsSourceMap(tree);
            std::vector<EvalContext> contexts;
            for (int k = 0; k < kContextsPerFormula; ++k)
                contexts.push_back(RandomContext(&random, sources.pointers, readsSource));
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
            const std::vector<FrameSetup> setups = FrameSetups(contexts, reference.get());
            const std::vector<Outcome> expected = ReferenceOutcomes(tree, contexts, setups, reference.get());
            for (Backend backend : AvailableBackends())
                CheckValuesOn(backend, code, contexts, setups, expected, where.str(), "0x00", state.get(), prepared.get(),
                              &tally);
            if (!readsSource) continue;
            // Reads outside the pixels would now see other bytes.
            FillAllOutside(&sources, kGuardB);
            const std::vector<Outcome> reread = ReferenceOutcomes(tree, contexts, setups, reference.get());
            for (size_t k = 0; k < contexts.size(); ++k) {
                std::string difference = DescribeOutcomeDifference(expected[k], reread[k], true);
                if (!difference.empty())
                    Report(&tally, where.str() + "\n  context: " + DescribeContext(contexts[k]) +
                                       "\n  the reference reads outside the frame's pixels: " + difference);
            }
            for (Backend backend : AvailableBackends())
                CheckValuesOn(backend, code, contexts, setups, expected, where.str(), "0xFF", state.get(), prepared.get(),
                              &tally);
            FillAllOutside(&sources, kGuardA);
        }
        EXPECT_EQ(tally.failures, 0) << "mismatches (the first " << kMaxReports << " reported above)";
        EXPECT_GE(tally.compiled * 100, run.formulas * run.minCompiledPercent)
            << "compiled " << tally.compiled << " of " << run.formulas;
    }
    for (int k = 0; k < kGeometryCount; ++k)
        EXPECT_TRUE(sources.frames[k].bytes == sources.painted[k]) << "source frame " << kGeometries[k].name
                                                                   << " was written";
    ReleaseFormula(prepared.get());
    SelectBackend(previous);
}

// ---- whole frames through the render loop ----

constexpr uint8_t kUntouched = 0xA5;   // destination bytes before rendering

uint8_t ClampToByte(int32_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

struct FrameTimes {
    int32_t time, total;
};

// A rendered destination buffer, guards and padding included, and the
// state the frame left.
struct FrameResult {
    std::vector<uint8_t> bytes;
    Outcome outcome;
};

// What the render loop must do, pixel by pixel in memory order and channel
// by channel, the state carried from each formula to the next: each
// channel's formula clamped, or in single-formula mode formula 3 at channel
// 0 in all four bytes. Bytes outside the pixels stay untouched.
FrameResult ReferenceFrame(const FormulaTree trees[kFormulaCount], bool singleFormula, const GuardedFrame& source,
                           FrameTimes times, const FilterSettings& settings, FilterState* reference) {
    const FrameGeometry& g = source.geometry;
    GuardedFrame destination;
    MakeGuardedFrame(g, kUntouched, &destination);
    EvalContext c = {};
    c.frame = &source;
    std::memcpy(c.sliders, settings.sliderValue, sizeof c.sliders);
    c.seedTime = times.time;
    PlaceFrameSetup(c, reference);
    c.xMin = g.left;
    c.xMax = g.left + g.width;
    c.yMin = g.top;
    c.yMax = g.top + g.height;
    c.channelFirst = 0;
    c.channelEnd = 4;
    c.frameTime = times.time;
    c.timeMin = 0;
    c.timeMax = times.total;
    for (int32_t row = 0; row < g.height; ++row)
        for (int32_t column = 0; column < g.width; ++column) {
            c.x = g.left + column;
            c.row = g.top + row;
            std::memcpy(c.pixel, FramePixel(&source, column, row), 4);
            uint8_t* out = FramePixel(&destination, column, row);
            if (singleFormula) {
                c.channel = 0;
                PlacePosition(c, nullptr, reference);
                std::memset(out, ClampToByte(EvaluateFormula(trees[3], c, reference)), 4);
                continue;
            }
            for (int32_t channel = 0; channel < 4; ++channel) {
                c.channel = channel;
                PlacePosition(c, nullptr, reference);
                out[channel] = ClampToByte(EvaluateFormula(trees[channel], c, reference));
            }
        }
    return {destination.bytes, Capture(0, *reference)};
}

// Renders the state's compiled formulas on the selected backend, as the
// entry point does: frame setup, then the render loop. No fetchFrame: the
// source stays as painted.
FrameResult RenderFrameOnce(GuardedFrame* source, FrameTimes times, FilterState* state, std::string* problem) {
    GuardedFrame destination;
    MakeGuardedFrame(source->geometry, kUntouched, &destination);
    HostFilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.sourceMap = &source->mapPointer;
    record.destMap = &destination.mapPointer;
    record.time = times.time;
    record.total = times.total;
    PrepareFrame(&record, state, &state->settings);
    if (RenderFrame(&record, state, &state->settings) != 1) *problem = "the render loop gave up";
    std::string outside = CheckOutsidePixels(destination, kUntouched);
    if (!outside.empty()) *problem = "wrote outside the destination's pixels: " + outside;
    return {destination.bytes, Capture(0, *state)};
}

// The first differing byte, as a pixel position and channel or as a byte
// outside the pixels.
std::string DescribeFirstDifference(const GuardedFrame& layout, const std::vector<uint8_t>& expected,
                                    const std::vector<uint8_t>& got) {
    const FrameGeometry& g = layout.geometry;
    for (int32_t row = 0; row < g.height; ++row)
        for (int32_t column = 0; column < g.width; ++column)
            for (int32_t channel = 0; channel < 4; ++channel) {
                size_t i = static_cast<size_t>(FramePixel(&layout, column, row) - layout.bytes.data()) + channel;
                if (expected[i] == got[i]) continue;
                std::ostringstream text;
                text << "first difference at x=" << g.left + column << " row=" << g.top + row
                     << " (y=" << g.height - 1 - row << ") channel=" << channel << ": expected " << int{expected[i]}
                     << ", got " << int{got[i]};
                return text.str();
            }
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != got[i]) return "byte " + std::to_string(i) + " outside the pixels differs";
    return "";
}

std::string DescribeSet(const FilterSettings& settings) {
    std::string text = settings.singleFormula ? " (single formula)" : "";
    text += "\n  sliders";
    for (int32_t slider : settings.sliderValue) text += " " + std::to_string(slider);
    for (int k = 0; k < kFormulaCount; ++k)
        text += "\n  formula " + std::to_string(k) + ": \"" + settings.formula[k] + "\"";
    return text;
}

// Four formulas whose texts fit the settings record.
void RandomFormulaSet(TestRandom* random, const GeneratorLimits& limits, FormulaTree trees[kFormulaCount],
                      FilterSettings* settings) {
    for (int k = 0; k < kFormulaCount; ++k) {
        std::string text;
        do {
            trees[k] = RandomFormula(random, limits);
            text = PrintFormula(trees[k], random);
        } while (text.size() >= static_cast<size_t>(kFormulaBytes));
        std::memset(settings->formula[k], 0, kFormulaBytes);
        std::memcpy(settings->formula[k], text.data(), text.size());
    }
    // Mostly in range; the frame setup clamps the others.
    for (int32_t& slider : settings->sliderValue)
        slider = RandomChance(random, 90) ? RandomBelow(random, 256) : RandomBelow(random, 600) - 100;
}

struct SetRun {
    const char* name;
    uint64_t seed;
    int sets;
    GeneratorLimits limits;
};

// The second kind leans on rnd, put and get, whose results depend on the
// order formulas run in, pixel after pixel and channel after channel. The
// third has no cells, so the vector tier takes every set, rnd included.
const SetRun kSetRuns[] = {
    {"mixed", 0xF4A3E5, 70, {5, 50, 10, 20, 25}},
    {"order-dependent", 0xF4A3E6, 70, {4, 40, 10, 45, 85}},
    {"without cells", 0xF4A3E7, 90, {5, 50, 10, 40, 20, true}},
};

// Several frame times per set: each reseeds the generator.
FrameTimes TimesFor(int set, int k) {
    const FrameTimes times[] = {{set % 5, 10 + set}, {1000 + 37 * set, 5000}, {32768 + set, 40000}};
    return times[k];
}
constexpr int kTimesPerSet = 3;

struct FrameTally {
    int compiledSets;
    int failures;
};

void ReportFrame(FrameTally* tally, const std::string& message) {
    if (++tally->failures <= kMaxReports) ADD_FAILURE() << message;
}

bool AllCompiled(const FilterState& state) {
    for (int k = 0; k < kFormulaCount; ++k)
        if (state.compileFailed[k] != 0) return false;
    return true;
}

// One compiled set over every frame and time: each backend against the
// reference (pixels, cells, generator), again with other guard bytes when
// a formula reads the source map, and
// the backends against each other. The backend changes only between
// sweeps, so formulas are prepared once per backend.
void CheckSet(const std::string& where, const FormulaTree trees[kFormulaCount], int set, SourceFrames* sources,
              FilterState* state, FilterState* reference, FrameTally* tally) {
    const bool singleFormula = state->settings.singleFormula != 0;
    bool readsSource = false;
    for (int k = 0; k < kFormulaCount; ++k) readsSource = readsSource || ReadsSourceMap(trees[k]);
    const std::vector<Backend> backends = AvailableBackends();
    std::vector<FrameResult> expected;
    for (int k = 0; k < kGeometryCount; ++k)
        for (int t = 0; t < kTimesPerSet; ++t)
            expected.push_back(ReferenceFrame(trees, singleFormula, sources->frames[k], TimesFor(set, t),
                                              state->settings, reference));
    std::vector<std::vector<FrameResult>> rendered(backends.size());
    for (size_t b = 0; b < backends.size(); ++b) {
        SelectBackend(backends[b]);
        for (int k = 0; k < kGeometryCount; ++k)
            for (int t = 0; t < kTimesPerSet; ++t) {
                GuardedFrame* source = &sources->frames[k];
                const FrameTimes times = TimesFor(set, t);
                const FrameResult& want = expected[k * kTimesPerSet + t];
                std::ostringstream on;
                on << where << ", " << source->geometry.name << ", t=" << times.time << " total=" << times.total
                   << ", backend " << BackendName(backends[b]) << ": ";
                std::string problem;
                rendered[b].push_back(RenderFrameOnce(source, times, state, &problem));
                const FrameResult& got = rendered[b].back();
                for (int f = 0; f < kFormulaCount; ++f)
                    if (LastPreparedFormulas(state)[f].backend != backends[b])
                        problem = "formulas not prepared for the backend";
                if (!problem.empty()) ReportFrame(tally, on.str() + problem + DescribeSet(state->settings));
                if (got.bytes != want.bytes)
                    ReportFrame(tally, on.str() + DescribeFirstDifference(*source, want.bytes, got.bytes) +
                                           DescribeSet(state->settings));
                std::string left = DescribeOutcomeDifference(want.outcome, got.outcome, false);
                if (!left.empty())
                    ReportFrame(tally, on.str() + "after the frame, " + left + DescribeSet(state->settings));
                if (!readsSource) continue;
                // Reads outside the pixels would now see other bytes.
                FillOutsidePixels(source, kGuardB);
                const FrameResult again = RenderFrameOnce(source, times, state, &problem);
                FillOutsidePixels(source, kGuardA);
                if (again.bytes != got.bytes ||
                    !DescribeOutcomeDifference(got.outcome, again.outcome, false).empty())
                    ReportFrame(tally, on.str() + "reads outside the source's pixels (guard bytes 0xFF: " +
                                           DescribeFirstDifference(*source, got.bytes, again.bytes) + ")" +
                                           DescribeSet(state->settings));
            }
    }
    for (size_t b = 1; b < backends.size(); ++b)
        for (size_t r = 0; r < rendered[b].size(); ++r) {
            const GuardedFrame& source = sources->frames[r / kTimesPerSet];
            std::string on = where + ", " + source.geometry.name + ": " + BackendName(backends[b]) +
                             " differs from " + BackendName(backends[0]) + ", ";
            if (rendered[b][r].bytes != rendered[0][r].bytes)
                ReportFrame(tally, on + DescribeFirstDifference(source, rendered[0][r].bytes, rendered[b][r].bytes) +
                                       DescribeSet(state->settings));
            std::string left = DescribeOutcomeDifference(rendered[0][r].outcome, rendered[b][r].outcome, false);
            if (!left.empty()) ReportFrame(tally, on + "after the frame, " + left + DescribeSet(state->settings));
        }
}

TEST(DifferentialTest, RenderedFramesMatchTheReferenceOnEveryBackend) {
    const Backend previous = SelectedBackend();
    auto state = StateWithTables();
    auto reference = StateWithTables();
    ASSERT_EQ(reference->sineTable[0], 16384) << "lookup tables not loaded";
    HostClearUserInput();   // a click left queued would end frames early
    TestRandom sourceRandom{kSourceSeed};
    SourceFrames sources;
    MakeSourceFrames(&sourceRandom, &sources);
    for (const SetRun& run : kSetRuns) {
        SCOPED_TRACE(run.name);
        TestRandom random{run.seed};
        FrameTally tally = {0, 0};
        for (int set = 0; set < run.sets; ++set) {
            FormulaTree trees[kFormulaCount];
            RandomFormulaSet(&random, run.limits, trees, &state->settings);
            state->settings.singleFormula = set % 4 == 3;
            CompileFormulaSet(state.get(), &state->settings);
            if (!AllCompiled(*state)) continue;
            ++tally.compiledSets;
            CheckSet(SeedText(run.seed) + " set #" + std::to_string(set), trees, set, &sources, state.get(),
                     reference.get(), &tally);
        }
        EXPECT_EQ(tally.failures, 0) << "mismatches (the first " << kMaxReports << " reported above)";
        EXPECT_GE(tally.compiledSets, run.sets * 9 / 10);
    }
    for (int k = 0; k < kGeometryCount; ++k)
        EXPECT_TRUE(sources.frames[k].bytes == sources.painted[k]) << "source frame " << kGeometries[k].name
                                                                   << " was written";
    SelectBackend(previous);
}

}  // namespace
