// Whole frames: a formula set whose pixels do not depend on each other, or
// do only through rnd, must give exactly the bytes of the render in order
// on several threads, on every backend, in every frame shape, and leave
// the generator where the render in order leaves it; sets that carry
// values from pixel to pixel in the cells (put, get) render in order
// whatever the thread count; and the native row code's own versions of
// functions match the interpreter's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "host/host_controls.h"
#include "runtime/formula_runner.h"
#include "runtime/frame_setup.h"
#include "runtime/random.h"
#include "runtime/render_frame.h"
#include "tests/runtime/generator_state.h"

namespace {

struct FormulaSet {
    const char* name;
    const char* formulas[kFormulaCount];
    bool singleFormula;
};

struct Shape {
    int width, height;
};

constexpr int32_t kTime = 3;

// The generator of a frame at kTime after `draws` draws, drawn one by one.
GeneratorState GeneratorAfter(int64_t draws) {
    std::unique_ptr<FilterState> state(new FilterState());
    state->rngNext = 0;
    state->rngNextP = 31;
    SeedRandom(kTime, state.get());
    for (int64_t i = 0; i < draws; ++i) DrawRandom(state.get());
    return GeneratorOf(*state);
}

struct Frame {
    std::vector<uint8_t> pixels;
    GeneratorState generator;   // as the frame left it
};

// Opens a host of that shape at kTime with the set's formulas, to be
// compiled on the first execute.
void OpenWithSet(FilterHost* host, const FormulaSet& set, Shape shape) {
    OpenFilterHost(host, xFilter, shape.width, shape.height);
    Record(host)->time = kTime;
    Record(host)->total = 10;
    CallFilter(host, kSelectorSetup);
    FilterSettings& s = State(host)->settings;
    for (int i = 0; i < kFormulaCount; ++i) std::snprintf(s.formula[i], kFormulaBytes, "%s", set.formulas[i]);
    s.singleFormula = set.singleFormula;
    std::memset(State(host)->code[0], 0, kCodeBytes);   // compile on execute
}

// One execute at kTime on a fresh host, with `threads`.
Frame RenderWhole(const FormulaSet& set, Shape shape, Backend backend, int threads) {
    SelectBackend(backend);
    SetRenderThreads(threads);
    FilterHost host;
    OpenWithSet(&host, set, shape);
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    Frame frame{host.destination.pixels, GeneratorOf(*State(&host))};
    CloseFilterHost(&host);
    SetRenderThreads(1);
    return frame;
}

// The destination of one execute at kTime on a fresh host, with `threads`.
std::vector<uint8_t> Render(const FormulaSet& set, Shape shape, Backend backend, int threads) {
    return RenderWhole(set, shape, backend, threads).pixels;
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
        {"positions", {"x*7", "y*5", "src(X-x-1,y,p)", "c2d(x-X/2,y-Y/2)/4"}, false},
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

// The generator runs on from pixel to pixel, but each pixel of a set makes
// the same number of draws: every band starts at its own first draw. On
// threads the bytes and the generator left behind are those of the render
// in order, also in frames whose last band is partial.
TEST_F(ParallelRenderTest, SetsThatDrawGiveTheBytesOfTheRenderInOrder) {
    struct DrawingSet {
        FormulaSet set;
        int drawsPerPixel;
    };
    const DrawingSet sets[] = {
        {{"noise", {"c+rnd(0,40)-20", "c+rnd(0,40)-20", "c+rnd(0,40)-20", "a"}, false}, 3},
        {{"several draws", {"rnd(0,255)+rnd(-5,5)", "rnd(0,1)*rnd(0,2)*rnd(0,3)", "b", "rnd(0,255)"}, false}, 6},
        {{"nested", {"rnd(rnd(0,10),rnd(100,200)+rnd(0,3))", "rnd(0,rnd(0,rnd(0,rnd(0,255))))", "g", "a"}, false}, 8},
        {{"conditional", {"x&1?rnd(0,255):rnd(0,15)", "y>x?rnd(0,9)+c:c-rnd(0,9)", "rnd(0,1)?rnd(0,2):rnd(0,3)", "a"}, false},
         7},
        // Formulas 0..2 do not run, their draws do not count.
        {{"single", {"rnd(0,1)", "rnd(0,1)", "rnd(0,1)", "rnd(0,255)^x"}, true}, 1},
        {{"reading pixels", {"src(x+rnd(-3,3),y+rnd(-3,3),p)", "cnv(1,2,1,2,4,2,1,2,1,16)+rnd(-8,8)",
                             "rad(d+rnd(0,5),m,p)", "a"}, false},
         4},
        // The error stub yields 0 and draws nothing.
        {{"a formula that does not compile", {"rnd(0,255)", "rnd(0,3)+(", "c+rnd(-9,9)", "a"}, false}, 2},
    };
    const Shape shapes[] = {{37, 1}, {13, 7}, {29, 9}, {31, 17}, {3, 33}, {1, 40}, {23, 33}};
    for (Backend backend : AvailableBackends())
        for (const DrawingSet& drawing : sets)
            for (Shape shape : shapes) {
                SCOPED_TRACE(std::string(BackendName(backend)) + " " + drawing.set.name + " " +
                             std::to_string(shape.width) + "x" + std::to_string(shape.height));
                Frame inOrder = RenderWhole(drawing.set, shape, backend, 1);
                GeneratorState expected = GeneratorAfter(int64_t(shape.width) * shape.height * drawing.drawsPerPixel);
                EXPECT_TRUE(inOrder.generator == expected);
                for (int threads : {2, 3, 5}) {
                    Frame frame = RenderWhole(drawing.set, shape, backend, threads);
                    EXPECT_TRUE(frame.pixels == inOrder.pixels) << threads << " threads";
                    EXPECT_TRUE(frame.generator == expected) << threads << " threads";
                }
            }
}

// The calling thread's own bands leave its generator at the end of the last
// of them; when a helper rendered the frame's last band (the state's row is
// then not the frame's end), only placing it after the frame puts it where
// the render in order leaves it. Which thread takes which band is up to
// the scheduler: the frame is rendered until that is seen a few times.
TEST_F(ParallelRenderTest, AfterAFrameWhoseLastBandAHelperRenderedTheGeneratorIsThatOfTheRenderInOrder) {
    const FormulaSet noise{"noise", {"c+rnd(0,40)-20", "c+rnd(0,40)-20", "c+rnd(0,40)-20", "a"}, false};
    const Shape shape{151, 403};
    const GeneratorState expected = GeneratorAfter(int64_t(shape.width) * shape.height * 3);
    for (Backend backend : AvailableBackends()) {
        SCOPED_TRACE(BackendName(backend));
        SelectBackend(backend);
        SetRenderThreads(5);
        FilterHost host;
        OpenWithSet(&host, noise, shape);
        ASSERT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);   // compiles
        FilterState* state = State(&host);
        int seen = 0;
        for (int frame = 0; frame < 200 && seen < 5; ++frame) {
            PrepareFrame(Record(&host), state, &state->settings);
            ASSERT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
            EXPECT_TRUE(GeneratorOf(*state) == expected) << "frame " << frame;
            if (state->row != state->yMin + shape.height) ++seen;
        }
        if (seen == 0) std::printf("note: the calling thread rendered every last band on %s\n", BackendName(backend));
        CloseFilterHost(&host);
    }
}

// With several threads these would give other bytes if they were split:
// the cells run on from pixel to pixel.
TEST_F(ParallelRenderTest, SetsThatUseTheCellsRenderInOrder) {
    const FormulaSet sets[] = {
        {"running sum", {"put(get(0)+b,0)&255", "g", "r", "a"}, false},
        {"cells and draws", {"put(get(0)+rnd(0,9),0)&255", "c+rnd(0,5)", "r", "a"}, false},
        {"read only", {"get(0)+b", "g", "r", "a"}, false},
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

// A frame of a set that draws, stopped by input after a band of the calling
// thread's, leaves the generator as the render in order would have after
// the rows up to the end of that band: the row the state is left at. In
// order it stops after a row, the generator after that row's draws.
TEST_F(ParallelRenderTest, WaitingInputLeavesTheGeneratorAtTheEndOfTheLastRowsDone) {
    const FormulaSet noise{"noise", {"c+rnd(0,40)-20", "c+rnd(0,40)-20", "c+rnd(0,40)-20", "a"}, false};
    const Shape shape{9, 2000};   // far more bands than the helpers take before the calling thread its third
    for (Backend backend : AvailableBackends())
        for (int threads : {1, 3}) {
            SCOPED_TRACE(std::string(BackendName(backend)) + " on " + std::to_string(threads));
            SelectBackend(backend);
            SetRenderThreads(threads);
            FilterHost host;
            OpenWithSet(&host, noise, shape);
            ASSERT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);   // compiles
            FilterState* state = State(&host);
            EXPECT_TRUE(GeneratorOf(*state) == GeneratorAfter(int64_t(shape.width) * shape.height * 3));

            // On a busy machine the helpers may take every band before the
            // calling thread takes its third, and the frame is then whole;
            // the input must stop one of a few tries.
            bool stopped = false;
            for (int attempt = 0; attempt < 10 && !stopped; ++attempt) {
                HostQueueUserInput(2);
                PrepareFrame(Record(&host), state, &state->settings);
                // Where the state is left when the calling thread renders no band.
                state->row = state->yMin + shape.height;
                stopped = RenderFrame(Record(&host), state, &state->settings) == 0;
                HostClearUserInput();
                int32_t rowsDone = stopped ? state->row - state->yMin + (threads == 1 ? 1 : 0) : shape.height;
                EXPECT_TRUE(!stopped || rowsDone < shape.height) << rowsDone;
                EXPECT_TRUE(GeneratorOf(*state) == GeneratorAfter(int64_t(shape.width) * rowsDone * 3)) << rowsDone;
            }
            EXPECT_TRUE(stopped);
            CloseFilterHost(&host);
        }
}
#endif

}  // namespace

#if defined(__linux__)
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The threads of this process, from /proc.
int ProcessThreads() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// The thread count once it holds still for a tenth of a second (3 s at
// most): a thread of an earlier test may still be on its way out, and
// counted here it would be missing from every count after.
int SettledProcessThreads() {
    int count = ProcessThreads();
    for (int still = 0, polls = 0; still < 20 && polls < 600; ++polls) {
        usleep(5000);
        int now = ProcessThreads();
        still = now == count ? still + 1 : 0;
        count = now;
    }
    return count;
}

// The thread count once it has come down to `expected` (2 s at most), for
// after threads were ended: pthread_join returns when the thread has let
// go of its stack, a moment before the kernel takes it off the process's
// list of tasks.
int ProcessThreadsAfterEnding(int expected) {
    int count = ProcessThreads();
    for (int polls = 0; count != expected && polls < 400; ++polls) {
        usleep(5000);
        count = ProcessThreads();
    }
    return count;
}

const FormulaSet kInvert = {"invert", {"255 - c", "255 - c", "255 - c", "a"}, false};

// One execute with the thread count as it stands, which it leaves.
void RenderFrameWithThreadsAsSet() {
    FilterHost host;
    OpenWithSet(&host, kInvert, Shape{19, 40});
    EXPECT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    CloseFilterHost(&host);
}

// A crew lives only as long as its thread count: a new count ends the old
// crew's threads before a frame starts the new one, and ending the render
// threads leaves none.
TEST_F(ParallelRenderTest, NoThreadOfAnOldCrewIsLeft) {
    SelectBackend(Backend::Interpreter);
    EndRenderThreads();
    const int before = SettledProcessThreads();
    ASSERT_GT(before, 0);
    // The same count twice keeps its crew.
    const int kCounts[] = {4, 2, 3, 3, 1, 5};
    int previous = 1;
    for (int threads : kCounts) {
        SetRenderThreads(threads);
        if (threads == previous)
            EXPECT_EQ(ProcessThreads(), before + threads - 1) << "on keeping " << threads << " threads";
        else
            EXPECT_EQ(ProcessThreadsAfterEnding(before), before)
                << "on changing from " << previous << " to " << threads << " threads";
        previous = threads;
        RenderFrameWithThreadsAsSet();
        EXPECT_EQ(ProcessThreads(), before + threads - 1) << threads << " threads";
    }
    EndRenderThreads();
    EXPECT_EQ(ProcessThreadsAfterEnding(before), before);
}

// A program that ends with a crew waiting ends its threads on the way out
// rather than leaving them blocked or hanging the exit.
TEST_F(ParallelRenderTest, AProgramWithACrewExitsCleanly) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SelectBackend(Backend::Interpreter);
        SetRenderThreads(3);
        RenderFrameWithThreadsAsSet();
        std::exit(ProcessThreads() == 3 ? 0 : 1);
    }
    int status = 0;
    for (int waited = 0; waited < 200 && waitpid(child, &status, WNOHANG) == 0; ++waited) usleep(50000);
    if (waitpid(child, &status, WNOHANG) == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the program did not end within 10 s";
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
#endif
