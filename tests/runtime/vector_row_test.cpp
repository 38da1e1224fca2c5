// The vector tier: which sets it takes, that its code is never writable and
// executable at once, and the values where vector code most easily parts
// from the interpreter (INT_MIN, shift counts of 32 and more, division by 0
// and -1, 64-bit products, draws), on rows that leave every tail length.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "compiler/compile_formula.h"
#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "runtime/formula_runner.h"
#include "runtime/render_frame.h"
#include "runtime/vector_row.h"

namespace {

class VectorRowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!BackendAvailable(Backend::Vector)) GTEST_SKIP() << "this build has no vector tier";
        previous = SelectedBackend();
    }
    void TearDown() override {
        SelectBackend(previous);
        SetRenderThreads(1);
    }
    Backend previous = Backend::Interpreter;
};

// The destination of one execute at time 7 on `backend`: the formulas in
// all four channels (or formula 3 alone), sliders at 0, 64, 128, ... 224.
struct Rendered {
    std::vector<uint8_t> pixels;
    Backend rowTier;   // what the rows ran on; Interpreter when no routine was made
};

// A host of that shape at time 7 on `backend` and `threads`, its settings
// holding the formulas, to be compiled on the first execute.
FilterSettings* OpenWithFormulas(FilterHost* host, const char* const formulas[kFormulaCount], int width, int height,
                                 Backend backend, int threads) {
    SelectBackend(backend);
    SetRenderThreads(threads);
    OpenFilterHost(host, xFilter, width, height);
    Record(host)->time = 7;
    Record(host)->total = 30;
    CallFilter(host, kSelectorSetup);
    FilterSettings* s = &State(host)->settings;
    for (int i = 0; i < kFormulaCount; ++i) std::snprintf(s->formula[i], kFormulaBytes, "%s", formulas[i]);
    std::memset(State(host)->code[0], 0, kCodeBytes);
    return s;
}

Rendered Render(const char* const formulas[kFormulaCount], bool singleFormula, int width, int height,
                Backend backend, int threads = 1) {
    FilterHost host;
    FilterSettings* s = OpenWithFormulas(&host, formulas, width, height, backend, threads);
    for (int i = 0; i < kSliderCount; ++i) s->sliderValue[i] = 32 * i;
    s->singleFormula = singleFormula;
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    const RowRoutine* routine = LastRowRoutine(State(&host));
    Rendered result{host.destination.pixels, routine ? routine->backend : Backend::Interpreter};
    CloseFilterHost(&host);
    SetRenderThreads(1);
    return result;
}

struct EdgeCase {
    const char* what;
    const char* formula;
};

// Each formula varies its operands with x and y so that lanes of one block
// meet different cases; the results are folded into a byte where the raw
// value would clamp to 0 or 255 and hide a difference.
const EdgeCase kEdgeCases[] = {
    {"INT_MIN divided by -1, 0 and 1", "(-2147483648 / (x % 3 - 1)) >> 24"},
    {"division by 0 and -1 among other divisors", "((x * 7919 - 90000) / (x % 5 - 2) + y) & 255"},
    {"remainder by 0, -1 and INT_MIN", "((x * 104729 - 3) % (x % 4 == 3 ? -2147483648 : x % 4 - 1)) & 255"},
    {"remainder keeps the dividend's sign", "(((0 - x) * 37) % 7 + 7) * 16"},
    {"shift left by 31, 32, 33 and more", "((c + 1) << (x + 25)) >> 24"},
    {"unsigned shift right by 32 and more", "(-1 - c) >> (x + 20) & 255"},
    {"negation and abs of INT_MIN", "(abs(-2147483648 + x - 3) >> 24) ^ (-(-2147483648 + y) >> 24)"},
    {"wrapping products", "(x * 1000003 * 1000033 + c) >> 24"},
    {"comparisons at the extremes", "(2147483647 + x - 5 > 0) * 100 + (-2147483648 - x + 5 < 0) * 50"},
    {"scl with a 64-bit product and a varying range", "scl(x * 100000, 0, y * 70000 - 70000, 0, 255) & 255"},
    {"scl with an empty input range", "scl(c, x, x - 1, 17, 99)"},
    {"scl with products beyond 2^53 in some lanes",
     "scl(x > 20 ? x * 2000000000 + c : c, 0, x * 3 - y, -2000000000, 2000000000) & 255"},
    {"mix by 0, -1 and others", "mix(c, 255 - c, x, x % 3 - 1) & 255"},
    {"sqr of negatives, 0, 1 and squares", "sqr((x - 3) * (x - 3) * (y + 1) - 2) & 255"},
    {"tan near its poles", "(tan(x * 64 + y) >> 4) & 255"},
    {"c2d and c2m on the axes and diagonals", "(c2d(x - 16, y - 1) + c2m(x - 16, (x - 16) * (y - 1))) & 255"},
    {"r2x, r2y with huge lengths", "(r2x(x * 40, 2147483647 - y) ^ r2y(x * 40, -2147483648 + y)) & 255"},
    {"rad with lengths that wrap", "rad(d + x * 9, m * 50000000 + x, p)"},
    {"src beyond every edge", "src(x * 3 - 40, y * 5 - 5, p + x)"},
    {"cnv with varying weights and divisor", "cnv(x, 1, -1, 2, y, 2, 1, -x, 1, x % 4 - 1) & 255"},
    {"ctl, val and map with bad numbers", "ctl(x - 2) + val(x - 4, 10, 50 - y) + (map(x % 6 - 1, c + 256 * y) & 255)"},
    {"rnd with a full span and an empty one", "(rnd(-1073741824, 1073741823) >> 24) + rnd(x, x - y - 1) + rnd(0, x)"},
};

// Rows of 1 to 40 pixels: shorter than a block, whole blocks, and every
// tail length after them.
TEST_F(VectorRowTest, EdgeCasesGiveTheInterpretersBytes) {
    const int kWidths[] = {1, 3, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 40};
    for (const EdgeCase& edge : kEdgeCases) {
        SCOPED_TRACE(edge.what);
        const char* formulas[kFormulaCount] = {edge.formula, edge.formula, edge.formula, edge.formula};
        // All widths on one backend, then on the other: each switch
        // prepares the set again.
        std::vector<Rendered> expected;
        for (int width : kWidths) expected.push_back(Render(formulas, false, width, 3, Backend::Interpreter));
        for (size_t i = 0; i < expected.size(); ++i) {
            Rendered got = Render(formulas, false, kWidths[i], 3, Backend::Vector);
            EXPECT_EQ(got.rowTier, Backend::Vector) << "width " << kWidths[i];
            EXPECT_TRUE(got.pixels == expected[i].pixels) << "width " << kWidths[i] << ": " << edge.formula;
        }
    }
}

// A set with draws reads them made ahead; on several threads each band
// reads its own, and the bytes stay those of the interpreter in order.
TEST_F(VectorRowTest, SetsThatDrawRenderOnEveryThreadAsInOrder) {
    const char* formulas[kFormulaCount] = {"c + rnd(0, 40) - 20", "rnd(rnd(0, 3), 9) * 20 + (1 ? 0 : rnd(5, 4))",
                                           "x & 1 ? rnd(0, 255) & 255 : c", "a"};
    for (bool single : {false, true}) {
        Rendered expected = Render(formulas, single, 45, 37, Backend::Interpreter);
        for (int threads : {1, 2, 3}) {
            Rendered got = Render(formulas, single, 45, 37, Backend::Vector, threads);
            EXPECT_EQ(got.rowTier, Backend::Vector);
            EXPECT_TRUE(got.pixels == expected.pixels) << threads << " threads, single " << single;
        }
    }
}

// Frame after frame on one instance, each at a new time: no row's draws
// may run on from the frame before, whichever thread takes which band.
// Which thread takes which band changes from frame to frame; many small
// frames meet the orders where a thread's first row of a frame follows its
// last row of the frame before.
TEST_F(VectorRowTest, EachFrameDrawsFromItsOwnTime) {
    const char* formulas[kFormulaCount] = {"c + rnd(0, 40) - 20", "rnd(0, 255) & 255", "c", "a"};
    auto frames = [&](Backend backend, int threads) {
        FilterHost host;
        OpenWithFormulas(&host, formulas, 21, 33, backend, threads);
        std::vector<std::vector<uint8_t>> rendered;
        for (int32_t time = 0; time < 1200; ++time) {
            Record(&host)->time = time;
            EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
            rendered.push_back(host.destination.pixels);
        }
        CloseFilterHost(&host);
        SetRenderThreads(1);
        return rendered;
    };
    const std::vector<std::vector<uint8_t>> expected = frames(Backend::Interpreter, 1);
    for (int threads : {1, 2, 3, 5}) {
        const std::vector<std::vector<uint8_t>> got = frames(Backend::Vector, threads);
        for (size_t t = 0; t < expected.size(); ++t)
            EXPECT_TRUE(got[t] == expected[t]) << "time " << t << ", " << threads << " threads";
    }
}

// put and get carry values from pixel to pixel in order: the tier leaves
// such sets to the x86-64 routine, which still gives the same bytes.
TEST_F(VectorRowTest, SetsWithCellsFallBackToTheX64Routine) {
    const char* formulas[kFormulaCount] = {"put((get(p) * 3 + c) / 4, p)", "c", "c", "a"};
    Rendered expected = Render(formulas, false, 33, 5, Backend::Interpreter);
    Rendered got = Render(formulas, false, 33, 5, Backend::Vector);
    EXPECT_EQ(got.rowTier, Backend::NativeX64);
    EXPECT_TRUE(got.pixels == expected.pixels);
}

// No mapping of the process may be writable and executable at once, also
// while compiled sets are alive.
TEST_F(VectorRowTest, CodeIsNeverWritableAndExecutable) {
    const char* formulas[kFormulaCount] = {"cnv(1,2,1,2,4,2,1,2,1,16)", "rad(d + m / 4, m, p)", "sin(x * 8) + 256", "a"};
    // The module's cache keeps the set after the host closed.
    ASSERT_EQ(Render(formulas, false, 64, 8, Backend::Vector).rowTier, Backend::Vector);
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.good());
    std::string line;
    int mappings = 0;
    while (std::getline(maps, line)) {
        ++mappings;
        std::string permissions = line.substr(line.find(' ') + 1, 4);
        EXPECT_FALSE(permissions[1] == 'w' && permissions[2] == 'x') << line;
    }
    EXPECT_GT(mappings, 0);
}

TEST_F(VectorRowTest, IsTheDefaultTierWithBlocksOfTheMachinesWidth) {
    EXPECT_EQ(DefaultBackend(), Backend::Vector);
    EXPECT_TRUE(VectorLanes() == 8 || VectorLanes() == 16) << VectorLanes();
}

}  // namespace

namespace {

// A destination that is the source itself: each pixel reads what the
// pixels before it wrote, which only the pixel-by-pixel order gives. The
// tier and the threads step aside, and the bytes are the interpreter's.
TEST(InPlaceRenderTest, RenderingIntoTheSourceGivesThePixelByPixelBytes) {
    const Backend previous = SelectedBackend();
    const char* formulas[kFormulaCount] = {"(src(x - 1, y, p) + src(x, y + 1, p) + c) / 3", "cnv(1,1,1,1,1,1,1,1,1,9)",
                                           "255 - c", "rnd(0, 9) + c"};
    auto renderInPlace = [&](Backend backend, int threads) {
        FilterHost host;
        OpenWithFormulas(&host, formulas, 37, 21, backend, threads);
        std::vector<uint8_t> frame = host.source.pixels;
        PointPixelMap(&host.source, frame.data());
        PointPixelMap(&host.destination, frame.data());
        EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
        PointPixelMap(&host.source, nullptr);
        PointPixelMap(&host.destination, nullptr);
        CloseFilterHost(&host);
        SetRenderThreads(1);
        return frame;
    };
    std::vector<uint8_t> expected = renderInPlace(Backend::Interpreter, 1);
    for (Backend backend : {Backend::NativeX64, Backend::Vector})
        for (int threads : {1, 2}) {
            if (!BackendAvailable(backend)) continue;
            EXPECT_TRUE(renderInPlace(backend, threads) == expected) << BackendName(backend) << ", " << threads
                                                                     << " threads";
        }
    SelectBackend(previous);
}

}  // namespace
