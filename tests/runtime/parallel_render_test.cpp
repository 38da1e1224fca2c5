// Whole frames: a formula set whose pixels do not depend on each other must
// give exactly the bytes of the render in order on several threads, on
// every backend, in every frame shape; sets that carry values from pixel to
// pixel (rnd, put, get) render in order whatever the thread count; and the
// native row code's own versions of functions match the interpreter's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "host/host_controls.h"
#include "runtime/render_frame.h"
#include "tests/runtime/backends_under_test.h"

namespace {

struct FormulaSet {
    const char* name;
    const char* formulas[kFormulaCount];
    bool singleFormula;
};

struct Shape {
    int width, height;
};

// The destination of one execute at time 3 on a fresh host, with `threads`.
std::vector<uint8_t> Render(const FormulaSet& set, Shape shape, Backend backend, int threads) {
    SelectBackend(backend);
    SetRenderThreads(threads);
    FilterHost host;
    OpenFilterHost(&host, xFilter, shape.width, shape.height);
    Record(&host)->time = 3;
    Record(&host)->total = 10;
    CallFilter(&host, kSelectorSetup);
    FilterSettings& s = State(&host)->settings;
    for (int i = 0; i < kFormulaCount; ++i) std::snprintf(s.formula[i], kFormulaBytes, "%s", set.formulas[i]);
    s.singleFormula = set.singleFormula;
    std::memset(State(&host)->code[0], 0, kCodeBytes);   // compile on execute
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    std::vector<uint8_t> pixels = host.destination.pixels;
    CloseFilterHost(&host);
    SetRenderThreads(1);
    return pixels;
}

class ParallelRenderTest : public ::testing::Test {
protected:
    void SetUp() override { previous = SelectedBackend(); }
    void TearDown() override {
        SelectBackend(previous);
        SetRenderThreads(1);
    }
    Backend previous;
};

const Shape kShapes[] = {{37, 29}, {3, 100}, {64, 9}, {1, 17}};

TEST_F(ParallelRenderTest, OrderIndependentSetsGiveTheBytesOfTheRenderInOrder) {
    const FormulaSet sets[] = {
        {"swirl", {"rad(d+m/4,m,p)", "rad(d+m/4,m,p)", "rad(d+m/4,m,p)", "rad(d+m/4,m,p)"}, false},
        {"blur", {"cnv(1,2,1,2,4,2,1,2,1,16)", "cnv(1,2,1,2,4,2,1,2,1,16)", "cnv(1,2,1,2,4,2,1,2,1,16)", "a"}, false},
        {"positions", {"x*7", "y*5", "src(X-x-1,y,z)", "c2d(x-X/2,y-Y/2)/4"}, false},
        {"math", {"sin(x*8+T)/64+128", "scl(c2m(x,y),0,M,0,255)", "val(0,0,255)^r", "x/(y-3)+x%(y-4)"}, false},
        {"single", {"0", "0", "0", "(x^y)*3"}, true},
    };
    for (Backend backend : AvailableBackends())
        for (const FormulaSet& set : sets)
            for (Shape shape : kShapes) {
                SCOPED_TRACE(std::string(BackendName(backend)) + " " + set.name + " " + std::to_string(shape.width) +
                             "x" + std::to_string(shape.height));
                std::vector<uint8_t> inOrder = Render(set, shape, backend, 1);
                for (int threads : {2, 3, 5}) EXPECT_TRUE(Render(set, shape, backend, threads) == inOrder) << threads;
            }
}

// With several threads these would give other bytes if they were split:
// the generator and the cells run on from pixel to pixel.
TEST_F(ParallelRenderTest, OrderDependentSetsRenderInOrder) {
    const FormulaSet sets[] = {
        {"noise", {"c+rnd(0,40)-20", "c+rnd(0,40)-20", "c+rnd(0,40)-20", "a"}, false},
        {"running sum", {"put(get(0)+b,0)&255", "g", "r", "a"}, false},
        {"random in one formula", {"b", "g", "r", "rnd(0,255)"}, false},
        {"single", {"0", "0", "0", "put(get(1)+1,1)"}, true},
    };
    for (Backend backend : AvailableBackends())
        for (const FormulaSet& set : sets) {
            SCOPED_TRACE(std::string(BackendName(backend)) + " " + set.name);
            Shape shape{23, 40};
            EXPECT_TRUE(Render(set, shape, backend, 4) == Render(set, shape, backend, 1));
        }
}

// The native row code computes functions with constant arguments itself:
// cnv where the window lies around the pixel (the reference at the edges),
// val, mix and scl, and i, u, v from the pixel. Every divisor rule, zero,
// unit, negative and extreme arguments, in frames where cnv's window fits
// and where it does not, must match the interpreter.
TEST_F(ParallelRenderTest, FunctionsWithConstantArgumentsMatchTheInterpreter) {
    const char* const formulas[] = {
        "cnv(1,2,1,2,4,2,1,2,1,16)", "cnv(1,1,1,1,1,1,1,1,1,9)",     "cnv(0,0,0,0,1,0,0,0,0,0)",
        "cnv(0,0,0,0,1,0,0,0,0,1)",  "cnv(-1,-1,-1,-1,8,-1,-1,-1,-1,-1)", "cnv(1,0,-1,2,0,-2,1,0,-1,-4)",
        "cnv(3,5,7,11,13,17,19,23,29,7)", "cnv(100000,0,0,0,0,0,0,0,70000,2147483648)",
        "cnv(9,8,7,6,5,4,3,2,1,-3)", "cnv1(1,2,3,4,5,6,7,8,9,4)",
        "val(0,0,255)", "val(3,255,0)", "val(7,-100,100)", "val(8,5,9)", "val(-1,5,9)", "val(2,2147483647,-2147483648)",
        "mix(b,g,x,256)", "mix(r,b,y,0)", "mix(g,r,x,1)", "mix(b,r,x*7,-1)", "mix(b,g,c,3)", "mix(x,y,b,2147483648)",
        "scl(c,0,255,255,0)", "scl(x,0,X,0,255)", "scl(b,5,4,9,100)", "scl(g,-1536,1535,0,255)",
        "scl(r*100000,0,7,-2147483648,2147483647)", "scl(c,10,10,0,0)",
        "i", "u", "v", "i1+u1*3-v1", "(i+u+v)&255",
    };
    const Shape shapes[] = {{7, 5}, {3, 3}, {2, 6}, {6, 2}, {1, 1}, {40, 12}};
    for (const char* formula : formulas)
        for (Shape shape : shapes) {
            FormulaSet set{"constant arguments", {formula, formula, formula, formula}, false};
            std::vector<uint8_t> reference = Render(set, shape, Backend::Interpreter, 1);
            for (Backend backend : AvailableBackends())
                EXPECT_TRUE(Render(set, shape, backend, 1) == reference)
                    << formula << " " << shape.width << "x" << shape.height << " on " << BackendName(backend);
        }
}

#if !defined(_WIN32)
// The calling thread polls between its bands; input waiting stops the frame.
TEST_F(ParallelRenderTest, WaitingInputStillAbandonsTheFrame) {
    SetRenderThreads(3);
    FilterHost host;
    OpenFilterHost(&host, xFilter, 8, 200);
    CallFilter(&host, kSelectorSetup);
    FilterState* state = State(&host);
    ASSERT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
    HostQueueUserInput(0);
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 0);
    EXPECT_GE(HostUserInputPolls(), 1);
    HostClearUserInput();
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
    HostClearUserInput();
    CloseFilterHost(&host);
}
#endif

}  // namespace
