// The built-in variables and functions, called directly on a state whose
// lookup tables a real setup call loaded: documented values, the wrapping
// and dividing corner cases, and source reads that never leave the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "runtime/formula_functions.h"
#include "runtime/random.h"

namespace {

// One computed value and what it must be; `call` names the case.
struct Expectation {
    const char* call;
    int32_t value;
    int32_t expected;
};

void ExpectAll(const std::vector<Expectation>& cases) {
    for (const Expectation& c : cases) EXPECT_EQ(c.value, c.expected) << c.call;
}

class FormulaFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        OpenFilterHost(&host, xFilter, 2, 2);
        ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);   // loads the tables
        s = State(&host);
        s->channelFirst = 0;
        s->channelEnd = 4;
    }
    void TearDown() override { CloseFilterHost(&host); }

    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
        s->xMin = left;
        s->xMax = left + width;
        s->yMin = top;
        s->yMax = top + height;
    }
    // The pixel (x, y) of the formula variables, as the render loop sets it:
    // y counts up from the last row in memory.
    void PlaceAt(int32_t x, int32_t y) {
        s->x = x;
        s->row = s->yMax - 1 - y;
    }
    // The generator as a frame at `time` starts it.
    void StartGenerator(int32_t time) {
        s->rngNext = 0;
        s->rngNextP = 31;
        SeedRandom(time, s);
    }

    FilterHost host;
    FilterState* s = nullptr;
};

// ---------------------------------------------------------------------------
// Variables

TEST_F(FormulaFunctionsTest, AngleAndDistanceOnA720By576Frame) {
    SetBounds(0, 0, 720, 576);
    const struct {
        int32_t x, y, d, m;
    } cases[] = {
        {360, 288, 0, 2},      {719, 288, 0, 359},  {360, 575, 256, 289}, {360, 0, -256, 286},
        {0, 288, -512, 360},   {0, 0, -403, 459},   {719, 575, 109, 460},
        // The two centres: d turns about (360, 288), m is 0 at (360, 286).
        {360, 286, -256, 0},   {361, 288, 0, 2},
    };
    for (const auto& c : cases) {
        PlaceAt(c.x, c.y);
        EXPECT_EQ(AngleValue(s), c.d) << "d at " << c.x << "," << c.y;
        EXPECT_EQ(DistanceValue(s), c.m) << "m at " << c.x << "," << c.y;
    }
    EXPECT_EQ(DiagonalValue(s), 922);
    // Equal offsets up and to the right lie on the diagonal: an eighth turn.
    for (int32_t k = 1; k <= 250; ++k) {
        PlaceAt(360 + k, 288 + k);
        ASSERT_EQ(AngleValue(s), 128) << k;
    }
}

TEST_F(FormulaFunctionsTest, CentresOfAnOddFrame) {
    // 7 x 5: d's centre is column 3, memory row 2 (y 2); m's is column 4,
    // memory row 3 (y 1).
    SetBounds(0, 0, 7, 5);
    PlaceAt(3, 2);
    EXPECT_EQ(AngleValue(s), 0);
    EXPECT_EQ(DistanceValue(s), 1);   // one column and one row off: equal sides
    PlaceAt(4, 1);
    EXPECT_EQ(DistanceValue(s), 0);
    EXPECT_EQ(AngleValue(s), -128);   // down and to the right of d's centre
    EXPECT_EQ(DiagonalValue(s), 8);   // 7 + 7 * vectorTable[731] / 65536
}

TEST_F(FormulaFunctionsTest, ColourValues) {
    const struct {
        uint8_t red, green, blue;
        int32_t i, u, v;
    } cases[] = {
        {255, 0, 0, 75, 16777197, 77},     {0, 255, 0, 149, 16777179, 16777151},
        {0, 0, 255, 28, 55, 16777203},     {255, 255, 255, 254, 0, 0},
        {128, 128, 128, 127, 0, 0},        {0, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        uint8_t pixel[4] = {c.blue, c.green, c.red, 99};
        s->srcPixel = pixel;
        SCOPED_TRACE(testing::Message() << int(c.red) << "," << int(c.green) << "," << int(c.blue));
        EXPECT_EQ(LumaValue(s), c.i);
        EXPECT_EQ(ChromaUValue(s), c.u);
        EXPECT_EQ(ChromaVValue(s), c.v);
    }
}

// ---------------------------------------------------------------------------
// Arithmetic

TEST_F(FormulaFunctionsTest, ClampingAndDifferences) {
    ExpectAll({
        {"min(-1, 1)", MinOf(-1, 1), -1},
        {"max(-1, 1)", MaxOf(-1, 1), 1},
        {"min(INT_MIN, INT_MAX)", MinOf(INT_MIN, INT_MAX), INT_MIN},
        {"abs(-5)", AbsOf(-5), 5},
        {"abs(5)", AbsOf(5), 5},
        {"abs(INT_MIN)", AbsOf(INT_MIN), INT_MIN},
        {"add(200, 100, 255)", AddClamped(200, 100, 255), 255},
        {"add(1, 2, 255)", AddClamped(1, 2, 255), 3},
        {"add(2, 3, 5)", AddClamped(2, 3, 5), 5},
        {"add(INT_MAX, 1, 0): the sum wraps first", AddClamped(INT_MAX, 1, 0), INT_MIN},
        {"sub(10, 20, 0)", SubClamped(10, 20, 0), 0},
        {"sub(20, 10, 0)", SubClamped(20, 10, 0), 10},
        {"sub(INT_MIN, 1, 0): the difference wraps first", SubClamped(INT_MIN, 1, 0), INT_MAX},
        {"dif(3, 10)", DifOf(3, 10), 7},
        {"dif(10, 3)", DifOf(10, 3), 7},
        {"dif(INT_MIN, 0)", DifOf(INT_MIN, 0), INT_MIN},
        {"dif(-1, INT_MAX)", DifOf(-1, INT_MAX), INT_MIN},
    });
}

TEST_F(FormulaFunctionsTest, ScaleRange) {
    ExpectAll({
        {"scl(255, 0, 255, 0, 99)", ScaleRange(255, 0, 255, 0, 99), 99},
        {"scl(128, 0, 255, 0, 99)", ScaleRange(128, 0, 255, 0, 99), 50},
        {"scl(-1, 0, 255, 0, 99): -100 / 256 truncates", ScaleRange(-1, 0, 255, 0, 99), 0},
        {"scl(-3, 0, 1, 0, 0): toward zero, not down", ScaleRange(-3, 0, 1, 0, 0), -1},
        {"scl(0, 0, 255, 99, 0): descending output", ScaleRange(0, 0, 255, 99, 0), 99},
        {"scl(255, 0, 255, 99, 0)", ScaleRange(255, 0, 255, 99, 0), 99 + (255 * -98) / 256},
        {"scl(5, 3, 2, 7, 9): empty input range gives ol", ScaleRange(5, 3, 2, 7, 9), 7},
        {"scl(-2, 0, -2, 0, 9): divisor -1", ScaleRange(-2, 0, -2, 0, 9), 20},
        {"scl(65536, 0, 0, 0, 65535): quotient 2^32 keeps its low bits", ScaleRange(65536, 0, 0, 0, 65535), 0},
        {"scl(65536, 0, 0, 5, 65540): the same plus ol", ScaleRange(65536, 0, 0, 5, 65540), 5},
        {"scl(INT_MIN, INT_MAX, INT_MAX, 0, 0): differences wrap", ScaleRange(INT_MIN, INT_MAX, INT_MAX, 0, 0), 1},
        {"scl(2, 0, 1, INT_MAX, INT_MAX): the sum wraps", ScaleRange(2, 0, 1, INT_MAX, INT_MAX), INT_MIN},
        // 64-bit product: 100000 * 100000 over 200000.
        {"scl(100000, 0, 199999, 0, 99999)", ScaleRange(100000, 0, 199999, 0, 99999), 50000},
    });
}

TEST_F(FormulaFunctionsTest, SquareRoot) {
    ExpectAll({
        {"sqr(0)", SquareRoot(0), 0},
        {"sqr(1)", SquareRoot(1), 1},
        {"sqr(2)", SquareRoot(2), 1},
        {"sqr(3)", SquareRoot(3), 1},
        {"sqr(8)", SquareRoot(8), 2},
        {"sqr(9)", SquareRoot(9), 3},
        {"sqr(2147483647)", SquareRoot(2147483647), 46340},
        {"sqr(-4)", SquareRoot(-4), -4},
        {"sqr(INT_MIN)", SquareRoot(INT_MIN), INT_MIN},
    });
    // The floor of the root at every square, on both sides of it.
    for (int64_t k = 2; k <= 46340; ++k) {
        int32_t square = static_cast<int32_t>(k * k);
        ASSERT_EQ(SquareRoot(square), k) << square;
        ASSERT_EQ(SquareRoot(square - 1), k - 1) << square - 1;
        int64_t next = (k + 1) * (k + 1) - 1;
        if (next <= INT_MAX) {
            ASSERT_EQ(SquareRoot(static_cast<int32_t>(next)), k) << next;
        }
    }
}

TEST_F(FormulaFunctionsTest, Mix) {
    ExpectAll({
        {"mix(255, 0, 128, 256)", MixOf(255, 0, 128, 256), 127},
        {"mix(10, 20, 5, 0)", MixOf(10, 20, 5, 0), 0},
        {"mix(10, 20, 0, 4)", MixOf(10, 20, 0, 4), 10},
        {"mix(10, 20, 4, 4)", MixOf(10, 20, 4, 4), 20},
        {"mix(-255, 0, 128, 256): toward zero", MixOf(-255, 0, 128, 256), -127},
        {"mix(3, 5, 2, -1): divisor -1 negates", MixOf(3, 5, 2, -1), -1},
        {"mix(0, INT_MIN, 1, -1)", MixOf(0, INT_MIN, 1, -1), INT_MIN},
        {"mix(65536, 0, 0, 65536): the products wrap", MixOf(65536, 0, 0, 65536), 0},
    });
}

TEST_F(FormulaFunctionsTest, RandomSequencesPerFrameTime) {
    const struct {
        int32_t time;
        int32_t values[3];
    } cases[] = {{0, {-246, 35, -150}}, {1, {148, 64, 179}}};
    for (const auto& c : cases) {
        StartGenerator(c.time);
        for (int32_t expected : c.values) EXPECT_EQ(RandomIn(s, 0, 255), expected) << "time " << c.time;
    }
}

TEST_F(FormulaFunctionsTest, RandomAlwaysDrawsAndCanGoBelowItsLowerBound) {
    StartGenerator(0);
    EXPECT_EQ(RandomIn(s, 5, 4), 0);
    EXPECT_EQ(RandomIn(s, 0, 255), 35) << "the empty range used up the first draw";
    EXPECT_EQ(RandomIn(s, 3, 3), 3);
    EXPECT_EQ(s->rngNext, 3);

    // rnd(10, 20) reaches from 0 to 20: the remainder keeps the draw's sign.
    StartGenerator(7);
    int32_t lowest = INT_MAX, highest = INT_MIN;
    for (int i = 0; i < 2000; ++i) {
        int32_t value = RandomIn(s, 10, 20);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 20);
}

TEST_F(FormulaFunctionsTest, RandomOverTheWidestRanges) {
    // b - a = 2147483647: b - a + 1 wraps to INT_MIN, and the result is a plus
    // the draw itself, or a alone for a draw of INT_MIN.
    const struct {
        int32_t draw, a, b, expected;
    } cases[] = {
        {-5, 7, INT_MIN + 6, 2},
        {INT_MIN, 7, INT_MIN + 6, 7},
        {123456789, 0, INT_MAX, 123456789},
        {INT_MAX, -1, INT_MAX - 1, INT_MAX - 1},
        {-5, INT_MIN, INT_MAX, 0},   // b - a wraps to -1: negative
        {INT_MIN, 0, 0, 0},          // remainder by 1
        {INT_MIN, -10, 9, -18},      // INT_MIN rem 20 is -8
    };
    for (const auto& c : cases) {
        // The first draw of a frame is entry 1 minus entry 32.
        StartGenerator(0);
        s->rngTable[1] = c.draw;
        s->rngTable[32] = 0;
        EXPECT_EQ(RandomIn(s, c.a, c.b), c.expected) << "draw " << c.draw << ", rnd(" << c.a << ", " << c.b << ")";
    }
}

// ---------------------------------------------------------------------------
// Vectors and trigonometry

TEST_F(FormulaFunctionsTest, VectorLength) {
    ExpectAll({
        {"c2m(3, 4)", VectorLength(s, 3, 4), 5},
        {"c2m(-30, 40)", VectorLength(s, -30, 40), 50},
        {"c2m(5, 12)", VectorLength(s, 5, 12), 13},
        {"c2m(100, 0)", VectorLength(s, 100, 0), 100},
        {"c2m(100, 100)", VectorLength(s, 100, 100), 141},
        {"c2m(1000, 1000)", VectorLength(s, 1000, 1000), 1414},
        {"c2m(0, 0)", VectorLength(s, 0, 0), 0},
        {"c2m(0, -7)", VectorLength(s, 0, -7), 7},
        // Sides of 2^21 and more: the ratio is exact (768), not overflowed.
        {"c2m(3 * 2^21, 4 * 2^21)", VectorLength(s, 3 << 21, 4 << 21), 10489856},
        {"c2m(INT_MIN, 0): 2^31 plus its excess, wrapped", VectorLength(s, INT_MIN, 0), INT_MIN + (1 << 20)},
        {"c2m(INT_MIN, INT_MIN)", VectorLength(s, INT_MIN, INT_MIN), INT_MIN + 27146 * 32768},
    });
}

TEST_F(FormulaFunctionsTest, VectorAngle) {
    ExpectAll({
        {"c2d(1, 0)", VectorAngle(s, 1, 0), 0},
        {"c2d(0, 1)", VectorAngle(s, 0, 1), 256},
        {"c2d(-1, 0)", VectorAngle(s, -1, 0), 512},
        {"c2d(0, -1)", VectorAngle(s, 0, -1), -256},
        {"c2d(1, 1)", VectorAngle(s, 1, 1), 128},
        {"c2d(-1, -1)", VectorAngle(s, -1, -1), -384},
        {"c2d(-1, 1)", VectorAngle(s, -1, 1), 384},
        {"c2d(0, 0)", VectorAngle(s, 0, 0), 0},
        {"c2d(3, 4)", VectorAngle(s, 3, 4), 152},
        {"c2d(4, 3)", VectorAngle(s, 4, 3), 256 - 152},
        {"c2d(1024, 1)", VectorAngle(s, 1024, 1), 0},
        {"c2d(1024, 2)", VectorAngle(s, 1024, 2), 0},   // arctanTable[1] is 128: 128 * 512 / 205888 = 0
        {"c2d(5000, 3): ratio 0", VectorAngle(s, 5000, 3), 0},
        {"c2d(-5000, 3): ratio 0", VectorAngle(s, -5000, 3), 512},
        {"c2d(3, -5000): ratio 0", VectorAngle(s, 3, -5000), -256},
        // Sides of 2^21 and more: the ratio is exact, 1024 here.
        {"c2d(2^30, 2^30)", VectorAngle(s, 1 << 30, 1 << 30), 128},
        {"c2d(INT_MIN, 0)", VectorAngle(s, INT_MIN, 0), 512},
        {"c2d(0, INT_MIN)", VectorAngle(s, 0, INT_MIN), -256},
    });
}

TEST_F(FormulaFunctionsTest, PolarComponents) {
    ExpectAll({
        {"r2x(0, 100)", PolarX(s, 0, 100), 100},
        {"r2x(256, 100)", PolarX(s, 256, 100), 0},
        {"r2x(512, 100)", PolarX(s, 512, 100), -100},
        {"r2x(128, 100)", PolarX(s, 128, 100), 71},
        {"r2x(-128, 100)", PolarX(s, -128, 100), 71},
        {"r2x(1024 + 128, 100)", PolarX(s, 1152, 100), 71},
        {"r2y(256, 100)", PolarY(s, 256, 100), 100},
        {"r2y(-256, 100)", PolarY(s, -256, 100), -100},
        {"r2y(0, 100)", PolarY(s, 0, 100), 0},
        // 8192 * 11585 / 16384 is exactly 5792.5: halves round down, on
        // both sides of 0.
        {"r2x(128, 8192)", PolarX(s, 128, 8192), 5792},
        {"r2x(128, -8192)", PolarX(s, 128, -8192), -5793},
        {"r2x(128, -100)", PolarX(s, 128, -100), -71},
        {"r2x(0, INT_MAX): the product is 64-bit", PolarX(s, 0, INT_MAX), INT_MAX},
        {"r2x(512, INT_MIN): 2^31 keeps its low 32 bits", PolarX(s, 512, INT_MIN), INT_MIN},
    });
}

TEST_F(FormulaFunctionsTest, SineCosineTangent) {
    ExpectAll({
        {"sin(256)", SineOf(s, 256), 512},
        {"sin(0)", SineOf(s, 0), 0},
        {"sin(128)", SineOf(s, 128), 362},
        {"sin(-256)", SineOf(s, -256), -512},
        {"cos(0)", CosineOf(s, 0), 512},
        {"cos(512)", CosineOf(s, 512), -512},
        {"cos(255)", CosineOf(s, 255), 3},
        {"cos(257): the shift rounds down", CosineOf(s, 257), -4},
        {"cos(-1)", CosineOf(s, -1), 512},
        {"cos(INT_MIN): low bits 0", CosineOf(s, INT_MIN), 512},
        {"sin(INT_MIN)", SineOf(s, INT_MIN), 0},
        {"tan(128)", TangentOf(s, 128), 1024},
        {"tan(-128)", TangentOf(s, -128), -1024},
        {"tan(256)", TangentOf(s, 256), 0},
        {"tan(255)", TangentOf(s, 255), 166111},
        {"tan(0)", TangentOf(s, 0), 0},
        {"tan(INT_MIN)", TangentOf(s, INT_MIN), 0},
    });
}

// ---------------------------------------------------------------------------
// Sliders, maps and cells

TEST_F(FormulaFunctionsTest, SlidersAndMaps) {
    s->sliderValue[0] = 128;
    s->sliderValue[7] = 255;
    for (int n = 0; n < 256; ++n) {
        s->mapTable[0][n] = static_cast<uint8_t>(n);         // identity
        s->mapTable[3][n] = static_cast<uint8_t>(255 - n);   // inversion
    }
    ExpectAll({
        {"ctl(0)", SliderValue(s, 0), 128},
        {"ctl(7)", SliderValue(s, 7), 255},
        {"ctl(8)", SliderValue(s, 8), 0},
        {"ctl(-1)", SliderValue(s, -1), 0},
        {"val(0, 0, 255)", SliderScaled(s, 0, 0, 255), 128},
        {"val(0, 0, 100)", SliderScaled(s, 0, 0, 100), 50},
        {"val(9, 10, 20)", SliderScaled(s, 9, 10, 20), 10},
        {"val(-1, 10, 20)", SliderScaled(s, -1, 10, 20), 10},
        {"val(0, 255, 0): descending, unsigned shift", SliderScaled(s, 0, 255, 0), 16777344},
        {"val(7, 0, 255)", SliderScaled(s, 7, 0, 255), 255},
        {"val(7, 0, 999): wide ranges fall short", SliderScaled(s, 7, 0, 999), 996},
        {"map(0, 7)", MapValue(s, 0, 7), 7},
        {"map(0, 300): high bits pass", MapValue(s, 0, 300), 300},
        {"map(0, -1)", MapValue(s, 0, -1), -1},
        {"map(3, 10)", MapValue(s, 3, 10), 245},
        {"map(3, 300)", MapValue(s, 3, 300), 256 + 255 - 44},
        {"map(3, -1)", MapValue(s, 3, -1), -256},
        {"map(4, 7)", MapValue(s, 4, 7), 0},
        {"map(-1, 7)", MapValue(s, -1, 7), 0},
    });
}

TEST_F(FormulaFunctionsTest, CellsStoreOnlyInsideTheirRange) {
    std::memset(s->cells, 0, sizeof s->cells);
    EXPECT_EQ(StoreCell(s, 7, 3), 7);
    EXPECT_EQ(CellValue(s, 3), 7);
    EXPECT_EQ(StoreCell(s, -9, 255), -9);
    EXPECT_EQ(CellValue(s, 255), -9);
    EXPECT_EQ(StoreCell(s, 0, 0), 0);

    int32_t before[kCellCount];
    std::memcpy(before, s->cells, sizeof before);
    uint8_t afterCells[16];
    std::memcpy(afterCells, reinterpret_cast<const uint8_t*>(s->cells) + sizeof s->cells, sizeof afterCells);
    EXPECT_EQ(StoreCell(s, 7, 256), 7);
    EXPECT_EQ(StoreCell(s, 8, -1), 8);
    EXPECT_EQ(StoreCell(s, 8, INT_MIN), 8);
    EXPECT_EQ(std::memcmp(before, s->cells, sizeof before), 0) << "nothing stored";
    EXPECT_EQ(std::memcmp(afterCells, reinterpret_cast<const uint8_t*>(s->cells) + sizeof s->cells, sizeof afterCells), 0);
    EXPECT_EQ(CellValue(s, 256), 0);
    EXPECT_EQ(CellValue(s, -1), 0);
}

// ---------------------------------------------------------------------------
// Source reads

// A source frame whose every pixel spells its own place: bytes 0 and 1 hold
// its column, bytes 2 and 3 its row counted in memory from srcBase.
struct PositionFrame {
    std::vector<uint8_t> pixels;
};

void AttachPositionFrame(FilterState* s, PositionFrame* frame, int32_t width, int32_t height) {
    frame->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    for (int32_t row = 0; row < height; ++row)
        for (int32_t column = 0; column < width; ++column) {
            uint8_t* p = &frame->pixels[(static_cast<size_t>(row) * width + column) * 4];
            p[0] = static_cast<uint8_t>(column);
            p[1] = static_cast<uint8_t>(column >> 8);
            p[2] = static_cast<uint8_t>(row);
            p[3] = static_cast<uint8_t>(row >> 8);
        }
    s->srcBase = frame->pixels.data();
    s->srcRowBytes = width * 4;
}

// Which pixel a read lands on, as (column, row in memory), from its four
// channels.
using Place = std::pair<int32_t, int32_t>;
Place PlaceRead(const std::function<int32_t(int32_t z)>& read) {
    return {read(0) | read(1) << 8, read(2) | read(3) << 8};
}

TEST_F(FormulaFunctionsTest, SourceClampsToTheNearestEdge) {
    PositionFrame frame;
    SetBounds(0, 0, 5, 4);
    AttachPositionFrame(s, &frame, 5, 4);
    const struct {
        int32_t x, y;
        Place place;   // column, memory row (3 - y inside the frame)
    } cases[] = {
        {0, 0, {0, 3}},        {4, 3, {4, 0}},        {2, 1, {2, 2}},
        {-5, -5, {0, 3}},      {9, 9, {4, 0}},        {-1, 2, {0, 1}},
        {INT_MIN, INT_MAX, {0, 0}}, {INT_MAX, INT_MIN, {4, 3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAt(s, c.x, c.y, z); }), c.place)
            << "src(" << c.x << ", " << c.y << ")";
    // The channel keeps its low two bits.
    EXPECT_EQ(SourceAt(s, 3, 0, 6), SourceAt(s, 3, 0, 2));
    EXPECT_EQ(SourceAt(s, 3, 0, -1), SourceAt(s, 3, 0, 3));
    EXPECT_EQ(SourceAt(s, 3, 0, 0), 3);

    // Bounds away from 0: x is clamped into xMin..xMax-1 and y into
    // yMin..yMax-1, and the memory row is yMax - 1 - y.
    SetBounds(10, 20, 5, 4);
    EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAt(s, 12, 21, z); }), Place(2, 2));
    EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAt(s, 0, 0, z); }), Place(0, 3));
    EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAt(s, 99, 99, z); }), Place(4, 0));
}

TEST_F(FormulaFunctionsTest, PolarReadsOnA720By576Frame) {
    PositionFrame frame;
    SetBounds(0, 0, 720, 576);
    AttachPositionFrame(s, &frame, 720, 576);
    // Places as (x, y) of the formula variables: memory row 575 - y.
    auto at = [](int32_t x, int32_t y) { return Place(x, 575 - y); };
    auto rad = [&](int32_t d, int32_t m) { return PlaceRead([&](int32_t z) { return SourceAtPolar(s, d, m, z); }); };
    auto rad1 = [&](int32_t d, int32_t m) { return PlaceRead([&](int32_t z) { return SourceAtPolar1(s, d, m, z); }); };

    // Distance 0 is one pixel for every angle: m's centre for rad, d's for rad1.
    for (int32_t d : {0, 1, 100, 256, 511, 512, -1, -300, 1023, 5000, INT_MIN, INT_MAX}) {
        EXPECT_EQ(rad(d, 0), at(360, 286)) << d;
        EXPECT_EQ(rad1(d, 0), at(360, 288)) << d;
    }
    EXPECT_EQ(rad1(256, 100), at(360, 388));
    EXPECT_EQ(rad(256, 100), at(360, 386));
    EXPECT_EQ(rad(0, 100), at(460, 286));
    EXPECT_EQ(rad(512, 100), at(260, 286));
    EXPECT_EQ(rad(-256, 100), at(360, 186));
    EXPECT_EQ(rad(128, 100), at(431, 357));
    // Beyond the edges: clamped.
    EXPECT_EQ(rad(0, 10000), at(719, 286));
    EXPECT_EQ(rad(-256, 1000), at(360, 0));
    EXPECT_EQ(rad1(256, 1000), at(360, 575));
    // The centre plus the offset wraps before it is clamped: 360 + INT_MAX is
    // negative and lands on the left edge.
    EXPECT_EQ(rad(0, INT_MAX), at(0, 286));
    // The channel keeps its low two bits.
    EXPECT_EQ(SourceAtPolar(s, 0, 100, 4), SourceAtPolar(s, 0, 100, 0));
    EXPECT_EQ(SourceAtPolar1(s, 0, 100, -3), SourceAtPolar1(s, 0, 100, 1));
}

TEST_F(FormulaFunctionsTest, PolarReadsOnAnOddFrame) {
    // 7 x 5: no even-height shift, so rad and rad1 share the centre
    // (column 3, memory row 2), which is also d's.
    PositionFrame frame;
    SetBounds(0, 0, 7, 5);
    AttachPositionFrame(s, &frame, 7, 5);
    auto rad = [&](int32_t d, int32_t m) { return PlaceRead([&](int32_t z) { return SourceAtPolar(s, d, m, z); }); };
    auto rad1 = [&](int32_t d, int32_t m) { return PlaceRead([&](int32_t z) { return SourceAtPolar1(s, d, m, z); }); };
    EXPECT_EQ(rad(0, 0), Place(3, 2));
    EXPECT_EQ(rad1(0, 0), Place(3, 2));
    EXPECT_EQ(rad(256, 1), Place(3, 1));
    EXPECT_EQ(rad1(-256, 2), Place(3, 4));
    EXPECT_EQ(rad(512, 2), Place(1, 2));
}

TEST_F(FormulaFunctionsTest, PolarCentreIgnoresTheBoundsOrigin) {
    // The centre is W/2, H/2 + e itself, not offset by xMin and yMin; it is
    // then clamped into the bounds.
    PositionFrame frame;
    SetBounds(10, 20, 6, 4);
    AttachPositionFrame(s, &frame, 6, 4);
    EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAtPolar(s, 0, 0, z); }), Place(0, 0));
    EXPECT_EQ(PlaceRead([&](int32_t z) { return SourceAtPolar(s, 0, 12, z); }), Place(5, 0));
}

// The 3 x 3 weighted sum as the pointer walk of the documented window: start
// one column left and one row up in memory from the pixel's byte, step inside
// the frame at column 0, the last column, row 0 and the last row. Valid for
// frames of at least 3 x 3 with bounds from 0.
int32_t WindowSumByPointerWalk(const FilterState* s, const int32_t w[9], int32_t d) {
    const ptrdiff_t size = 4, rb = s->srcRowBytes;
    ptrdiff_t p = s->row * rb + s->x * size - rb - size + s->channel;
    if (s->x == 0)
        p += size;
    else if (s->x == s->xMax - 1)
        p -= size;
    if (s->row == 0)
        p += rb;
    else if (s->row == s->yMax - 1)
        p -= rb;
    uint32_t sum = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) sum += static_cast<uint32_t>(w[3 * j + i]) * s->srcBase[p + j * rb + i * size];
    int32_t total = static_cast<int32_t>(sum);
    if (static_cast<uint32_t>(d) > 1) return d == -1 ? static_cast<int32_t>(0u - sum) : total / d;
    return total;
}

TEST_F(FormulaFunctionsTest, ConvolveMatchesTheWindowEverywhere) {
    const int32_t width = 6, height = 5;
    SetBounds(0, 0, width, height);
    std::vector<uint8_t> pixels(width * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 + (i >> 3) * 11 + 5);
    s->srcBase = pixels.data();
    s->srcRowBytes = width * 4;
    const struct {
        int32_t w[9];
        int32_t d;
    } kernels[] = {
        {{0, 0, 0, 0, 1, 0, 0, 0, 0}, 1},       {{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 0},       {{-1, -1, -1, -1, 8, -1, -1, -1, -1}, -1},
        {{1, 0, -1, 2, 0, -2, 1, 0, -1}, 4},    {{0, -1, 0, -1, 5, -1, 0, -1, 0}, -3},
    };
    for (const auto& k : kernels)
        for (s->row = 0; s->row < height; ++s->row)
            for (s->x = 0; s->x < width; ++s->x)
                for (s->channel = 0; s->channel < 4; ++s->channel) {
                    s->srcPixel = &pixels[(s->row * width + s->x) * 4];
                    ASSERT_EQ(Convolve(s, k.w, k.d), WindowSumByPointerWalk(s, k.w, k.d))
                        << "x " << s->x << " row " << s->row << " channel " << s->channel << " d " << k.d;
                }
}

TEST_F(FormulaFunctionsTest, ConvolveAtTheEdgesShiftsTheWindow) {
    PositionFrame frame;
    SetBounds(0, 0, 5, 4);
    AttachPositionFrame(s, &frame, 5, 4);
    const int32_t centre[9] = {0, 0, 0, 0, 1, 0, 0, 0, 0};
    // Channel 0 holds the column, channel 2 the memory row.
    const struct {
        int32_t x, row, column, centreRow;
    } cases[] = {{2, 1, 2, 1}, {0, 1, 1, 1}, {4, 2, 3, 2}, {2, 0, 2, 1}, {2, 3, 2, 2}, {0, 0, 1, 1}, {4, 3, 3, 2}};
    for (const auto& c : cases) {
        s->x = c.x;
        s->row = c.row;
        s->channel = 0;
        EXPECT_EQ(Convolve(s, centre, 1), c.column) << c.x << "," << c.row;
        s->channel = 2;
        EXPECT_EQ(Convolve(s, centre, 1), c.centreRow) << c.x << "," << c.row;
    }
    // w1 weighs the row before the current one in memory, left of it.
    const int32_t corner[9] = {1, 0, 0, 0, 0, 0, 0, 0, 0};
    s->x = 2;
    s->row = 2;
    s->channel = 2;
    EXPECT_EQ(Convolve(s, corner, 0), 1);
    s->channel = 0;
    EXPECT_EQ(Convolve(s, corner, 0), 1);
}

TEST_F(FormulaFunctionsTest, ConvolveDivisors) {
    SetBounds(0, 0, 3, 3);
    std::vector<uint8_t> pixels(3 * 3 * 4, 128);
    s->srcBase = pixels.data();
    s->srcRowBytes = 12;
    s->x = 1;
    s->row = 1;
    s->channel = 1;
    const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int32_t negative[9] = {-1, -1, -1, -1, -1, -1, -1, -1, -1};
    const int32_t minimum[9] = {0, 0, 0, 0, -16777216, 0, 0, 0, 0};   // 128 * -2^24 = INT_MIN
    ExpectAll({
        {"sum 1152, d 0", Convolve(s, ones, 0), 1152},
        {"sum 1152, d 1", Convolve(s, ones, 1), 1152},
        {"sum 1152, d 9", Convolve(s, ones, 9), 128},
        {"sum 1152, d 5", Convolve(s, ones, 5), 230},
        {"sum 1152, d -1", Convolve(s, ones, -1), -1152},
        {"sum 1152, d -5", Convolve(s, ones, -5), -230},
        {"sum -1152, d 5: toward zero", Convolve(s, negative, 5), -230},
        {"sum INT_MIN, d -1: wraps", Convolve(s, minimum, -1), INT_MIN},
        {"sum INT_MIN, d 2", Convolve(s, minimum, 2), INT_MIN / 2},
        {"sum INT_MIN, d INT_MIN", Convolve(s, minimum, INT_MIN), 1},
    });
}

// Frames of any size and bounds, framed by guard bytes: every read of src,
// rad, rad1 and cnv lands on a frame byte (1), never on a guard (200).
TEST_F(FormulaFunctionsTest, ReadsStayInsideFramesOfAnySize) {
    const struct {
        int32_t left, top, width, height;
    } frames[] = {{0, 0, 1, 1}, {0, 0, 2, 2}, {0, 0, 1, 5}, {0, 0, 5, 1}, {0, 0, 2, 7}, {3, 4, 3, 3}, {10, 20, 2, 1},
                  {-7, -3, 4, 2}};
    const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    const int32_t guard = 2;
    for (const auto& f : frames) {
        SCOPED_TRACE(testing::Message() << f.width << "x" << f.height << " at " << f.left << "," << f.top);
        const int32_t blockWidth = f.width + 2 * guard, blockHeight = f.height + 2 * guard;
        std::vector<uint8_t> block(static_cast<size_t>(blockWidth) * blockHeight * 4, 200);
        for (int32_t r = 0; r < f.height; ++r)
            std::memset(&block[((r + guard) * blockWidth + guard) * 4], 1, f.width * 4);
        SetBounds(f.left, f.top, f.width, f.height);
        s->srcRowBytes = blockWidth * 4;
        s->srcBase = &block[(guard * blockWidth + guard) * 4];
        for (s->row = s->yMin; s->row < s->yMax; ++s->row)
            for (s->x = s->xMin; s->x < s->xMax; ++s->x)
                for (s->channel = 0; s->channel < 4; ++s->channel) {
                    ASSERT_EQ(Convolve(s, ones, 1), 9) << s->x << "," << s->row << "," << s->channel;
                    for (int32_t offset : {-3, -1, 0, 1, 3})
                        ASSERT_EQ(SourceAt(s, s->x + offset, s->x - offset, s->channel + offset), 1);
                    for (int32_t m : {0, 1, 2, 5, 1000})
                        for (int32_t d : {0, 100, 256, 600, -200}) {
                            ASSERT_EQ(SourceAtPolar(s, d, m, s->channel + m), 1) << d << "," << m;
                            ASSERT_EQ(SourceAtPolar1(s, d, m, s->channel - m), 1) << d << "," << m;
                        }
                }
    }
}

}  // namespace
