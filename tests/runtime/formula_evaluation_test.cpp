// What formulas compute, on every backend this build has: operators,
// variables, failed compiles, and buffers that must never run.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compile_formula.h"
#include "runtime/formula_runner.h"

namespace {

// A state positioned on one pixel, and a formula prepared for a backend.
struct Evaluation {
    std::unique_ptr<FilterState> state{new FilterState()};
    std::unique_ptr<PreparedFormula> formula{new PreparedFormula()};
    uint8_t pixel[4] = {10, 20, 30, 40};   // blue, green, red, alpha
    ~Evaluation() { ReleaseFormula(formula.get()); }
};

void PlaceOnPixel(Evaluation* e) {
    FilterState* s = e->state.get();
    s->x = 3;
    s->xMin = 1;
    s->xMax = 9;
    s->row = 2;
    s->yMin = 0;
    s->yMax = 6;
    s->channel = 2;
    s->channelFirst = 0;
    s->channelEnd = 4;
    s->frameTime = 17;
    s->timeMin = 0;
    s->timeMax = 100;
    s->srcPixel = e->pixel;
}

int32_t Evaluate(Evaluation* e, Backend backend) {
    Backend previous = SelectedBackend();
    SelectBackend(backend);
    PrepareFormula(e->state->code[0], e->formula.get());
    int32_t value = RunFormula(*e->formula, e->state.get());
    SelectBackend(previous);
    return value;
}

int32_t CompileAndEvaluate(Evaluation* e, const std::string& text, Backend backend, int32_t* result = nullptr) {
    int32_t start = 0, end = static_cast<int32_t>(text.size()), capacity = kCodeBytes;
    std::memset(e->state->code[0], 0, kCodeBytes);
    int32_t compiled = CompileFormula(text.data(), &start, &end, e->state->code[0], &capacity);
    if (result) *result = compiled;
    return Evaluate(e, backend);
}

struct ValueCase {
    const char* formula;
    int32_t value;
};

void ExpectValues(const std::vector<ValueCase>& cases) {
    for (Backend backend : AvailableBackends()) {
        Evaluation e;
        PlaceOnPixel(&e);
        for (const ValueCase& c : cases) {
            int32_t result = -1;
            EXPECT_EQ(CompileAndEvaluate(&e, c.formula, backend, &result), c.value)
                << c.formula << " on " << BackendName(backend);
            EXPECT_EQ(result, 0) << c.formula;
        }
    }
}

TEST(FormulaEvaluation, Operators) {
    ExpectValues({
        {"7 / 2", 3}, {"-7 / 2", -3}, {"-9 / 4", -2}, {"-8 / 4", -2}, {"2147483648 / 2", -1073741824},
        {"-1 / 1073741824", 0}, {"-1073741825 / 1073741824", -1}, {"9 / 1", 9}, {"-7 % 2", -1}, {"7 % -2", 1}, {"5 / 0", 0}, {"5 % 0", 0},
        {"2147483648 / -1", INT_MIN}, {"2147483648 % -1", 0}, {"9 / -1", -9}, {"9 % -1", 0},
        {"2147483647 + 1", INT_MIN}, {"65536 * 65536", 0}, {"-3 * 5", -15}, {"0 - 2147483648", INT_MIN},
        {"-2147483648", INT_MIN}, {"1 << 32", 1}, {"1 << 33", 2}, {"-1 >> 28", 15}, {"-8 >> 1", 2147483644},
        {"!5", 0}, {"!0", 1}, {"~0", -1}, {"3 && 4", 1}, {"3 && 0", 0}, {"0 || -1", 1}, {"0 || 0", 0},
        {"6 & 3", 2}, {"6 | 3", 7}, {"6 ^ 3", 5}, {"2 == 2", 1}, {"2 != 2", 0}, {"-1 < 0", 1},
        {"1 <= 1", 1}, {"2 > 3", 0}, {"3 >= 3", 1}, {"-1 > 0", 0},
        {"1, 2", 2}, {"1 < 2 << 3", 8}, {"(1 + 2) * 3", 9}, {"8 - 2 - 1", 5}, {"2 + 3 * 4", 14},
        {"0 ? 5 : 2", 2}, {"7 ? 5 : 2", 5}, {"0 ? 1 : 0 ? 2 : 3", 3}, {"6 & 3 == 3", 0}, {"1 | 2 ^ 3", 0},
        {"--5", 5}, {"!-~-1", 1}, {"!-~0", 0},
    });
}

TEST(FormulaEvaluation, Variables) {
    // Pixel (3, row 2) of bounds 1..9 x 0..6, channel 2 (red), time 17 of 100.
    ExpectValues({
        {"x", 3}, {"xmin", 1}, {"xmax", 9}, {"X", 9}, {"y", 3}, {"ymin", 0}, {"ymax", 6}, {"Y", 6},
        {"p", 2}, {"pmin", 0}, {"pmax", 4}, {"P", 4}, {"t", 17}, {"tmin", 0}, {"tmax", 100}, {"total", 100},
        {"T", 100}, {"b", 10}, {"g", 20}, {"r", 30}, {"a", 40}, {"b0", 10}, {"g0", 20}, {"r0", 30}, {"a0", 40},
        {"b1", 10}, {"g1", 20}, {"r1", 30}, {"a1", 40}, {"c", 30}, {"c0", 30}, {"c1", 30},
        {"R", 255}, {"G", 255}, {"B", 255}, {"C", 255}, {"dmin", -512}, {"mmin", 0}, {"D", 512}, {"dmax", 512},
        {"debug", 0}, {"debug + 1", 1},
    });
}

// Right-nested chains keep every left operand waiting: deep evaluation
// stacks, with and without function calls among them (native code keeps
// the deepest values in registers and the rest in memory, and a call may
// change the registers that are not saved). Each level's leaf differs, so
// a value read from the wrong slot shows.
std::string RightNested(int depth, const std::string& op, const std::string& leaf) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += leaf + "*" + std::to_string(i + 2) + op + "(";
    text += leaf;
    return text + std::string(static_cast<size_t>(depth), ')');
}

TEST(FormulaEvaluation, DeepStacksKeepEveryWaitingValue) {
    const std::string texts[] = {
        RightNested(30, "-", "x"),          // no calls
        RightNested(30, "-", "abs(-x)"),    // inline functions only
        RightNested(30, "^", "min(x,7)"),   // an inline two-argument function
        RightNested(25, "-", "sqr(x*x)"),   // a call at every depth
        RightNested(3, "-", "cnv(1,2,3,4,5,6,7,8,9,y)"),   // as many as fit the code buffer
        RightNested(20, "+", "(x-y)") + "-" + RightNested(20, "+", "(y-x)"),
    };
    // Each chain's value on the interpreter, the reference; the native
    // backends must give the same.
    Evaluation reference;
    PlaceOnPixel(&reference);
    uint8_t frame[64] = {};
    for (int i = 0; i < 64; ++i) frame[i] = static_cast<uint8_t>(i * 37);
    FilterState* s = reference.state.get();
    s->srcBase = frame;
    s->srcRowBytes = 32;
    s->xMin = s->yMin = 0;
    s->xMax = 8;
    s->yMax = 2;
    s->row = 1;
    for (Backend backend : AvailableBackends()) {
        Evaluation e;
        PlaceOnPixel(&e);
        std::memcpy(e.state.get(), s, sizeof(FilterState));
        for (const std::string& text : texts) {
            int32_t expected = CompileAndEvaluate(&reference, text, Backend::Interpreter);
            int32_t result = -1;
            EXPECT_EQ(CompileAndEvaluate(&e, text, backend, &result), expected) << text << " on " << BackendName(backend);
            EXPECT_EQ(result, 0) << text;
        }
    }
    // 3*2 - (3*3 - (3*4 - (3*5 - 3))) = 6 - 9 + 12 - 15 + 3
    EXPECT_EQ(CompileAndEvaluate(&reference, RightNested(4, "-", "x"), Backend::Interpreter), -3);
}

TEST(FormulaEvaluation, SourceBytesAreUnsigned) {
    for (Backend backend : AvailableBackends()) {
        Evaluation e;
        PlaceOnPixel(&e);
        const uint8_t bright[4] = {255, 128, 200, 0};
        std::memcpy(e.pixel, bright, 4);
        EXPECT_EQ(CompileAndEvaluate(&e, "b", backend), 255);
        EXPECT_EQ(CompileAndEvaluate(&e, "g + r", backend), 328);
        e.state->channel = 0;
        EXPECT_EQ(CompileAndEvaluate(&e, "c", backend), 255);
    }
}

TEST(FormulaEvaluation, FailedCompilesYieldZeroAndPrefixesRun) {
    for (Backend backend : AvailableBackends()) {
        Evaluation e;
        PlaceOnPixel(&e);
        const struct {
            const char* formula;
            int32_t value;
        } cases[] = {{"", 0}, {"r +", 0}, {"foo", 0}, {"(1 + 2", 0}, {"1 2", 1}, {"r g", 30}, {"5 = 1", 5}};
        for (const auto& c : cases) {
            int32_t result = 0;
            EXPECT_EQ(CompileAndEvaluate(&e, c.formula, backend, &result), c.value) << c.formula;
            EXPECT_EQ(result, 1) << c.formula;
        }
    }
}

// Buffers the compiler never writes. They decode to the error stub and run
// as 0 without their bytes ever executing.
TEST(FormulaEvaluation, ForeignBuffersRunAsTheErrorStub) {
    const std::vector<uint8_t> prolog = {0x53, 0x56, 0x57, 0x55, 0x8B, 0xEC, 0x8B, 0x74, 0x24, 0x14};
    const std::vector<uint8_t> epilog = {0x8B, 0xE5, 0x5D, 0x5F, 0x5E, 0x5B, 0xC3};
    const std::vector<uint8_t> one = {0x50, 0xB8, 1, 0, 0, 0};
    const std::vector<uint8_t> add = {0x59, 0x03, 0xC1};
    auto join = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // Values that fill the buffer to its end, leaving `left` bytes.
    auto filled = [&](size_t left) {
        std::vector<uint8_t> all = prolog;
        while (all.size() + one.size() <= kCodeBytes - left) all.insert(all.end(), one.begin(), one.end());
        return all;
    };
    std::vector<uint8_t> cutOff = filled(4);
    cutOff.resize(kCodeBytes - 4);
    cutOff.insert(cutOff.end(), {0x50, 0xB8, 0x01, 0x00});   // a number whose value the buffer cuts off
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"all zero", {}},
        {"prolog and garbage", join({prolog, {0xCC, 0xCC}, epilog})},
        {"pops what it did not push", join({prolog, add, epilog})},
        {"pops past the formula's own slots", join({prolog, one, add, add, epilog})},
        {"no epilog", join({prolog, one})},
        {"a second prolog", join({prolog, one, prolog, epilog})},
        {"an error stub inside", join({prolog, one, {0x33, 0xC0, 0xC3}, epilog})},
        {"number cut off at the end", cutOff},
        {"only ones", std::vector<uint8_t>(kCodeBytes, 0x01)},
    };
    for (Backend backend : AvailableBackends()) {
        Evaluation e;
        PlaceOnPixel(&e);
        for (const auto& c : cases) {
            std::memset(e.state->code[0], 0, kCodeBytes);
            if (!c.bytes.empty()) std::memcpy(e.state->code[0], c.bytes.data(), c.bytes.size());
            EXPECT_EQ(Evaluate(&e, backend), 0) << c.what << " on " << BackendName(backend);
            EXPECT_TRUE(e.formula->program.errorStub) << c.what;
        }
        // The same bytes made sound: they run.
        std::vector<uint8_t> sound = join({prolog, one, one, add, epilog});
        std::memcpy(e.state->code[0], sound.data(), sound.size());
        EXPECT_EQ(Evaluate(&e, backend), 2);
    }
}

}  // namespace
