/*
 * Builds random formulas of a small integer expression language and everything needed to check a
 * compiler on them. GenerateNode and its helpers grow a FormulaTree whose nodes are appended
 * children first. Each node's op indexes one of the kVariables, kPrefixes, kInfixes or kFunctions
 * tables, which printing, evaluation and template listing all share. PrintFormula turns a tree
 * into text with optional parentheses and whitespace, EvaluateFormula computes the expected value,
 * and ExpectedTemplates lists the bodies the compiler should emit in postfix order. Guarded frames
 * and random EvalContexts, copied into a FilterState by PlacePosition and PlaceFrameSetup, supply
 * the pixels and state that evaluation reads.
 */
#include "random_formula.h"

#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/formula_functions.h"
#include "runtime/frame_setup.h"
#include "runtime/random.h"

namespace {

using B = TemplateBody;

// Binding strength, loosest first. A list is looser than everything and
// only ever stands at the root; primaries bind tightest.
constexpr int kLevelList = -1;
constexpr int kLevelConditional = 0;
// A prefix operand is printed at this level, so an infix or conditional operand gets parentheses,
// as in -(a+b), while another prefix or a primary does not.
constexpr int kLevelUnary = 9;
constexpr int kLevelPrimary = 10;

// Picks the value ReadVariable returns. Synonyms share a Source while their bodies may differ: a1
// reads the same alpha byte as a here but expects B::Alpha1 from the compiler.
enum class Source : uint8_t {
    X, XMin, XMax, Y, YMin, YMax, Channel, ChannelFirst, ChannelEnd,
    Time, TimeMin, TimeMax, Alpha, Red, Green, Blue, Own, Constant,
    Luma, ChromaU, ChromaV,      // from the pixel bytes, here
    Angle, Diagonal, Distance,   // from the reference functions
};

// A Variable node's op is an index into kVariables. The name is printed, the source is evaluated,
// and the body is what AppendTemplates expects.
struct VariableEntry {
    const char* name;
    Source source;
    int32_t constant;   // for Source::Constant
    TemplateBody body;
};

// Every variable of the language, synonyms included, with the body the
// compiler must emit for it.
const VariableEntry kVariables[] = {
    {"x", Source::X, 0, B::X},
    {"xmin", Source::XMin, 0, B::XMin},
    {"xmax", Source::XMax, 0, B::XMax}, {"X", Source::XMax, 0, B::XMax},
    {"y", Source::Y, 0, B::Y},
    {"ymin", Source::YMin, 0, B::YMin},
    {"ymax", Source::YMax, 0, B::YMax}, {"Y", Source::YMax, 0, B::YMax},
    {"p", Source::Channel, 0, B::Channel},
    {"pmin", Source::ChannelFirst, 0, B::ChannelFirst},
    {"pmax", Source::ChannelEnd, 0, B::ChannelEnd}, {"P", Source::ChannelEnd, 0, B::ChannelEnd},
    {"t", Source::Time, 0, B::Time},
    {"tmin", Source::TimeMin, 0, B::TimeMin},
    {"tmax", Source::TimeMax, 0, B::TimeMax}, {"total", Source::TimeMax, 0, B::TimeMax},
    {"T", Source::TimeMax, 0, B::TimeMax},
    {"a", Source::Alpha, 0, B::Alpha}, {"a0", Source::Alpha, 0, B::Alpha}, {"a1", Source::Alpha, 0, B::Alpha1},
    {"r", Source::Red, 0, B::Red}, {"r0", Source::Red, 0, B::Red}, {"r1", Source::Red, 0, B::Red1},
    {"g", Source::Green, 0, B::Green}, {"g0", Source::Green, 0, B::Green}, {"g1", Source::Green, 0, B::Green1},
    {"b", Source::Blue, 0, B::Blue}, {"b0", Source::Blue, 0, B::Blue}, {"b1", Source::Blue, 0, B::Blue1},
    {"c", Source::Own, 0, B::Own}, {"c0", Source::Own, 0, B::Own}, {"c1", Source::Own, 0, B::Own1},
    {"R", Source::Constant, 255, B::Full}, {"G", Source::Constant, 255, B::Full},
    {"B", Source::Constant, 255, B::Full}, {"C", Source::Constant, 255, B::Full},
    {"dmin", Source::Constant, -512, B::DMin},
    {"mmin", Source::Constant, 0, B::MMin},
    {"D", Source::Constant, 512, B::DMax}, {"dmax", Source::Constant, 512, B::DMax},
    {"debug", Source::Constant, 0, B::Debug},
    {"d", Source::Angle, 0, B::Angle},
    {"M", Source::Diagonal, 0, B::Diagonal}, {"mmax", Source::Diagonal, 0, B::Diagonal},
    {"m", Source::Distance, 0, B::Distance},
    {"i", Source::Luma, 0, B::Luma}, {"i0", Source::Luma, 0, B::Luma}, {"i1", Source::Luma, 0, B::Luma1},
    {"u", Source::ChromaU, 0, B::ChromaU}, {"u0", Source::ChromaU, 0, B::ChromaU},
    {"u1", Source::ChromaU, 0, B::ChromaU1},
    {"v", Source::ChromaV, 0, B::ChromaV}, {"v0", Source::ChromaV, 0, B::ChromaV},
    {"v1", Source::ChromaV, 0, B::ChromaV1},
};

// Evaluated by ApplyPrefix; Plus passes its operand through unchanged.
enum class PrefixOp : uint8_t { Not, Complement, Negate, Plus };

struct PrefixEntry {
    const char* text;
    PrefixOp op;
    TemplateBody body;   // None: emits nothing
};

// Order matters: kNegatePrefix below indexes this table directly.
const PrefixEntry kPrefixes[] = {
    {"!", PrefixOp::Not, B::Not},
    {"~", PrefixOp::Complement, B::Complement},
    {"-", PrefixOp::Negate, B::Negate},
    {"+", PrefixOp::Plus, B::None},
};
// Index of "-" in kPrefixes. ValueNode builds negations with it, so reordering kPrefixes means
// updating this too.
constexpr int kNegatePrefix = 2;

enum class InfixOp : uint8_t {
    LogicalOr, LogicalAnd, BitOr, BitXor, BitAnd, ShiftLeft, ShiftRight,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    Add, Subtract, Multiply, Divide, Remainder,
};

// The level feeds both NodeLevel and the operand levels PrintNode asks for. The body is pushed
// after both operands' templates.
struct InfixEntry {
    const char* text;
    InfixOp op;
    int level;
    TemplateBody body;
};

// Levels 1 (loosest) to 8: | and ^ share one, all comparisons share one,
// and shifts bind more loosely than comparisons.
const InfixEntry kInfixes[] = {
    {"||", InfixOp::LogicalOr, 1, B::LogicalOr},
    {"&&", InfixOp::LogicalAnd, 2, B::LogicalAnd},
    {"|", InfixOp::BitOr, 3, B::BitOr},
    {"^", InfixOp::BitXor, 3, B::BitXor},
    {"&", InfixOp::BitAnd, 4, B::BitAnd},
    {"<<", InfixOp::ShiftLeft, 5, B::ShiftLeft},
    {">>", InfixOp::ShiftRight, 5, B::ShiftRight},
    {"==", InfixOp::Equal, 6, B::Equal},
    {"!=", InfixOp::NotEqual, 6, B::NotEqual},
    {"<", InfixOp::Less, 6, B::Less},
    {"<=", InfixOp::LessEqual, 6, B::LessEqual},
    {">", InfixOp::Greater, 6, B::Greater},
    {">=", InfixOp::GreaterEqual, 6, B::GreaterEqual},
    {"+", InfixOp::Add, 7, B::Add},
    {"-", InfixOp::Subtract, 7, B::Subtract},
    {"*", InfixOp::Multiply, 8, B::Multiply},
    {"/", InfixOp::Divide, 8, B::Divide},
    {"%", InfixOp::Remainder, 8, B::Remainder},
};
// Index of "+" in kInfixes, counted from "||" at 0. OffsetNode builds sums with it, so it must
// follow any reordering of the table.
constexpr int kAddInfix = 13;

// What an argument position is for, so that its values can lean toward
// the corners of the function that reads it.
enum class Arg : uint8_t {
    Any,
    Extreme,    // wrapping and overflow corners
    Angle,      // near multiples of 128, negative, wrapping
    Length,     // radii: 0, small, products past 32 bits
    Channel,    // 0..3, and out of the pixel
    Slider,     // 0..7, and out of range
    Map,        // 0..3, and out of range
    MapValue,   // a byte, and values with higher bits
    Cell,       // mostly 0..3 so that put and get meet, and out of range
    CoordX,     // around the frame's columns, and far outside
    CoordY,     // around the frame's rows, and far outside
    Big,        // square roots: large values, squares and their neighbours
    Divisor,    // 0, 1, -1 and large
    Weight,     // convolution weights
    Vector,     // c2m and c2d sides, including 2^21 and beyond
    Bound,      // rnd's limits
};

// Combinations of arguments that single values rarely meet.
enum class Corner : uint8_t { None, EmptyRange, MinOverMinusOne, FullSpan, EqualSides, Kernel };

// Only the first arity entries of args are used. Entries past them are zero-initialized, which is
// Arg::Any. The corner selects which case of CornerArguments can replace all arguments at once.
struct FunctionEntry {
    const char* name;
    TemplateBody body;
    int arity;
    Arg args[10];
    Corner corner;
};

// Shorthand that keeps the nine cnv weights on one line.
constexpr Arg kW = Arg::Weight;

// Every function of the language with its arity, synonyms included.
const FunctionEntry kFunctions[] = {
    {"min", B::Min, 2, {Arg::Extreme, Arg::Extreme}, Corner::None},
    {"max", B::Max, 2, {Arg::Extreme, Arg::Extreme}, Corner::None},
    {"abs", B::Abs, 1, {Arg::Extreme}, Corner::None},
    {"add", B::AddClamped, 3, {Arg::Extreme, Arg::Extreme, Arg::Extreme}, Corner::None},
    {"sub", B::SubClamped, 3, {Arg::Extreme, Arg::Extreme, Arg::Extreme}, Corner::None},
    {"dif", B::Dif, 2, {Arg::Extreme, Arg::Extreme}, Corner::None},
    {"ctl", B::Slider, 1, {Arg::Slider}, Corner::None},
    {"val", B::SliderScaled, 3, {Arg::Slider, Arg::Extreme, Arg::Extreme}, Corner::None},
    {"map", B::Map, 2, {Arg::Map, Arg::MapValue}, Corner::None},
    {"scl", B::Scale, 5, {Arg::Extreme, Arg::Extreme, Arg::Extreme, Arg::Extreme, Arg::Extreme}, Corner::EmptyRange},
    {"sqr", B::SquareRoot, 1, {Arg::Big}, Corner::None},
    {"sqrt", B::SquareRoot, 1, {Arg::Big}, Corner::None},
    {"get", B::Get, 1, {Arg::Cell}, Corner::None},
    {"put", B::Put, 2, {Arg::Any, Arg::Cell}, Corner::None},
    {"rnd", B::Random, 2, {Arg::Bound, Arg::Bound}, Corner::FullSpan},
    {"rad", B::PolarSource, 3, {Arg::Angle, Arg::Length, Arg::Channel}, Corner::None},
    {"rad0", B::PolarSource, 3, {Arg::Angle, Arg::Length, Arg::Channel}, Corner::None},
    {"rad1", B::PolarSource1, 3, {Arg::Angle, Arg::Length, Arg::Channel}, Corner::None},
    {"src", B::Source, 3, {Arg::CoordX, Arg::CoordY, Arg::Channel}, Corner::None},
    {"src0", B::Source, 3, {Arg::CoordX, Arg::CoordY, Arg::Channel}, Corner::None},
    {"src1", B::Source1, 3, {Arg::CoordX, Arg::CoordY, Arg::Channel}, Corner::None},
    {"mix", B::Mix, 4, {Arg::Extreme, Arg::Extreme, Arg::Extreme, Arg::Divisor}, Corner::MinOverMinusOne},
    {"cnv", B::Convolve, 10, {kW, kW, kW, kW, kW, kW, kW, kW, kW, Arg::Divisor}, Corner::Kernel},
    {"cnv0", B::Convolve, 10, {kW, kW, kW, kW, kW, kW, kW, kW, kW, Arg::Divisor}, Corner::Kernel},
    {"cnv1", B::Convolve1, 10, {kW, kW, kW, kW, kW, kW, kW, kW, kW, Arg::Divisor}, Corner::Kernel},
    {"c2m", B::VectorLength, 2, {Arg::Vector, Arg::Vector}, Corner::EqualSides},
    {"c2d", B::VectorAngle, 2, {Arg::Vector, Arg::Vector}, Corner::EqualSides},
    {"r2x", B::PolarX, 2, {Arg::Angle, Arg::Length}, Corner::None},
    {"r2y", B::PolarY, 2, {Arg::Angle, Arg::Length}, Corner::None},
    {"tan", B::Tangent, 1, {Arg::Angle}, Corner::None},
    {"sin", B::Sine, 1, {Arg::Angle}, Corner::None},
    {"cos", B::Cosine, 1, {Arg::Angle}, Corner::None},
};

// The calls whose order matters: they change or read what others change.
const char* const kStatefulFunctions[] = {"rnd", "put", "get"};

// A literal spelling together with the 32-bit value the language must read it as.
struct LiteralEntry {
    const char* text;
    int32_t value;
};

// Values where overflow, division and shifts have their corners, in the
// spellings the language allows. Values wrap modulo 2^32.
const LiteralEntry kEdgeLiterals[] = {
    {"0", 0}, {"1", 1}, {"2", 2}, {"31", 31}, {"32", 32}, {"33", 33},
    {"255", 255}, {"256", 256}, {"2147483647", INT_MAX}, {"4294967295", -1},
    {"2147483648", INT_MIN}, {"0x80000000", INT_MIN}, {"017", 15}, {"0x7FFFFFFF", INT_MAX},
    {"0xffffffff", -1}, {"0XfF", 255}, {"00", 0}, {"037777777777", -1}, {"4294967296", 0},
    {"0x100000001", 1}, {"65536", 65536}, {"0x1f", 31},
};

template <typename T, size_t N>
constexpr int CountOf(const T (&)[N]) {
    return static_cast<int>(N);
}

// Uniform index over the array through RandomBelow. Each pick consumes one draw from the stream.
template <typename T, size_t N>
const T& PickFrom(TestRandom* random, const T (&items)[N]) {
    return items[RandomBelow(random, static_cast<int>(N))];
}

// Arithmetic here is done on uint32_t, so overflow wraps modulo 2^32 instead of being undefined,
// and then the bits are read back as int32_t.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

// Linear search by exact name. An unknown name yields 0, which is "x"; callers pass names from the
// table.
int VariableIndex(const char* name) {
    for (int i = 0; i < CountOf(kVariables); ++i)
        if (std::strcmp(kVariables[i].name, name) == 0) return i;
    return 0;
}

// Same search over kFunctions; an unknown name yields 0, which is "min".
int FunctionIndex(const char* name) {
    for (int i = 0; i < CountOf(kFunctions); ++i)
        if (std::strcmp(kFunctions[i].name, name) == 0) return i;
    return 0;
}

// These bodies read other pixels of the source frame through the state. ReadsSourceMap scans a
// tree for them.
bool IsSourceRead(TemplateBody body) {
    return body == B::Source || body == B::Source1 || body == B::PolarSource || body == B::PolarSource1 ||
           body == B::Convolve || body == B::Convolve1;
}

// ---- generation ----

struct Generator {
    // Tree is borrowed from the caller, and every generated node is appended to tree->nodes.
    TestRandom* random;
    GeneratorLimits limits;
    FormulaTree* tree;
};

// Returns the index of the node just added. Every builder here adds children before their parent,
// so a child's index is always lower than its parent's and the last node added is the root.
int32_t AddNode(Generator* g, FormulaNode node) {
    g->tree->nodes.push_back(std::move(node));
    return static_cast<int32_t>(g->tree->nodes.size() - 1);
}

// 32 bytes holds the longest spelling used, eleven octal digits with their prefix.
std::string FormatUnsigned(const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// Half the literals are edge values; the rest are small numbers or full
// 32-bit patterns in decimal, hexadecimal or octal.
FormulaNode RandomLiteral(TestRandom* random) {
    FormulaNode node{NodeKind::Literal, 0, 0, "", {}};
    // Picks 0 to 4 give an edge literal. Picks 5 and 6 give 0..20 in decimal and 7 a full 32-bit
    // decimal. Pick 8 gives hexadecimal in either letter case and pick 9 gives octal with a
    // leading 0.
    int pick = RandomBelow(random, 10);
    uint32_t bits = NextRandom(random);
    if (pick < 5) {
        const LiteralEntry& edge = PickFrom(random, kEdgeLiterals);
        node.literalText = edge.text;
        node.value = edge.value;
        return node;
    }
    if (pick < 7) bits %= 21;
    node.value = Wrap(bits);
    if (pick < 8)
        node.literalText = FormatUnsigned("%u", bits);
    else if (pick < 9)
        node.literalText = RandomChance(random, 50) ? FormatUnsigned("0x%x", bits) : FormatUnsigned("0X%X", bits);
    else
        node.literalText = FormatUnsigned("0%o", bits);
    return node;
}

// A given value as a formula writes it: a negative one either as its
// unsigned bits or as the negation of its magnitude (the language has no
// negative literals).
int32_t ValueNode(Generator* g, int32_t value) {
    bool negate = value < 0 && RandomChance(g->random, 60);
    uint32_t bits = negate ? 0u - U(value) : U(value);
    FormulaNode literal{NodeKind::Literal, 0, Wrap(bits), "", {}};
    literal.literalText = RandomChance(g->random, 80) ? FormatUnsigned("%u", bits) : FormatUnsigned("0x%x", bits);
    int32_t index = AddNode(g, literal);
    if (!negate) return index;
    return AddNode(g, {NodeKind::Prefix, kNegatePrefix, 0, "", {index}});
}

// Adds a Variable node for a name that must appear in kVariables.
int32_t VariableNode(Generator* g, const char* name) {
    return AddNode(g, {NodeKind::Variable, VariableIndex(name), 0, "", {}});
}

// name + offset, the sum written out.
int32_t OffsetNode(Generator* g, const char* name, int32_t offset) {
    int32_t variable = VariableNode(g, name);
    if (offset == 0) return variable;
    int32_t amount = ValueNode(g, offset);
    return AddNode(g, {NodeKind::Infix, kAddInfix, 0, "", {variable, amount}});
}

int32_t GenerateNode(Generator* g, int depth);

// 20% of the time any 32-bit pattern, otherwise a fixed value near zero, a byte boundary or the
// int32 limits.
int32_t RandomExtreme(TestRandom* random) {
    static const int32_t kValues[] = {0, 1, -1, 2, -2, 255, 256, -256, 1000, -1000, 65536,
                                      INT_MIN, INT_MIN + 1, INT_MAX, INT_MAX - 1};
    if (RandomChance(random, 20)) return Wrap(NextRandom(random));
    return PickFrom(random, kValues);
}

// Mostly a multiple of 128 from -1280 to 1280, nudged by -1 or +1 one time in five each. Example:
// a draw of 13 gives 3*128 = 384, and a nudge of -1 makes 383.
int32_t RandomAngle(TestRandom* random) {
    static const int32_t kOdd[] = {INT_MIN, INT_MAX, INT_MIN + 256, 1024 * 1000 + 128, -1025, 4095, 1 << 20};
    if (RandomChance(random, 15)) return PickFrom(random, kOdd);
    static const int32_t kNudges[] = {-1, 0, 0, 0, 1};
    return (RandomBelow(random, 21) - 10) * 128 + PickFrom(random, kNudges);
}

// Half fixed values, 30% squares or one below, 20% raw bits. n runs from 2 to 46340, and 46340^2 =
// 2147395600 still fits in int32, so n * n never overflows.
int32_t RandomBig(TestRandom* random) {
    static const int32_t kValues[] = {0, 1, 2, 3, 4, 8, 9, 15, 16, -1, -4, INT_MIN, INT_MAX, INT_MAX - 1,
                                      1 << 30, 2147395600, 2147395599, 65535, 65536, Wrap(65535u * 65535u)};
    int pick = RandomBelow(random, 10);
    if (pick < 5) return PickFrom(random, kValues);
    if (pick < 8) {
        // A square or one below it: where the iteration must land exactly.
        int32_t n = 2 + RandomBelow(random, 46339);
        return n * n - RandomBelow(random, 2);
    }
    return Wrap(NextRandom(random));
}

// 25% raw bits, otherwise sides around 2^21, Pythagorean pairs such as 3, 4, 5, and the int32
// limits.
int32_t RandomVectorSide(TestRandom* random) {
    static const int32_t kValues[] = {0, 1, -1, 3, 4, -3, -4, 5, 12, 1000, -1000, (1 << 21) - 1, 1 << 21,
                                      -(1 << 21), (1 << 21) + 1, 1 << 30, INT_MAX, INT_MIN, INT_MIN + 1};
    if (RandomChance(random, 25)) return Wrap(NextRandom(random));
    return PickFrom(random, kValues);
}

// An argument leaning toward the corners of its position; some are any
// subexpression.
int32_t GenerateArgument(Generator* g, int depth, Arg kind) {
    TestRandom* r = g->random;
    if (kind == Arg::Any || RandomChance(r, 35)) return GenerateNode(g, depth);
    switch (kind) {
        case Arg::Any:
        case Arg::Extreme: return ValueNode(g, RandomExtreme(r));
        case Arg::Angle:
            // d is the angle variable; 15% of angle arguments read it instead of a constant.
            if (RandomChance(r, 15)) return VariableNode(g, "d");
            return ValueNode(g, RandomAngle(r));
        case Arg::Length: {
            static const int32_t kValues[] = {0, 0, 1, 2, 3, 7, 10, 100, 1000, 8191, 16384, 131072, 1 << 20,
                                              INT_MAX, INT_MIN, -1, -3, -100};
            if (RandomChance(r, 20)) return VariableNode(g, RandomChance(r, 50) ? "m" : "M");
            return ValueNode(g, PickFrom(r, kValues));
        }
        case Arg::Channel: {
            static const int32_t kOutside[] = {4, 7, -1, -4, 255, 256, INT_MIN, INT_MAX};
            int pick = RandomBelow(r, 100);
            // 60% a byte index 0..3, 25% an index outside the pixel, 15% the current channel p.
            if (pick < 60) return ValueNode(g, RandomBelow(r, 4));
            if (pick < 85) return ValueNode(g, PickFrom(r, kOutside));
            return VariableNode(g, "p");
        }
        case Arg::Slider: {
            static const int32_t kOutside[] = {-1, 8, 9, 256, INT_MIN, INT_MAX};
            return ValueNode(g, RandomChance(r, 70) ? RandomBelow(r, 8) : PickFrom(r, kOutside));
        }
        case Arg::Map: {
            static const int32_t kOutside[] = {-1, 4, 8, 256, INT_MIN};
            return ValueNode(g, RandomChance(r, 70) ? RandomBelow(r, 4) : PickFrom(r, kOutside));
        }
        case Arg::MapValue: {
            static const int32_t kValues[] = {0, 255, 256, 300, 511, -1, -256, INT_MIN, INT_MAX};
            static const char* const kBytes[] = {"c", "r", "g", "b", "a"};
            int pick = RandomBelow(r, 10);
            if (pick < 4) return ValueNode(g, RandomBelow(r, 256));
            if (pick < 7) return ValueNode(g, PickFrom(r, kValues));
            return VariableNode(g, PickFrom(r, kBytes));
        }
        case Arg::Cell: {
            static const int32_t kOutside[] = {-1, 7, 255, 256, INT_MIN, INT_MAX};
            int pick = RandomBelow(r, 100);
            // 50% 0..3, 15% any byte, 20% outside values, 15% p.
            if (pick < 50) return ValueNode(g, RandomBelow(r, 4));
            if (pick < 65) return ValueNode(g, RandomBelow(r, 256));
            if (pick < 85) return ValueNode(g, PickFrom(r, kOutside));
            return VariableNode(g, "p");
        }
        case Arg::CoordX:
        case Arg::CoordY: {
            bool isX = kind == Arg::CoordX;
            static const int32_t kNudges[] = {-2, -1, 1, 2, 0};
            static const int32_t kFar[] = {0, 1, -1, -5, 2, 3, 6, 1000, -1000, INT_MIN, INT_MAX};
            // 40% x or y nudged by up to 2, 20% xmin or one below it, 20% xmax or one below it,
            // 20% a far constant. Since xmax is the exclusive end, xmax - 1 is the last column and
            // xmax is one past it.
            int pick = RandomBelow(r, 10);
            if (pick < 4) return OffsetNode(g, isX ? "x" : "y", PickFrom(r, kNudges));
            if (pick < 6) return OffsetNode(g, isX ? "xmin" : "ymin", -RandomBelow(r, 2));
            if (pick < 8) return OffsetNode(g, isX ? "xmax" : "ymax", -RandomBelow(r, 2));
            return ValueNode(g, PickFrom(r, kFar));
        }
        case Arg::Big: return ValueNode(g, RandomBig(r));
        case Arg::Divisor: {
            static const int32_t kValues[] = {0, 1, -1, 2, -2, 3, 7, 9, 255, 256, 65536, INT_MAX, INT_MIN};
            return ValueNode(g, PickFrom(r, kValues));
        }
        case Arg::Weight: {
            static const int32_t kValues[] = {0, 0, 1, 1, -1, 2, -2, 9, -8, 255, 65536, 1 << 24, INT_MAX, INT_MIN};
            return ValueNode(g, PickFrom(r, kValues));
        }
        case Arg::Vector: return ValueNode(g, RandomVectorSide(r));
        case Arg::Bound: {
            static const int32_t kValues[] = {0, 1, -1, 4, 5, 255, 256, -1000, INT_MIN, INT_MIN + 1, INT_MAX};
            return ValueNode(g, PickFrom(r, kValues));
        }
    }
    return GenerateNode(g, depth);
}

// Arguments fixed to a corner of the function, or none (false).
bool CornerArguments(TestRandom* r, const FunctionEntry& f, int32_t values[10]) {
    switch (f.corner) {
        case Corner::None: return false;
        case Corner::EmptyRange: {
            // scl with ih - il + 1 == 0: the divisor a plain division would fault on.
            if (!RandomChance(r, 20)) return false;
            for (int k = 0; k < 5; ++k) values[k] = RandomExtreme(r);
            // ih = il - 1 makes ih - il + 1 wrap to 0. Example: il = 5 gives ih = 4, and il =
            // INT_MIN gives ih = INT_MAX.
            values[2] = Wrap(U(values[1]) - 1u);
            if (RandomChance(r, 30)) values[0] = Wrap(U(values[1]) + 0x80000000u);   // v - il = INT_MIN
            return true;
        }
        case Corner::MinOverMinusOne: {
            // mix whose sum is INT_MIN and whose divisor is -1 or 0.
            if (!RandomChance(r, 20)) return false;
            values[0] = INT_MIN;
            values[1] = RandomExtreme(r);
            values[2] = 0;
            values[3] = RandomChance(r, 70) ? -1 : 0;
            return true;
        }
        case Corner::FullSpan: {
            // rnd with b - a + 1 wrapping to INT_MIN, or b just below a.
            if (!RandomChance(r, 25)) return false;
            values[0] = RandomExtreme(r);
            // b = a + 0x7FFFFFFF makes b - a + 1 equal 0x80000000; for a = 0 that is b = INT_MAX.
            // The other case is b = a - 1, an empty range.
            values[1] = RandomChance(r, 60) ? Wrap(U(values[0]) + 0x7FFFFFFFu) : Wrap(U(values[0]) - 1u);
            return true;
        }
        case Corner::EqualSides: {
            if (!RandomChance(r, 20)) return false;
            // Both sides share one magnitude with independently chosen signs. Example: side 3
            // gives (3, 3), (3, -3), (-3, 3) or (-3, -3). INT_MIN negates to itself.
            int32_t side = RandomVectorSide(r);
            values[0] = RandomChance(r, 50) ? side : Wrap(0u - U(side));
            values[1] = RandomChance(r, 50) ? side : Wrap(0u - U(side));
            return true;
        }
        case Corner::Kernel: {
            // The mean, the identity and an edge detector, with the usual
            // and the odd divisors.
            static const int32_t kKernels[][9] = {{1, 1, 1, 1, 1, 1, 1, 1, 1},
                                                  {0, 0, 0, 0, 1, 0, 0, 0, 0},
                                                  {-1, -1, -1, -1, 8, -1, -1, -1, -1},
                                                  {1, 2, 3, 4, 5, 6, 7, 8, 9}};
            static const int32_t kDivisors[] = {0, 1, -1, 9, 2, INT_MIN};
            if (!RandomChance(r, 25)) return false;
            // The nine weights fill values[0..8], and values[9] is the divisor cnv takes last.
            std::memcpy(values, PickFrom(r, kKernels), 9 * sizeof(int32_t));
            values[9] = PickFrom(r, kDivisors);
            return true;
        }
    }
    return false;
}

int32_t GenerateFunction(Generator* g, int depth) {
    // At statefulPercent the call is rnd, put or get, so order-dependent calls appear more often
    // than a uniform draw gives.
    int op = RandomChance(g->random, g->limits.statefulPercent) ? FunctionIndex(PickFrom(g->random, kStatefulFunctions))
                                                               : RandomBelow(g->random, CountOf(kFunctions));
    // With withoutCells, get and put are redrawn. Each round has at least a 50% chance of landing
    // on rnd, so the loop ends.
    while (g->limits.withoutCells && (kFunctions[op].body == B::Get || kFunctions[op].body == B::Put))
        op = RandomChance(g->random, 50) ? FunctionIndex("rnd") : RandomBelow(g->random, CountOf(kFunctions));
    const FunctionEntry& f = kFunctions[op];
    // Only the first arity entries are written by CornerArguments and read below.
    int32_t fixed[10];
    bool cornered = CornerArguments(g->random, f, fixed);
    FormulaNode call{NodeKind::Function, op, 0, "", {}};
    for (int k = 0; k < f.arity; ++k)
        call.children.push_back(cornered ? ValueNode(g, fixed[k]) : GenerateArgument(g, depth + 1, f.args[k]));
    return AddNode(g, call);
}

// 45% a literal, else a uniform pick over kVariables. Since synonyms count separately, a name with
// several spellings turns up more often.
int32_t GenerateLeaf(Generator* g) {
    if (RandomChance(g->random, 45)) return AddNode(g, RandomLiteral(g->random));
    FormulaNode node{NodeKind::Variable, RandomBelow(g->random, CountOf(kVariables)), 0, "", {}};
    return AddNode(g, node);
}

// A leaf comes at maxDepth, once maxNodes is reached, or 20% of the time. maxNodes is checked only
// when a node starts, so the nodes it goes on to add can pass it, but past the cap they are
// leaves. Otherwise: functionPercent for a call, then 15% prefix, 70% infix, 15% select.
int32_t GenerateNode(Generator* g, int depth) {
    bool budgetLeft = static_cast<int>(g->tree->nodes.size()) < g->limits.maxNodes;
    if (depth >= g->limits.maxDepth || !budgetLeft || RandomChance(g->random, 20)) return GenerateLeaf(g);
    if (RandomChance(g->random, g->limits.functionPercent)) return GenerateFunction(g, depth);
    int pick = RandomBelow(g->random, 100);
    if (pick < 15) {
        // Children are generated and added before the parent, which keeps child indices below the
        // parent's.
        int32_t child = GenerateNode(g, depth + 1);
        return AddNode(g, {NodeKind::Prefix, RandomBelow(g->random, CountOf(kPrefixes)), 0, "", {child}});
    }
    if (pick < 85) {
        int32_t left = GenerateNode(g, depth + 1);
        int32_t right = GenerateNode(g, depth + 1);
        return AddNode(g, {NodeKind::Infix, RandomBelow(g->random, CountOf(kInfixes)), 0, "", {left, right}});
    }
    int32_t condition = GenerateNode(g, depth + 1);
    int32_t then = GenerateNode(g, depth + 1);
    int32_t otherwise = GenerateNode(g, depth + 1);
    return AddNode(g, {NodeKind::Select, 0, 0, "", {condition, then, otherwise}});
}

// ---- printing ----

int NodeLevel(const FormulaNode& node) {
    switch (node.kind) {
        case NodeKind::Literal:
        case NodeKind::Variable:
        case NodeKind::Function: return kLevelPrimary;
        case NodeKind::Prefix: return kLevelUnary;
        case NodeKind::Infix: return kInfixes[node.op].level;
        case NodeKind::Select: return kLevelConditional;
        case NodeKind::List: return kLevelList;
    }
    return kLevelPrimary;
}

// Tokens are collected first and joined by PrintFormula, which puts random whitespace between
// them.
struct Printer {
    const FormulaTree* tree;
    TestRandom* random;
    std::vector<std::string> tokens;
};

// A node where the grammar asks for at least minLevel: parenthesized when
// it binds more loosely, and now and then when it need not be.
void PrintNode(Printer* p, int32_t index, int minLevel) {
    const FormulaNode& node = p->tree->nodes[index];
    // A list is never wrapped, neither forced nor at random. Other nodes also get redundant
    // parentheses 10% of the time, which the compiler must accept.
    bool parenthesize = NodeLevel(node) < minLevel || (node.kind != NodeKind::List && RandomChance(p->random, 10));
    if (parenthesize) p->tokens.push_back("(");
    switch (node.kind) {
        case NodeKind::Literal: p->tokens.push_back(node.literalText); break;
        case NodeKind::Variable: p->tokens.push_back(kVariables[node.op].name); break;
        case NodeKind::Prefix:
            p->tokens.push_back(kPrefixes[node.op].text);
            PrintNode(p, node.children[0], kLevelUnary);
            break;
        case NodeKind::Infix: {
            // Left-associative: a right operand of the same level needs
            // parentheses, a left one does not.
            int level = kInfixes[node.op].level;
            // Example: (a-b)-c prints as a-b-c, but a-(b-c) keeps its parentheses because the
            // right operand must reach level 8 and b-c is at 7.
            PrintNode(p, node.children[0], level);
            p->tokens.push_back(kInfixes[node.op].text);
            PrintNode(p, node.children[1], level + 1);
            break;
        }
        case NodeKind::Select:
            // The condition is an || expression; both branches are
            // conditionals themselves.
            PrintNode(p, node.children[0], kLevelConditional + 1);
            p->tokens.push_back("?");
            PrintNode(p, node.children[1], kLevelConditional);
            p->tokens.push_back(":");
            PrintNode(p, node.children[2], kLevelConditional);
            break;
        case NodeKind::Function:
            // Every argument is a conditional; commas only separate them.
            p->tokens.push_back(kFunctions[node.op].name);
            p->tokens.push_back("(");
            for (size_t i = 0; i < node.children.size(); ++i) {
                if (i > 0) p->tokens.push_back(",");
                PrintNode(p, node.children[i], kLevelConditional);
            }
            p->tokens.push_back(")");
            break;
        case NodeKind::List:
            for (size_t i = 0; i < node.children.size(); ++i) {
                if (i > 0) p->tokens.push_back(",");
                PrintNode(p, node.children[i], kLevelConditional);
            }
            break;
    }
    if (parenthesize) p->tokens.push_back(")");
}

// No two tokens of a formula can run together into another token (two
// operands are never adjacent, a function name is always followed by "(",
// no prefix operator completes an infix one, and no operand starts with
// '/'), so any whitespace, none included, keeps the meaning.
const char* RandomWhitespace(TestRandom* random) {
    // Of 16 entries, 7 are empty, 6 are one space, and two spaces, tab and newline get one each.
    static const char* const kSpaces[] = {"", "", "", "", "", "", "", " ", " ", " ", " ", " ", " ", "  ", "\t", "\n"};
    return PickFrom(random, kSpaces);
}

// ---- evaluation ----

int32_t Divide(int32_t left, int32_t right) {
    if (right == 0) return 0;
    if (right == -1) return Wrap(0u - U(left));
    return left / right;
}

// The sign follows the dividend, as in -7 % 2 = -1. Divisors 0 and -1 give 0, which also covers
// INT_MIN % -1.
int32_t Remainder(int32_t left, int32_t right) {
    if (right == 0 || right == -1) return 0;
    return left % right;
}

// Comparisons and logical operators give 0 or 1. Both operands are already evaluated, since
// EvaluateNode computes every child first.
int32_t ApplyInfix(InfixOp op, int32_t left, int32_t right) {
    switch (op) {
        case InfixOp::LogicalOr: return left != 0 || right != 0;
        case InfixOp::LogicalAnd: return left != 0 && right != 0;
        case InfixOp::BitOr: return left | right;
        case InfixOp::BitXor: return left ^ right;
        case InfixOp::BitAnd: return left & right;
        // The shift count is taken modulo 32 and a right shift is logical, so 1 << 33 is 2 and -1
        // >> 1 is INT_MAX.
        case InfixOp::ShiftLeft: return Wrap(U(left) << (U(right) & 31));
        case InfixOp::ShiftRight: return Wrap(U(left) >> (U(right) & 31));
        case InfixOp::Equal: return left == right;
        case InfixOp::NotEqual: return left != right;
        case InfixOp::Less: return left < right;
        case InfixOp::LessEqual: return left <= right;
        case InfixOp::Greater: return left > right;
        case InfixOp::GreaterEqual: return left >= right;
        case InfixOp::Add: return Wrap(U(left) + U(right));
        case InfixOp::Subtract: return Wrap(U(left) - U(right));
        case InfixOp::Multiply: return Wrap(U(left) * U(right));
        case InfixOp::Divide: return Divide(left, right);
        case InfixOp::Remainder: return Remainder(left, right);
    }
    return 0;
}

int32_t ApplyPrefix(PrefixOp op, int32_t value) {
    switch (op) {
        case PrefixOp::Not: return value == 0;
        case PrefixOp::Complement: return ~value;
        case PrefixOp::Negate: return Wrap(0u - U(value));
        case PrefixOp::Plus: return value;
    }
    return 0;
}

// Pixel bytes are in b, g, r, a order. y counts up from the bottom: yMax 10, row 0 gives y = 9.
int32_t ReadVariable(const VariableEntry& variable, const EvalContext& c, const FilterState* state) {
    const int32_t red = c.pixel[2], green = c.pixel[1], blue = c.pixel[0];
    switch (variable.source) {
        case Source::X: return c.x;
        case Source::XMin: return c.xMin;
        case Source::XMax: return c.xMax;
        case Source::Y: return Wrap(U(c.yMax) - U(c.row) - 1u);
        case Source::YMin: return c.yMin;
        case Source::YMax: return c.yMax;
        case Source::Channel: return c.channel;
        case Source::ChannelFirst: return c.channelFirst;
        case Source::ChannelEnd: return c.channelEnd;
        case Source::Time: return c.frameTime;
        case Source::TimeMin: return c.timeMin;
        case Source::TimeMax: return c.timeMax;
        case Source::Alpha: return c.pixel[3];
        case Source::Red: return red;
        case Source::Green: return green;
        case Source::Blue: return blue;
        // The byte index is channel - channelFirst masked to 0..3. Example: channelFirst 2 and
        // channel 5 give 3, the alpha byte.
        case Source::Own: return c.pixel[(U(c.channel) - U(c.channelFirst)) & 3];
        case Source::Constant: return variable.constant;
        // The colour sums shift as unsigned values: a negative sum comes
        // back near 2^24.
        case Source::Luma: return (76 * red + 150 * green + 29 * blue) >> 8;
        case Source::ChromaU: return Wrap(U(56 * blue - 19 * red - 37 * green) >> 8);
        case Source::ChromaV: return Wrap(U(78 * red - 65 * green - 13 * blue) >> 8);
        case Source::Angle: return AngleValue(state);
        case Source::Diagonal: return DiagonalValue(state);
        case Source::Distance: return DistanceValue(state);
    }
    return 0;
}

// Maps each body to its reference function and passes the first arity values. src and src1, and
// cnv and cnv1, share one reference here, while rad1 has its own. Bodies with no function give 0.
int32_t ApplyFunction(TemplateBody body, const int32_t* a, FilterState* s) {
    switch (body) {
        case B::Min: return MinOf(a[0], a[1]);
        case B::Max: return MaxOf(a[0], a[1]);
        case B::Abs: return AbsOf(a[0]);
        case B::AddClamped: return AddClamped(a[0], a[1], a[2]);
        case B::SubClamped: return SubClamped(a[0], a[1], a[2]);
        case B::Dif: return DifOf(a[0], a[1]);
        case B::Slider: return SliderValue(s, a[0]);
        case B::SliderScaled: return SliderScaled(s, a[0], a[1], a[2]);
        case B::Map: return MapValue(s, a[0], a[1]);
        case B::Scale: return ScaleRange(a[0], a[1], a[2], a[3], a[4]);
        case B::SquareRoot: return SquareRoot(a[0]);
        case B::Get: return CellValue(s, a[0]);
        case B::Put: return StoreCell(s, a[0], a[1]);
        case B::Random: return RandomIn(s, a[0], a[1]);
        case B::PolarSource: return SourceAtPolar(s, a[0], a[1], a[2]);
        case B::PolarSource1: return SourceAtPolar1(s, a[0], a[1], a[2]);
        case B::Source:
        case B::Source1: return SourceAt(s, a[0], a[1], a[2]);
        case B::Mix: return MixOf(a[0], a[1], a[2], a[3]);
        case B::Convolve:
        // The whole array goes in, so the nine weights are a[0..8] and the divisor is a[9].
        case B::Convolve1: return Convolve(s, a, a[9]);
        case B::VectorLength: return VectorLength(s, a[0], a[1]);
        case B::VectorAngle: return VectorAngle(s, a[0], a[1]);
        case B::PolarX: return PolarX(s, a[0], a[1]);
        case B::PolarY: return PolarY(s, a[0], a[1]);
        case B::Tangent: return TangentOf(s, a[0]);
        case B::Sine: return SineOf(s, a[0]);
        case B::Cosine: return CosineOf(s, a[0]);
        default: return 0;
    }
}

// Children first, left to right, all of them: the code evaluates every
// operand before the operator, so side effects happen in that order even
// where the value is not used.
int32_t EvaluateNode(const FormulaTree& tree, int32_t index, const EvalContext& c, FilterState* state) {
    const FormulaNode& node = tree.nodes[index];
    int32_t values[10];
    for (size_t k = 0; k < node.children.size() && k < 10; ++k)
        values[k] = EvaluateNode(tree, node.children[k], c, state);
    switch (node.kind) {
        case NodeKind::Literal: return node.value;
        case NodeKind::Variable: return ReadVariable(kVariables[node.op], c, state);
        case NodeKind::Prefix: return ApplyPrefix(kPrefixes[node.op].op, values[0]);
        case NodeKind::Infix: return ApplyInfix(kInfixes[node.op].op, values[0], values[1]);
        case NodeKind::Select: return values[0] != 0 ? values[1] : values[2];
        case NodeKind::Function: return ApplyFunction(kFunctions[node.op].body, values, state);
        case NodeKind::List: return values[node.children.size() - 1];
    }
    return 0;
}

// Appends in postfix order: operands' code, then the operator's body. Example: 1 - -x gives Number
// 1, X, Negate, Subtract. A unary plus adds nothing, and a literal carries its value in the
// template.
void AppendTemplates(const FormulaTree& tree, int32_t index, std::vector<ExpectedTemplate>* out) {
    const FormulaNode& node = tree.nodes[index];
    switch (node.kind) {
        case NodeKind::Literal: out->push_back({B::Number, node.value}); return;
        case NodeKind::Variable: out->push_back({kVariables[node.op].body, 0}); return;
        case NodeKind::Prefix:
            AppendTemplates(tree, node.children[0], out);
            if (kPrefixes[node.op].body != B::None) out->push_back({kPrefixes[node.op].body, 0});
            return;
        case NodeKind::Infix:
            AppendTemplates(tree, node.children[0], out);
            AppendTemplates(tree, node.children[1], out);
            out->push_back({kInfixes[node.op].body, 0});
            return;
        case NodeKind::Select:
            for (int32_t child : node.children) AppendTemplates(tree, child, out);
            out->push_back({B::Select, 0});
            return;
        case NodeKind::Function:
            for (int32_t child : node.children) AppendTemplates(tree, child, out);
            out->push_back({kFunctions[node.op].body, 0});
            return;
        case NodeKind::List:
            // The comma's body stands between its operands' code.
            for (size_t i = 0; i < node.children.size(); ++i) {
                if (i > 0) out->push_back({B::Comma, 0});
                AppendTemplates(tree, node.children[i], out);
            }
            return;
    }
}

// ---- contexts ----

int32_t ExtremeValue(TestRandom* random) {
    static const int32_t kExtremes[] = {0, 1, -1, 2, INT_MAX, INT_MIN, INT_MIN + 1, 255, 256};
    if (RandomChance(random, 30)) return Wrap(NextRandom(random));
    return PickFrom(random, kExtremes);
}

// A quarter each are 0 and 255, which are the byte limits; the other half are any byte.
uint8_t RandomPixelByte(TestRandom* random) {
    int pick = RandomBelow(random, 4);
    if (pick == 0) return 0;
    if (pick == 1) return 255;
    return static_cast<uint8_t>(NextRandom(random));
}

// A span [low, high) with value inside it, starting at 0 most of the time.
void RandomSpan(TestRandom* random, int32_t* low, int32_t* high, int32_t* value) {
    *low = RandomChance(random, 60) ? 0 : RandomBelow(random, 40) - 10;
    // low is 0 or -10..29, size is 1..300, and value lies in [low, high), so high is exclusive.
    // Example: low -3 and size 5 give high 2 and value in -3..1.
    int32_t size = 1 + RandomBelow(random, 300);
    *high = *low + size;
    *value = *low + RandomBelow(random, size);
}

// Unlike the spans, frameTime lies in [timeMin, timeMax] with both ends included. timeMax can
// equal timeMin, which leaves a single frame time.
void RandomTimes(TestRandom* random, EvalContext* c) {
    c->timeMin = RandomChance(random, 80) ? 0 : RandomBelow(random, 10);
    c->timeMax = c->timeMin + RandomBelow(random, 1000);
    c->frameTime = c->timeMin + RandomBelow(random, c->timeMax - c->timeMin + 1);
}

// Every position lies inside its span, and channel lies within the four bytes after channelFirst,
// with channelEnd four past it.
void PlausibleContext(TestRandom* random, EvalContext* c) {
    RandomSpan(random, &c->xMin, &c->xMax, &c->x);
    RandomSpan(random, &c->yMin, &c->yMax, &c->row);
    c->channelFirst = RandomChance(random, 80) ? 0 : RandomBelow(random, 3);
    c->channelEnd = c->channelFirst + 4;
    c->channel = c->channelFirst + RandomBelow(random, 4);
    RandomTimes(random, c);
}

// Fields anywhere in 32 bits; only c's byte index stays inside the pixel.
void ExtremeContext(TestRandom* random, EvalContext* c) {
    int32_t* fields[] = {&c->x, &c->xMin, &c->xMax, &c->row, &c->yMin, &c->yMax,
                         &c->channelFirst, &c->channelEnd, &c->frameTime, &c->timeMin, &c->timeMax};
    for (int32_t* field : fields) *field = ExtremeValue(random);
    // channelEnd is drawn independently here, so it need not be four past channelFirst.
    c->channel = Wrap(U(c->channelFirst) + static_cast<uint32_t>(RandomBelow(random, 4)));
}

// A pixel of a frame as the render loop visits it.
void FrameContext(TestRandom* random, const GuardedFrame* frame, EvalContext* c) {
    const FrameGeometry& g = frame->geometry;
    c->frame = frame;
    c->xMin = g.left;
    c->xMax = g.left + g.width;
    c->x = g.left + RandomBelow(random, g.width);
    c->yMin = g.top;
    c->yMax = g.top + g.height;
    c->row = g.top + RandomBelow(random, g.height);
    c->channelFirst = 0;
    c->channelEnd = 4;
    c->channel = RandomBelow(random, 4);
    RandomTimes(random, c);
    std::memcpy(c->pixel, FramePixel(frame, c->x - c->xMin, c->row - c->yMin), 4);
}

void RandomFrameSetup(TestRandom* random, EvalContext* c) {
    // Each slider is 0 (10%), 255 (10%) or any byte.
    for (int32_t& slider : c->sliders) {
        int pick = RandomBelow(random, 10);
        slider = pick == 0 ? 0 : pick == 1 ? 255 : RandomBelow(random, 256);
    }
    c->seedTime = RandomChance(random, 50) ? RandomBelow(random, 100) : Wrap(NextRandom(random));
    // Past 55 draws both indices have wrapped round the table.
    c->draws = RandomChance(random, 25) ? 0 : RandomBelow(random, 120);
    // OR-ing in 1 keeps a seeded value nonzero, so 0 reliably means the cells were cleared.
    c->cellSeed = RandomChance(random, 50) ? 0 : NextRandom(random) | 1u;
}

// Quarters: a byte, -10..10, an extreme value, or raw bits.
int32_t RandomCellValue(TestRandom* random) {
    int pick = RandomBelow(random, 4);
    if (pick == 0) return RandomBelow(random, 256);
    if (pick == 1) return RandomBelow(random, 21) - 10;
    if (pick == 2) return ExtremeValue(random);
    return Wrap(NextRandom(random));
}

}  // namespace

// One splitmix64 step, returning the high 32 bits of the mixed value. The sequence depends only on
// state, so a run repeats from the same seed.
uint32_t NextRandom(TestRandom* random) {
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// count must be positive; 0 would divide by zero. The result lies in 0..count-1.
int RandomBelow(TestRandom* random, int count) {
    return static_cast<int>(NextRandom(random) % static_cast<uint32_t>(count));
}

// 0 percent never succeeds and 100 always does; either way it consumes one draw.
bool RandomChance(TestRandom* random, int percent) { return RandomBelow(random, 100) < percent; }

// ---- source frames ----

int32_t AbsoluteRowBytes(const FrameGeometry& g) { return g.width * 4 + g.rowPadding; }

// Layout: kGuardBytes of guard, height rows of width*4 pixel bytes plus padding, then kGuardBytes
// of guard. Everything is filled with fill, and isPixel marks only pixel bytes. mapPointer and
// map.data point into this object and its buffer, so a copy of the frame still points into the
// original.
void MakeGuardedFrame(const FrameGeometry& g, uint8_t fill, GuardedFrame* frame) {
    const int32_t rowBytes = AbsoluteRowBytes(g);
    const size_t size = 2 * static_cast<size_t>(kGuardBytes) + static_cast<size_t>(rowBytes) * g.height;
    frame->geometry = g;
    frame->bytes.assign(size, fill);
    frame->isPixel.assign(size, 0);
    std::memset(&frame->map, 0, sizeof frame->map);
    frame->map.bounds[kLeft] = g.left;
    frame->map.bounds[kTop] = g.top;
    frame->map.bounds[kRight] = g.left + g.width;
    frame->map.bounds[kBottom] = g.top + g.height;
    frame->map.rowBytes = g.bottomUp ? -rowBytes : rowBytes;
    // Bottom-up, the first row in memory is the last one in the buffer.
    size_t firstRow = kGuardBytes + (g.bottomUp ? static_cast<size_t>(rowBytes) * (g.height - 1) : 0);
    frame->map.data = frame->bytes.data() + firstRow;
    frame->mapPointer = &frame->map;
    for (int32_t row = 0; row < g.height; ++row) {
        size_t start = static_cast<size_t>(FramePixel(frame, 0, row) - frame->bytes.data());
        for (int32_t k = 0; k < g.width * 4; ++k) frame->isPixel[start + k] = 1;
    }
}

// memoryRow counts from map.data by rowBytes, so it runs backwards through the buffer for
// bottom-up frames.
uint8_t* FramePixel(GuardedFrame* frame, int32_t column, int32_t memoryRow) {
    return frame->map.data + static_cast<ptrdiff_t>(memoryRow) * frame->map.rowBytes + column * 4;
}

const uint8_t* FramePixel(const GuardedFrame* frame, int32_t column, int32_t memoryRow) {
    return frame->map.data + static_cast<ptrdiff_t>(memoryRow) * frame->map.rowBytes + column * 4;
}

// Fills each pixel with random bytes, then sets the first pixel of row 0 to all 0 and the second
// to all 255, so every frame holds both byte limits at known places.
void PaintPixels(GuardedFrame* frame, TestRandom* random) {
    const FrameGeometry& g = frame->geometry;
    for (int32_t row = 0; row < g.height; ++row)
        for (int32_t column = 0; column < g.width; ++column) {
            uint8_t* pixel = FramePixel(frame, column, row);
            for (int32_t k = 0; k < 4; ++k) pixel[k] = RandomPixelByte(random);
            if (row == 0 && column < 2) std::memset(pixel, column == 0 ? 0 : 255, 4);
        }
}

// Rewrites each guard and padding byte to fill and leaves pixel bytes untouched.
void FillOutsidePixels(GuardedFrame* frame, uint8_t fill) {
    for (size_t i = 0; i < frame->bytes.size(); ++i)
        if (!frame->isPixel[i]) frame->bytes[i] = fill;
}

// Reports the first non-pixel byte that differs from fill, or returns an empty string. A byte
// within kGuardBytes of either end counts as guard, and any other as padding between rows.
std::string CheckOutsidePixels(const GuardedFrame& frame, uint8_t fill) {
    for (size_t i = 0; i < frame.bytes.size(); ++i) {
        if (frame.isPixel[i] || frame.bytes[i] == fill) continue;
        bool guard = i < static_cast<size_t>(kGuardBytes) || i >= frame.bytes.size() - kGuardBytes;
        return std::string(guard ? "guard" : "row padding") + " byte " + std::to_string(i) + " of the buffer is " +
               std::to_string(frame.bytes[i]) + ", was " + std::to_string(fill);
    }
    return "";
}

// ---- contexts ----

EvalContext RandomContext(TestRandom* random, const std::vector<const GuardedFrame*>& frames, bool needsFrame) {
    // The frame setup is always drawn. needsFrame forces a frame pixel, which frames must then
    // supply. Otherwise half the contexts come from a frame, a quarter are plausible and a quarter
    // extreme, and only those last two get random pixel bytes.
    EvalContext c = {};
    RandomFrameSetup(random, &c);
    if (needsFrame || RandomChance(random, 50)) {
        FrameContext(random, frames[RandomBelow(random, static_cast<int>(frames.size()))], &c);
        return c;
    }
    if (RandomChance(random, 50))
        PlausibleContext(random, &c);
    else
        ExtremeContext(random, &c);
    for (uint8_t& byte : c.pixel) byte = RandomPixelByte(random);
    return c;
}

// With a frame, the source pointers address the frame's memory at column x - xMin and memory row
// row - yMin. Without one, the pixel is copied into pixelStorage and srcPixel points there, so
// that storage must outlive every use of state.
void PlacePosition(const EvalContext& c, uint8_t pixelStorage[4], FilterState* state) {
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
    if (c.frame) {
        state->srcBase = c.frame->map.data;
        state->srcRowBytes = c.frame->map.rowBytes;
        state->srcRow = c.frame->map.data + static_cast<ptrdiff_t>(c.row - c.yMin) * c.frame->map.rowBytes;
        state->srcPixel = state->srcRow + (c.x - c.xMin) * 4;
    } else {
        std::memcpy(pixelStorage, c.pixel, 4);
        state->srcBase = nullptr;
        state->srcRowBytes = 0;
        state->srcRow = nullptr;
        state->srcPixel = pixelStorage;
    }
}

// PrepareFrame receives a zeroed host record carrying only the seed time. The draws run after it,
// advancing the generator it set up. Cells come from their own TestRandom seeded with cellSeed, so
// the main stream is untouched and the same seed gives the same cells.
void PlaceFrameSetup(const EvalContext& c, FilterState* state) {
    for (int k = 0; k < kSliderCount; ++k) state->settings.sliderValue[k] = c.sliders[k];
    HostFilterRecord record;
    std::memset(&record, 0, sizeof record);
    record.time = c.seedTime;
    PrepareFrame(&record, state, &state->settings);
    for (int k = 0; k < c.draws; ++k) DrawRandom(state);
    if (c.cellSeed == 0) return;
    TestRandom cells{c.cellSeed};
    for (int32_t& cell : state->cells) cell = RandomCellValue(&cells);
}

// Builds one line naming every input evaluation reads. The pixel is printed in b, g, r, a order to
// match ReadVariable.
std::string DescribeContext(const EvalContext& c) {
    char text[512];
    int length = std::snprintf(
        text, sizeof text,
        "%s%s x=%d xmin=%d xmax=%d row=%d ymin=%d ymax=%d p=%d pmin=%d pmax=%d t=%d tmin=%d tmax=%d "
        "pixel(b,g,r,a)=%d,%d,%d,%d; sliders",
        c.frame ? "in frame " : "no frame", c.frame ? c.frame->geometry.name : "", c.x, c.xMin, c.xMax, c.row,
        c.yMin, c.yMax, c.channel, c.channelFirst, c.channelEnd, c.frameTime, c.timeMin, c.timeMax, c.pixel[0],
        c.pixel[1], c.pixel[2], c.pixel[3]);
    std::string description(text, static_cast<size_t>(length));
    for (int32_t slider : c.sliders) description += " " + std::to_string(slider);
    std::snprintf(text, sizeof text, "; generator seeded at time %d, %d draws; cells %s0x%x", c.seedTime, c.draws,
                  c.cellSeed ? "from seed " : "cleared ", c.cellSeed);
    return description + text;
}

// ---- formulas ----

FormulaTree RandomFormula(TestRandom* random, const GeneratorLimits& limits) {
    // A list holds 2 or 3 items, each generated at depth 1 and at the list level. In both cases
    // the root is the last node added.
    FormulaTree tree;
    Generator g{random, limits, &tree};
    if (RandomChance(random, limits.listPercent)) {
        FormulaNode list{NodeKind::List, 0, 0, "", {}};
        int items = 2 + RandomBelow(random, 2);
        for (int i = 0; i < items; ++i) list.children.push_back(GenerateNode(&g, 1));
        tree.root = AddNode(&g, list);
    } else {
        tree.root = GenerateNode(&g, 0);
    }
    return tree;
}

// Scans every node, including those in a select branch not taken, which EvaluateNode still
// evaluates.
bool ReadsSourceMap(const FormulaTree& tree) {
    for (const FormulaNode& node : tree.nodes)
        if (node.kind == NodeKind::Function && IsSourceRead(kFunctions[node.op].body)) return true;
    return false;
}

// Whitespace goes before the first token and after each one. Since it draws from random, printing
// the same tree twice usually gives different text with the same meaning.
std::string PrintFormula(const FormulaTree& tree, TestRandom* random) {
    Printer printer{&tree, random, {}};
    PrintNode(&printer, tree.root, kLevelList);
    std::string text = RandomWhitespace(random);
    for (const std::string& token : printer.tokens) {
        text += token;
        text += RandomWhitespace(random);
    }
    return text;
}

// Values come from context, while functions and d, m, M read state. Stateful calls such as rnd and
// put change state, so evaluating again can give a different result.
int32_t EvaluateFormula(const FormulaTree& tree, const EvalContext& context, FilterState* state) {
    return EvaluateNode(tree, tree.root, context, state);
}

// Templates for the whole tree, in the order AppendTemplates produces them from the root.
std::vector<ExpectedTemplate> ExpectedTemplates(const FormulaTree& tree) {
    std::vector<ExpectedTemplate> templates;
    AppendTemplates(tree, tree.root, &templates);
    return templates;
}
