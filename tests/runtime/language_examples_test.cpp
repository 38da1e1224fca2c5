// The formula language's examples as formula text: compiled, then run on
// every backend this build has, and some through the render loop of whole
// frames. A test whose formulas name a built-in that has no code body in
// this build yet is skipped, saying which names; nothing else skips.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/compile_formula.h"
#include "compiler/template_table.h"
#include "compiler/tokenizer.h"
#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "runtime/formula_functions.h"
#include "runtime/formula_runner.h"
#include "runtime/lookup_tables.h"
#include "runtime/random.h"

namespace {

// The built-in names the formulas use that this build cannot compile yet.
std::string NamesWithoutBody(const std::vector<std::string>& formulas) {
    // A std::set keeps each missing name once and in sorted order, so a name used several times,
    // or in several formulas, is reported a single time.
    std::set<std::string> missing;
    for (const std::string& text : formulas) {
        // Each formula gets its own zeroed context, so no tokenizer state carries over from the
        // previous text; the range handed over is the whole string, 0 to its size.
        CompilerContext context = {};
        StartTokenizer(&context, text.data(), 0, static_cast<int32_t>(text.size()));
        // NextToken runs before the first test, so the loop reads the first token itself and stops
        // at kTokenEnd.
        for (NextToken(&context); context.token != kTokenEnd; NextToken(&context)) {
            // Only identifiers can name a built-in; numbers and operators are passed over.
            if (context.token != kTokenIdentifier) continue;
            const CodeTemplate* entry = FindTemplate(context.tokenText);
            // A name the template table does not know returns null and is not listed; only a known
            // entry whose body is None counts as missing.
            if (entry && entry->body == TemplateBody::None) missing.insert(context.tokenText);
        }
    }
    // Each name is prefixed by a space, so the skip message reads "for: a b"; an empty result
    // means every name used has a body.
    std::string list;
    for (const std::string& name : missing) list += " " + name;
    return list;
}

// The do/while(0) makes the macro one statement. GTEST_SKIP returns from the function it expands
// in, so the macro has to sit in the test body itself, not in a helper, for the skip to end the
// test.
#define SKIP_UNLESS_ALL_HAVE_BODIES(formulas)                                           \
    do {                                                                                \
        std::string missing = NamesWithoutBody(formulas);                               \
        if (!missing.empty()) GTEST_SKIP() << "no code body yet for:" << missing;       \
    } while (0)

// A formula text and the value it must return at the scene's default pixel (100, 200).
struct ValueCase {
    const char* formula;
    int32_t value;
};

std::vector<std::string> FormulasOf(const std::vector<ValueCase>& cases) {
    std::vector<std::string> formulas;
    for (const ValueCase& c : cases) formulas.push_back(c.formula);
    return formulas;
}

// Both sides exceed 255, so a column or row needs two bytes of a pixel to spell it, as SetUpScene
// stores it.
constexpr int32_t kFrameWidth = 720;
constexpr int32_t kFrameHeight = 576;

// A state on a 720 x 576 frame with bounds from 0, as one pixel of a render
// sees it: the lookup tables loaded, slider 0 at 128, map 0 the identity and
// map 3 the inversion, the generator at the start of a frame at time 0, the
// cells cleared. Every source pixel spells its own place: bytes 0 and 1 its
// column, bytes 2 and 3 its row in memory.
struct Scene {
    std::unique_ptr<FilterState> state{new FilterState()};
    std::unique_ptr<PreparedFormula> formula{new PreparedFormula()};
    std::vector<uint8_t> frame;
    // The destructor body runs before the members are destroyed, so ReleaseFormula still sees a
    // live PreparedFormula here.
    ~Scene() { ReleaseFormula(formula.get()); }
};

// Indices 0 and 31 are the values the per-frame setup leaves, so a generator started here draws
// what a frame at this time draws; RandomDrawsFollowTheRenderOrder builds its reference this way.
void StartGenerator(FilterState* s, int32_t time) {
    s->rngNext = 0;
    s->rngNextP = 31;
    SeedRandom(time, s);
}

// The pixel (x, y) of the formula variables; y counts up from the last row.
void PlaceAt(Scene* scene, int32_t x, int32_t y) {
    FilterState* s = scene->state.get();
    s->x = x;
    // Memory rows run opposite to y: with yMax 576, y 200 gives memory row 575 - 200 = 375, as
    // SourceReads expects. Callers keep x in 0..719 and y in 0..575; nothing here checks them.
    s->row = s->yMax - 1 - y;
    s->srcPixel = &scene->frame[(static_cast<size_t>(s->row) * kFrameWidth + x) * 4];
}

void SetUpScene(Scene* scene) {
    FilterState* s = scene->state.get();
    LoadLookupTables(s);
    // Four bytes a pixel and no padding between rows, matching srcRowBytes below.
    scene->frame.resize(static_cast<size_t>(kFrameWidth) * kFrameHeight * 4);
    for (int32_t row = 0; row < kFrameHeight; ++row)
        for (int32_t column = 0; column < kFrameWidth; ++column) {
            uint8_t* p = &scene->frame[(static_cast<size_t>(row) * kFrameWidth + column) * 4];
            // Column 719 is stored as bytes 207 and 2 (207 + 2 * 256), row 375 as bytes 119 and 1.
            p[0] = static_cast<uint8_t>(column);
            p[1] = static_cast<uint8_t>(column >> 8);
            p[2] = static_cast<uint8_t>(row);
            p[3] = static_cast<uint8_t>(row >> 8);
        }
    s->xMin = 0;
    // The max bounds equal the sizes, one past the last column and row; PlaceAt's yMax - 1 - y
    // depends on that.
    s->xMax = kFrameWidth;
    s->yMin = 0;
    s->yMax = kFrameHeight;
    s->channel = 0;
    s->channelFirst = 0;
    // Channels 0 up to but not including 4: all four bytes of a pixel.
    s->channelEnd = 4;
    s->srcBase = scene->frame.data();
    s->srcRowBytes = kFrameWidth * 4;
    // These three settings are what SlidersMapsAndCells and the guide examples read: ctl(0) is
    // 128, map(0, n) is n, map(3, n) is 255 - n.
    s->sliderValue[0] = 128;
    for (int n = 0; n < 256; ++n) {
        s->mapTable[0][n] = static_cast<uint8_t>(n);
        s->mapTable[3][n] = static_cast<uint8_t>(255 - n);
    }
    StartGenerator(s, 0);
    // The generator must be started before PlaceAt only by convention; neither step reads what the
    // other writes.
    PlaceAt(scene, 100, 200);
}

// Compiles into code buffer 0 and runs it once; the compile must succeed.
int32_t CompileAndRun(Scene* scene, const std::string& text, Backend backend) {
    FilterState* s = scene->state.get();
    int32_t start = 0, end = static_cast<int32_t>(text.size()), capacity = kCodeBytes;
    // Clearing the buffer first leaves no bytes of an earlier formula beyond the new code.
    std::memset(s->code[0], 0, kCodeBytes);
    // Start and end go in as the text's range and come back as where the compiler stopped, which
    // the message prints when the result is not 0.
    EXPECT_EQ(CompileFormula(text.data(), &start, &end, s->code[0], &capacity), 0)
        << text << " stops at " << start << ".." << end;
    // The backend is a global selection; it is put back after the run so later tests see the one
    // they had.
    Backend previous = SelectedBackend();
    SelectBackend(backend);
    PrepareFormula(s->code[0], scene->formula.get());
    int32_t value = RunFormula(*scene->formula, s);
    SelectBackend(previous);
    return value;
}

// Every case on a fresh scene at pixel (100, 200), on every backend.
void ExpectValues(const std::vector<ValueCase>& cases) {
    for (Backend backend : AvailableBackends()) {
        for (const ValueCase& c : cases) {
            Scene scene;
            SetUpScene(&scene);
            EXPECT_EQ(CompileAndRun(&scene, c.formula, backend), c.value) << c.formula << " on " << BackendName(backend);
        }
    }
}

TEST(LanguageExamples, Arithmetic) {
    // add and sub clamp to their third argument: add(200, 100, 255) gives 255, not 300, and
    // sub(10, 20, 0) gives 0. abs of INT_MIN stays INT_MIN, as its negation wraps in 32 bits. sqr
    // rounds down (sqr(8) is 2) and returns a negative argument unchanged.
    const std::vector<ValueCase> cases = {
        {"min(-1, 1)", -1}, {"max(-1, 1)", 1}, {"abs(-5)", 5}, {"abs(-2147483648)", INT_MIN},
        {"add(200, 100, 255)", 255}, {"add(1, 2, 255)", 3}, {"sub(10, 20, 0)", 0}, {"sub(20, 10, 0)", 10},
        {"dif(3, 10)", 7}, {"dif(10, 3)", 7},
        {"scl(255, 0, 255, 0, 99)", 99}, {"scl(128, 0, 255, 0, 99)", 50}, {"scl(-1, 0, 255, 0, 99)", 0},
        {"scl(5, 3, 2, 7, 9)", 7}, {"scl(65536, 0, 0, 5, 65540)", 5},
        {"sqr(0)", 0}, {"sqr(1)", 1}, {"sqr(2)", 1}, {"sqr(8)", 2}, {"sqr(9)", 3}, {"sqr(2147483647)", 46340},
        {"sqr(-4)", -4}, {"sqrt(9)", 3}, {"sqrt(-4)", -4},
        {"mix(255, 0, 128, 256)", 127}, {"mix(10, 20, 5, 0)", 0}, {"mix(3, 5, 2, -1)", -1},
        {"mix(0, -2147483648, 1, -1)", INT_MIN},
        // Arguments are whole conditionals, evaluated left to right.
        {"max(1 ? 4 : 5, 2 + 1)", 4}, {"min(max(3, 9), abs(-7))", 7},
    };
    SKIP_UNLESS_ALL_HAVE_BODIES(FormulasOf(cases));
    ExpectValues(cases);
}

TEST(LanguageExamples, VectorsAndTrigonometry) {
    // Angles run 1024 to a turn: c2d(0, 1) is 256, a quarter, and c2d(-1, 0) is 512. sin and cos
    // are scaled by 512, so sin(128), an eighth of a turn, is 362, about 512 / √2; c2m(100, 100)
    // is 141, rounded down from 141.42.
    const std::vector<ValueCase> cases = {
        {"c2m(3, 4)", 5}, {"c2m(-30, 40)", 50}, {"c2m(5, 12)", 13}, {"c2m(100, 0)", 100}, {"c2m(100, 100)", 141},
        {"c2m(1000, 1000)", 1414}, {"c2m(0, 0)", 0}, {"c2m(6291456, 8388608)", 10489856},
        {"c2d(1, 0)", 0}, {"c2d(0, 1)", 256}, {"c2d(-1, 0)", 512}, {"c2d(0, -1)", -256}, {"c2d(1, 1)", 128},
        {"c2d(-1, -1)", -384}, {"c2d(0, 0)", 0}, {"c2d(3, 4)", 152}, {"c2d(1024, 1)", 0},
        {"c2d(1073741824, 1073741824)", 128}, {"c2d(-5000, 3)", 512}, {"c2d(3, -5000)", -256},
        {"r2x(0, 100)", 100}, {"r2x(256, 100)", 0}, {"r2x(512, 100)", -100}, {"r2x(128, 100)", 71},
        {"r2x(-128, 100)", 71}, {"r2y(256, 100)", 100}, {"r2y(-256, 100)", -100}, {"r2x(128, -100)", -71},
        {"r2x(128, 8192)", 5792}, {"r2x(128, -8192)", -5793}, {"r2x(512, -2147483648)", INT_MIN},
        {"sin(256)", 512}, {"sin(0)", 0}, {"sin(128)", 362}, {"cos(0)", 512}, {"cos(512)", -512},
        {"cos(255)", 3}, {"cos(257)", -4}, {"cos(-1)", 512}, {"cos(-2147483648)", 512},
        {"tan(128)", 1024}, {"tan(-128)", -1024}, {"tan(256)", 0}, {"tan(255)", 166111},
    };
    SKIP_UNLESS_ALL_HAVE_BODIES(FormulasOf(cases));
    ExpectValues(cases);
}

// With slider 0 at 128, val(0, 0, 100) is 50 and map(3, 10) is 255 - 10 = 245. Out-of-range
// sliders and cells read 0, and put(7, 256) does not land in cell 0. put returns what it stores,
// so the long sum is 1 + 3 * 10 + 1 * 100 + 3 * 1000 = 3131.
TEST(LanguageExamples, SlidersMapsAndCells) {
    // Slider 0 at 128, map 0 the identity, map 3 the inversion.
    const std::vector<ValueCase> cases = {
        {"ctl(0)", 128}, {"ctl(8)", 0}, {"ctl(-1)", 0},
        {"val(0, 0, 255)", 128}, {"val(0, 0, 100)", 50}, {"val(9, 10, 20)", 10}, {"val(0, 255, 0)", 16777344},
        {"map(0, 300)", 300}, {"map(0, -1)", -1}, {"map(3, 10)", 245}, {"map(3, -1)", -256}, {"map(4, 10)", 0},
        {"put(5, 0), get(0)", 5}, {"put(7, 3)", 7}, {"put(7, 256)", 7}, {"get(256)", 0}, {"get(-1)", 0},
        {"put(7, 256), get(0)", 0}, {"put(1, 2) + put(3, 4) * 10 + get(2) * 100 + get(4) * 1000", 3131},
        // Both branches run: the unused one still stores.
        {"1 ? 5 : put(9, 0), get(0)", 9}, {"0 && put(4, 1), get(1)", 4},
    };
    SKIP_UNLESS_ALL_HAVE_BODIES(FormulasOf(cases));
    ExpectValues(cases);
}

TEST(LanguageExamples, CellsLastAcrossEvaluations) {
    // These texts serve only the skip check; they cover every name the runs below use.
    const std::vector<std::string> formulas = {"put(7, 3)", "get(3)", "put(get(3) + 1, 3)"};
    SKIP_UNLESS_ALL_HAVE_BODIES(formulas);
    for (Backend backend : AvailableBackends()) {
        // One scene for all four runs, so cells written by one CompileAndRun are still there for
        // the next.
        Scene scene;
        SetUpScene(&scene);
        // The first get shows cells start at 0; the last put stores 7 + 1 and returns 8.
        EXPECT_EQ(CompileAndRun(&scene, "get(3)", backend), 0);
        EXPECT_EQ(CompileAndRun(&scene, "put(7, 3)", backend), 7);
        EXPECT_EQ(CompileAndRun(&scene, "get(3)", backend), 7);
        EXPECT_EQ(CompileAndRun(&scene, "put(get(3) + 1, 3)", backend), 8);
        EXPECT_EQ(scene.state->cells[3], 8) << BackendName(backend);
    }
}

TEST(LanguageExamples, PositionAndColourVariables) {
    const std::vector<std::string> names = {"d", "m", "M", "mmax", "i", "u", "v", "i0", "u0", "v0", "i1", "u1", "v1"};
    SKIP_UNLESS_ALL_HAVE_BODIES(names);
    const struct {
        int32_t x, y, d, m;
    } pixels[] = {{360, 288, 0, 2},    {719, 288, 0, 359}, {360, 575, 256, 289}, {360, 0, -256, 286},
                  {0, 288, -512, 360}, {0, 0, -403, 459},  {719, 575, 109, 460}, {360, 286, -256, 0}};
    const struct {
        uint8_t red, green, blue;
        int32_t i, u, v;
    } colours[] = {{255, 0, 0, 75, 16777197, 77}, {0, 255, 0, 149, 16777179, 16777151},
                   {0, 0, 255, 28, 55, 16777203}, {255, 255, 255, 254, 0, 0}, {128, 128, 128, 127, 0, 0}};
    for (Backend backend : AvailableBackends()) {
        SCOPED_TRACE(BackendName(backend));
        Scene scene;
        SetUpScene(&scene);
        for (const auto& p : pixels) {
            PlaceAt(&scene, p.x, p.y);
            EXPECT_EQ(CompileAndRun(&scene, "d", backend), p.d) << p.x << "," << p.y;
            EXPECT_EQ(CompileAndRun(&scene, "m", backend), p.m) << p.x << "," << p.y;
        }
        EXPECT_EQ(CompileAndRun(&scene, "M", backend), 922);
        EXPECT_EQ(CompileAndRun(&scene, "mmax", backend), 922);
        for (const auto& c : colours) {
            // Bytes run blue, green, red, alpha in memory; the alpha of 7 must not change i, u or
            // v.
            uint8_t pixel[4] = {c.blue, c.green, c.red, 7};
            scene.state->srcPixel = pixel;
            SCOPED_TRACE(testing::Message() << int(c.red) << "," << int(c.green) << "," << int(c.blue));
            for (const char* name : {"i", "i0", "i1"}) EXPECT_EQ(CompileAndRun(&scene, name, backend), c.i) << name;
            for (const char* name : {"u", "u0", "u1"}) EXPECT_EQ(CompileAndRun(&scene, name, backend), c.u) << name;
            for (const char* name : {"v", "v0", "v1"}) EXPECT_EQ(CompileAndRun(&scene, name, backend), c.v) << name;
        }
    }
}

// src(x, y, p) == c yields 1: reading the current pixel and channel gives c. Out-of-frame places
// clamp: (-5, -5) reads column 0 and y 0, which is memory row 575; (9999, 9999) reads column 719
// and memory row 0. src0 and src1 keep the channel's low two bits, so 6 reads as 2.
TEST(LanguageExamples, SourceReads) {
    // At pixel (100, 200), memory row 375. A place reads as column = bytes
    // 0 | 1 << 8 and memory row = bytes 2 | 3 << 8.
    const std::vector<ValueCase> cases = {
        {"src(x, y, p) == c", 1},
        {"src(x, y, 0) | src(x, y, 1) << 8", 100},
        {"src(x, y, 2) | src(x, y, 3) << 8", 375},
        {"src(-5, -5, 2) | src(-5, -5, 3) << 8", 575},   // the last row in memory, column 0
        {"src(-5, -5, 0)", 0},
        {"src(9999, 9999, 0) | src(9999, 9999, 1) << 8", 719},
        {"src(9999, 9999, 2)", 0},
        {"src0(3, 4, 6) == src1(3, 4, 2)", 1},   // the channel keeps its low two bits
        {"rad(0, 0, 0) | rad(0, 0, 1) << 8", 360},
        {"rad(0, 0, 2) | rad(0, 0, 3) << 8", 289},   // y 286: m's centre
        {"rad0(333, 0, 2) | rad0(333, 0, 3) << 8", 289},
        {"rad1(-77, 0, 2) | rad1(-77, 0, 3) << 8", 287},   // y 288: d's centre
        {"rad1(256, 100, 2) | rad1(256, 100, 3) << 8", 187},   // y 388
        {"rad(256, 100, 2) | rad(256, 100, 3) << 8", 189},     // y 386
        {"rad(0, 100, 0) | rad(0, 100, 1) << 8", 460},
        {"rad(0, 2147483647, 0) | rad(0, 2147483647, 1) << 8", 0},   // wraps, then clamps
        {"cnv(0, 0, 0, 0, 1, 0, 0, 0, 0, 1)", 100},
        {"cnv(1, 1, 1, 1, 1, 1, 1, 1, 1, 9)", 100},
        {"cnv0(1, 0, 0, 0, 0, 0, 0, 0, 0, 0)", 99},
        {"cnv1(0, 0, 0, 0, 0, 0, 0, 1, 0, 0)", 100}, {"cnv1(0, 0, 0, 0, 0, 0, 0, 0, 1, 0)", 101},
        {"cnv(1, 2, 3, 4, 5, 6, 7, 8, 9, -1)", -4506},
        {"cnv(1, 1, 1, 1, 1, 1, 1, 1, 1, 0)", 900},
    };
    // cnv weights a 3 x 3 window row by row: columns 99, 100, 101 each taken with weights 1+4+7,
    // 2+5+8 and 3+6+9 give 1188 + 1500 + 1818 = 4506, divided by -1. A divisor of 0 leaves the sum
    // as it is: 900 for nine ones around column 100.
    SKIP_UNLESS_ALL_HAVE_BODIES(FormulasOf(cases));
    ExpectValues(cases);
}

// At an edge the window shifts inward instead of reading outside: at column 0 it covers columns
// 0..2, so the centre weight lands on column 1 and the result is 1. At y 0, memory row 575, the
// centre is row 574.
TEST(LanguageExamples, ConvolutionWindowAtTheFrameEdges) {
    const std::vector<std::string> formulas = {"cnv(0, 0, 0, 0, 1, 0, 0, 0, 0, 1)"};
    SKIP_UNLESS_ALL_HAVE_BODIES(formulas);
    // Channel 0 holds the low byte of the column, channel 2 of the memory row.
    const struct {
        int32_t x, y, channel, value;
    } cases[] = {{0, 200, 0, 1}, {719, 200, 0, 718 & 255}, {5, 575, 2, 1}, {5, 0, 2, 574 & 255}, {0, 0, 0, 1}};
    for (Backend backend : AvailableBackends()) {
        Scene scene;
        SetUpScene(&scene);
        for (const auto& c : cases) {
            PlaceAt(&scene, c.x, c.y);
            scene.state->channel = c.channel;
            EXPECT_EQ(CompileAndRun(&scene, formulas[0], backend), c.value)
                << c.x << "," << c.y << " on " << BackendName(backend);
        }
    }
}

// rnd's result is not confined to its bounds: time 0 starts -246, 35, -150, which masked with &
// 255 become 10, 35, 106, the first rendered bytes in RandomDrawsFollowTheRenderOrder.
TEST(LanguageExamples, RandomSequenceDependsOnOrderAndFrameTime) {
    const std::vector<std::string> formulas = {"rnd(0, 255)"};
    SKIP_UNLESS_ALL_HAVE_BODIES(formulas);
    const struct {
        int32_t time;
        int32_t values[3];
    } sequences[] = {{0, {-246, 35, -150}}, {1, {148, 64, 179}}};
    for (Backend backend : AvailableBackends()) {
        SCOPED_TRACE(BackendName(backend));
        for (const auto& sequence : sequences) {
            Scene scene;
            SetUpScene(&scene);
            // SetUpScene started the generator at time 0; this restarts it at the sequence's own
            // time.
            StartGenerator(scene.state.get(), sequence.time);
            for (int32_t value : sequence.values) EXPECT_EQ(CompileAndRun(&scene, "rnd(0, 255)", backend), value);

            // The same three draws inside one formula, left to right.
            StartGenerator(scene.state.get(), sequence.time);
            // Two puts store the first two draws in cells 0 and 1 and the formula returns the
            // third, proving draws happen left to right within one formula.
            EXPECT_EQ(CompileAndRun(&scene, "put(rnd(0, 255), 0), put(rnd(0, 255), 1), rnd(0, 255)", backend),
                      sequence.values[2]);
            EXPECT_EQ(scene.state->cells[0], sequence.values[0]);
            EXPECT_EQ(scene.state->cells[1], sequence.values[1]);
        }

        // A draw whose value is not used still advances the generator.
        const char* unused[] = {"0 ? rnd(0, 9) : 2", "rnd(5, 4)", "0 && rnd(0, 9)", "rnd(0, 9), 2"};
        // Each formula takes one draw even when its value is dropped or its bounds are reversed
        // (rnd(5, 4) gives 0), so the next rnd(0, 255) is 35, the second value of time 0's
        // sequence.
        const int32_t values[] = {2, 0, 0, 2};
        for (int k = 0; k < 4; ++k) {
            Scene scene;
            SetUpScene(&scene);
            EXPECT_EQ(CompileAndRun(&scene, unused[k], backend), values[k]) << unused[k];
            EXPECT_EQ(CompileAndRun(&scene, "rnd(0, 255)", backend), 35) << "after " << unused[k];
        }
    }
}

// ---------------------------------------------------------------------------
// Through the render loop: the module's entry point over small frames.

class RenderedExamples : public ::testing::Test {
protected:
    void Open(int width, int height) {
        OpenFilterHost(&host, xFilter, width, height);
        // Set before the ASSERT, so TearDown closes the host even when setup fails and Open
        // returns early.
        opened = true;
        ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);
        this->width = width;
        this->height = height;
    }
    void TearDown() override {
        if (opened) CloseFilterHost(&host);
    }
    // Sets the four formulas and makes the next execute compile them.
    void SetFormulas(const char* blue, const char* green, const char* red, const char* alpha) {
        FilterSettings& s = State(&host)->settings;
        const char* texts[kFormulaCount] = {blue, green, red, alpha};
        // snprintf truncates a text longer than kFormulaBytes and always ends it with a
        // terminator; formula k is the formula for byte k of a pixel.
        for (int k = 0; k < kFormulaCount; ++k) std::snprintf(s.formula[k], kFormulaBytes, "%s", texts[k]);
        std::memset(State(&host)->code[0], 0, kCodeBytes);
    }
    // Renders the frame for `time` and checks that every formula compiled.
    void Execute(int32_t time) {
        // The record's time, not the state's, picks the generator's starting point for the frame.
        Record(&host)->time = time;
        ASSERT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
        for (int k = 0; k < kFormulaCount; ++k) ASSERT_EQ(State(&host)->compileFailed[k], 0) << "formula " << k;
    }
    // Pixel (column, row in memory).
    const uint8_t* Source(int column, int row) { return &host.source.pixels[(row * width + column) * 4]; }
    // Rows are width * 4 bytes apart, with no padding.
    const uint8_t* Destination(int column, int row) { return &host.destination.pixels[(row * width + column) * 4]; }

    FilterHost host;
    bool opened = false;
    int width = 0, height = 0;
};

// Cells written by one formula are read by the later formulas of the same
// pixel and by later pixels, and start from 0 again in the next frame.
TEST_F(RenderedExamples, CellsLastForOneFrame) {
    // Count times 10 stays within a byte on a 3 x 2 frame: at most 60.
    const char* blue = "put(get(0) + 1, 0)";   // counts the pixels
    const char* green = "get(0) * 10";         // sees this pixel's count
    const char* red = "get(1)";                // the column the previous pixel stored
    const char* alpha = "put(x, 1)";
    SKIP_UNLESS_ALL_HAVE_BODIES(std::vector<std::string>({blue, green, red, alpha}));
    Open(3, 2);
    SetFormulas(blue, green, red, alpha);
    // Running time 0 twice and then time 4 shows the count restarts at 1 each frame rather than
    // carrying on to 7.
    for (int32_t time : {0, 0, 4}) {
        Execute(time);
        int previousColumn = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                // Pixel (2, 1) is the sixth: blue 6, green 60, red 1 from the pixel before it,
                // alpha 2. The first pixel's red is 0, as the cells start cleared.
                int count = row * width + column + 1;
                const uint8_t* pixel = Destination(column, row);
                EXPECT_EQ(pixel[0], count) << column << "," << row << " time " << time;
                EXPECT_EQ(pixel[1], count * 10);
                EXPECT_EQ(pixel[2], previousColumn);
                EXPECT_EQ(pixel[3], column);
                previousColumn = column;
            }
    }
}

// Draws go row by row in memory, pixel by pixel, formula 0 to 3, and the
// sequence restarts from the frame's time.
TEST_F(RenderedExamples, RandomDrawsFollowTheRenderOrder) {
    const char* formula = "rnd(0, 255) & 255";
    SKIP_UNLESS_ALL_HAVE_BODIES(std::vector<std::string>({formula}));
    Open(4, 3);
    SetFormulas(formula, formula, formula, formula);
    for (int32_t time : {0, 1, 0}) {
        Execute(time);
        // A fresh reference generator, started as the frame starts, is drawn once per byte in
        // render order, rows then columns then formulas 0 to 3.
        std::unique_ptr<FilterState> reference(new FilterState());
        StartGenerator(reference.get(), time);
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(Destination(column, row)[k], RandomIn(reference.get(), 0, 255) & 255)
                        << column << "," << row << "," << k << " time " << time;
        // Times 0 and 1 give the same bytes as LanguageExamples' unmasked sequences taken & 255;
        // running time 0 again after time 1 must repeat the first.
        const uint8_t* first = Destination(0, 0);
        std::vector<int> firstThree = {first[0], first[1], first[2]};
        if (time == 0) {
            EXPECT_EQ(firstThree, std::vector<int>({10, 35, 106}));
        } else {
            EXPECT_EQ(firstThree, std::vector<int>({148, 64, 179}));
        }
    }
}

// Map 0 from sliders 0 = 255 and 1 = 0 is the identity; map 1 from sliders
// 2 = 0 and 3 = 255 the inversion; val scales slider 4.
TEST_F(RenderedExamples, SlidersReachTheFormulas) {
    const char* blue = "map(0, c)";
    const char* green = "map(1, c)";
    // Slider 4 at 128 scales to 50 on 0..100, and ctl(4) + 1 gives 129.
    const char* red = "val(4, 0, 100)";
    const char* alpha = "ctl(4) + 1";
    SKIP_UNLESS_ALL_HAVE_BODIES(std::vector<std::string>({blue, green, red, alpha}));
    Open(3, 2);
    FilterSettings& settings = State(&host)->settings;
    const int32_t sliders[kSliderCount] = {255, 0, 0, 255, 128, 0, 0, 0};
    std::memcpy(settings.sliderValue, sliders, sizeof sliders);
    SetFormulas(blue, green, red, alpha);
    Execute(0);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint8_t* in = Source(column, row);
            const uint8_t* out = Destination(column, row);
            EXPECT_EQ(out[0], in[0]);
            EXPECT_EQ(out[1], 255 - in[1]);
            EXPECT_EQ(out[2], 50);
            EXPECT_EQ(out[3], 129);
        }
}

// A box blur, a copy through src and the centre pixel through rad and rad1,
// over a 5 x 4 frame.
TEST_F(RenderedExamples, NeighbourhoodReads) {
    const char* blur = "cnv(1, 1, 1, 1, 1, 1, 1, 1, 1, 9)";
    const char* copy = "src(x, y, p)";
    const char* centre = "rad(d, 0, p)";
    const char* centre1 = "rad1(123, 0, p)";
    SKIP_UNLESS_ALL_HAVE_BODIES(std::vector<std::string>({blur, copy, centre, centre1}));
    Open(5, 4);
    SetFormulas(blur, copy, centre, centre1);
    // Only one frame is run, so every pixel reads the source, never another pixel's result.
    Execute(0);
    // W 5, H 4: rad's centre is column 2, memory row 2 + 1; rad1's row 2 - 1.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The window moves inside the frame at the edges.
            int left = std::min(std::max(column - 1, 0), width - 3);
            // As with left, row 0 gives top 0 and row 3 gives min(2, 1) = 1, so the 3 x 3 window
            // never leaves the 5 x 4 frame.
            int top = std::min(std::max(row - 1, 0), height - 3);
            int sum = 0;
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) sum += Source(left + i, top + j)[0];
            const uint8_t* out = Destination(column, row);
            // sum / 9 truncates, as the integer division in cnv is expected to.
            EXPECT_EQ(out[0], sum / 9) << column << "," << row;
            EXPECT_EQ(out[1], Source(column, row)[1]);
            EXPECT_EQ(out[2], Source(2, 3)[2]);
            EXPECT_EQ(out[3], Source(2, 1)[3]);
        }
}

// The worked examples of the language guide compile as written, and some
// compute what the guide says.
TEST(LanguageExamples, GuideExamples) {
    const std::vector<std::string> examples = {
        "p == 3 ? a : i",
        "p == 3 ? a : c * (M - 2 * m) / M",
        "m < M / 4 ? c : c * (M / 2 - m) / (M / 4)",
        "rad(d + max(0, 200 - m) / 2, m, p)",
        "rad(d + val(0, 0, 64) * sin(m * 4) / 512, m, p)",
        "cnv(1, 2, 1, 2, 4, 2, 1, 2, 1, 16)",
        "p == 3 ? a : cnv(-1, -1, -1, -1, 9, -1, -1, -1, -1, 1)",
        "c / 64 * 85",
        "map(0, c)",
        "p == 3 ? a : c + rnd(0, 20)",
        "x * 256 / X ^ y * 256 / Y",
        "(x + t * 4) % 256",
        "src(X - 1 - x, y, p)",
        "u >= 8388608 ? u - 16777216 : u",
        "(rnd(0, 9) + 10) % 10",
        "rnd(0, 255) & 255",
        "255 - val(0, 0, 255)",
    };
    SKIP_UNLESS_ALL_HAVE_BODIES(examples);
    for (const std::string& text : examples) {
        uint8_t code[kCodeBytes] = {};
        int32_t start = 0, end = static_cast<int32_t>(text.size()), capacity = kCodeBytes;
        // These are only compiled, not run; start reports where a failing compile stopped.
        EXPECT_EQ(CompileFormula(text.data(), &start, &end, code, &capacity), 0) << text << " at " << start;
    }
    for (Backend backend : AvailableBackends()) {
        SCOPED_TRACE(BackendName(backend));
        Scene scene;
        SetUpScene(&scene);
        uint8_t red[4] = {0, 0, 255, 255};
        scene.state->srcPixel = red;
        // For a pure red pixel the signed form of u is -19; with slider 0 at 128, 255 - 128 gives
        // 127.
        EXPECT_EQ(CompileAndRun(&scene, "u >= 8388608 ? u - 16777216 : u", backend), -19);
        EXPECT_EQ(CompileAndRun(&scene, "255 - val(0, 0, 255)", backend), 127);
        // The vignette leaves m's centre untouched.
        PlaceAt(&scene, 360, 286);
        scene.state->channel = 0;
        // At m 0 the vignette is c * M / M = c, here channel 0, the column's low byte: 360 & 255 =
        // 104.
        EXPECT_EQ(CompileAndRun(&scene, "p == 3 ? a : c * (M - 2 * m) / M", backend), 360 & 255);
        // The scene is reused, so the 200 runs take successive draws from the generator started at
        // time 0.
        for (int k = 0; k < 200; ++k) {
            int32_t value = CompileAndRun(&scene, "(rnd(0, 9) + 10) % 10", backend);
            ASSERT_TRUE(value >= 0 && value <= 9) << value;
        }
    }
}

TEST_F(RenderedExamples, GuideMirrorAndPosterize) {
    const char* mirror = "src(X - 1 - x, y, p)";
    const char* posterize = "c / 64 * 85";
    SKIP_UNLESS_ALL_HAVE_BODIES(std::vector<std::string>({mirror, posterize}));
    Open(5, 3);
    SetFormulas(mirror, posterize, mirror, posterize);
    Execute(0);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const uint8_t* out = Destination(column, row);
            // The mirror reads column width - 1 - column of the same memory row, since y is passed
            // through unchanged.
            EXPECT_EQ(out[0], Source(width - 1 - column, row)[0]) << column << "," << row;
            EXPECT_EQ(out[2], Source(width - 1 - column, row)[2]) << column << "," << row;
            for (int k : {1, 3}) {
                // Integer division groups bytes by 64: 0..63 give 0, 64..127 give 85, 128..191
                // give 170 and 192..255 give 255.
                int level = Source(column, row)[k] / 64 * 85;
                EXPECT_TRUE(level == 0 || level == 85 || level == 170 || level == 255);
                EXPECT_EQ(out[k], level) << column << "," << row << "," << k;
            }
        }
}

}  // namespace
