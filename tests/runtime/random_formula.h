// Random formulas for differential tests: a seeded generator of expression
// trees over the whole formula language, a printer that turns a tree into
// formula text, and a reference evaluator that computes a tree's value
// without the compiler or a backend. Operators, literals and the plain
// variables are evaluated here from the language's rules; the polar
// variables and the functions call the documented reference functions of
// runtime/formula_functions.h, so that the native code is held to them
// everywhere, with arguments no hand-written table would think of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/template_table.h"
#include "entry/filter_state.h"
#include "entry/host_record.h"

// A small deterministic generator (splitmix64): the same seed gives the same
// formulas on every build and platform.
struct TestRandom {
    uint64_t state;
};

uint32_t NextRandom(TestRandom* random);
// A number in 0..count-1; count must be positive.
int RandomBelow(TestRandom* random, int count);
// True with the given percentage.
bool RandomChance(TestRandom* random, int percent);

// ---- source frames ----

struct FrameGeometry {
    const char* name;
    int32_t left, top, width, height;
    int32_t rowPadding;   // bytes past each row's pixels
    bool bottomUp;        // negative rowBytes: the first row in memory is stored last
};

// Bytes before the first and after the last row of a frame's buffer. Guard
// bands and row padding are the bytes no formula may read or write.
constexpr int32_t kGuardBytes = 64;

// A pixel map in a buffer with guard bands. Built in place and never
// copied: map.data and mapPointer point into the struct itself.
struct GuardedFrame {
    FrameGeometry geometry;
    std::vector<uint8_t> bytes;      // guard, rows (in buffer order), guard
    std::vector<uint8_t> isPixel;    // per byte of `bytes`: 1 inside a pixel
    QPix map;
    QPix* mapPointer;
};

// Every byte, guards and padding included, set to fill.
void MakeGuardedFrame(const FrameGeometry& geometry, uint8_t fill, GuardedFrame* frame);
int32_t AbsoluteRowBytes(const FrameGeometry& geometry);
// The pixel at a column and a row counted from the map's data pointer (the
// first row in memory, at the top bound), both from 0.
uint8_t* FramePixel(GuardedFrame* frame, int32_t column, int32_t memoryRow);
const uint8_t* FramePixel(const GuardedFrame* frame, int32_t column, int32_t memoryRow);
// Random pixel bytes, often 0 or 255; the pixels of column 0 and 1 in the
// first row are all 0 and all 255.
void PaintPixels(GuardedFrame* frame, TestRandom* random);
// Guard bands and row padding.
void FillOutsidePixels(GuardedFrame* frame, uint8_t fill);
// Empty when every guard and padding byte holds fill, otherwise where not.
std::string CheckOutsidePixels(const GuardedFrame& frame, uint8_t fill);

// ---- contexts ----

// What a formula reads for one pixel and channel.
struct EvalContext {
    int32_t x, xMin, xMax;
    int32_t row, yMin, yMax;
    int32_t channel, channelFirst, channelEnd;
    int32_t frameTime, timeMin, timeMax;
    uint8_t pixel[4];   // blue, green, red, alpha; c reads pixel[channel - channelFirst]
    // The frame setup the functions read: sliders (maps follow from them),
    // the generator seeded from seedTime as a frame starts and then
    // advanced by `draws`, and cells cleared or, for a nonzero cellSeed,
    // filled from it.
    int32_t sliders[kSliderCount];
    int32_t seedTime;
    int32_t draws;
    uint32_t cellSeed;
    // The source map the pixel lies in, consistent with the bounds and
    // position above; null for contexts that are not inside a frame (with
    // extreme bounds, say), on which formulas reading the map never run.
    const GuardedFrame* frame;
};

// A context inside one of the frames (pixel bytes from the frame), or,
// unless needsFrame, sometimes one with plausible bounds and no frame, or
// one with extreme values in every field.
EvalContext RandomContext(TestRandom* random, const std::vector<const GuardedFrame*>& frames, bool needsFrame);

// The fields the render loop sets per pixel: position, bounds, channel,
// times, source pointers. Without a frame, srcPixel points at pixelStorage,
// which receives the context's pixel.
void PlacePosition(const EvalContext& context, uint8_t pixelStorage[4], FilterState* state);
// What the functions read beyond that, set up through PrepareFrame as a
// real frame starts. Leaves the lookup tables alone.
void PlaceFrameSetup(const EvalContext& context, FilterState* state);

std::string DescribeContext(const EvalContext& context);

// ---- formulas ----

enum class NodeKind : uint8_t {
    Literal,
    Variable,
    Prefix,     // one child
    Infix,      // two children
    Select,     // condition, then, else
    Function,   // its arguments
    List,       // two or more children, only ever the root: a, b, c
};

struct FormulaNode {
    NodeKind kind;
    int32_t op;                  // index into the variable, prefix, infix or function table
    int32_t value;               // a literal's value
    std::string literalText;     // a literal as written
    std::vector<int32_t> children;   // indexes into FormulaTree::nodes
};

struct FormulaTree {
    std::vector<FormulaNode> nodes;
    int32_t root;
};

struct GeneratorLimits {
    int maxDepth;          // nesting below the root
    int maxNodes;          // past this budget only leaves (and the arguments of calls begun) are made
    int listPercent;       // chance that the root is a comma list
    int functionPercent;   // chance that an inner node is a function call
    int statefulPercent;   // chance that a call is rnd, put or get
    bool withoutCells = false;   // no put or get: every stateful call is rnd
};

FormulaTree RandomFormula(TestRandom* random, const GeneratorLimits& limits);

// True when the tree calls src, rad or cnv (any spelling).
bool ReadsSourceMap(const FormulaTree& tree);

// Formula text: parentheses wherever precedence or associativity needs
// them, some more at random, and random whitespace (sometimes none)
// between tokens.
std::string PrintFormula(const FormulaTree& tree, TestRandom* random);

// The value by the language's rules, on a state placed from the context
// (PlacePosition and PlaceFrameSetup) whose lookup tables are loaded. Every
// operand is evaluated, in the order of the code: both branches of ?:,
// both sides of && and ||, every item of a list; rnd and put change the
// state as the code does. Operators: 32-bit wrapping arithmetic, division
// and remainder by 0 give 0, by -1 negate (remainder 0), shifts by the low
// five bits, >> logical, comparisons signed.
int32_t EvaluateFormula(const FormulaTree& tree, const EvalContext& context, FilterState* state);

// The templates the compiler should emit for the tree, in postfix order
// between prolog and epilog (not included); `value` only for numbers.
struct ExpectedTemplate {
    TemplateBody body;
    int32_t value;
};
std::vector<ExpectedTemplate> ExpectedTemplates(const FormulaTree& tree);
