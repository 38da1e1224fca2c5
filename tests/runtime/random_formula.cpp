#include "random_formula.h"

#include <climits>
#include <cstdio>
#include <utility>

namespace {

using B = TemplateBody;

// Binding strength, loosest first. A list is looser than everything and
// only ever stands at the root; primaries bind tightest.
constexpr int kLevelList = -1;
constexpr int kLevelConditional = 0;
constexpr int kLevelUnary = 9;
constexpr int kLevelPrimary = 10;

enum class Source : uint8_t {
    X, XMin, XMax, Y, YMin, YMax, Channel, ChannelFirst, ChannelEnd,
    Time, TimeMin, TimeMax, Alpha, Red, Green, Blue, Own, Constant,
};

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
};

enum class PrefixOp : uint8_t { Not, Complement, Negate, Plus };

struct PrefixEntry {
    const char* text;
    PrefixOp op;
    TemplateBody body;   // None: emits nothing
};

const PrefixEntry kPrefixes[] = {
    {"!", PrefixOp::Not, B::Not},
    {"~", PrefixOp::Complement, B::Complement},
    {"-", PrefixOp::Negate, B::Negate},
    {"+", PrefixOp::Plus, B::None},
};

enum class InfixOp : uint8_t {
    LogicalOr, LogicalAnd, BitOr, BitXor, BitAnd, ShiftLeft, ShiftRight,
    Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual,
    Add, Subtract, Multiply, Divide, Remainder,
};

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

int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

// ---- generation ----

struct Generator {
    TestRandom* random;
    GeneratorLimits limits;
    FormulaTree* tree;
};

int32_t AddNode(Generator* g, FormulaNode node) {
    g->tree->nodes.push_back(std::move(node));
    return static_cast<int32_t>(g->tree->nodes.size() - 1);
}

std::string FormatUnsigned(const char* format, uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(value));
    return text;
}

// Half the literals are edge values; the rest are small numbers or full
// 32-bit patterns in decimal, hexadecimal or octal.
FormulaNode RandomLiteral(TestRandom* random) {
    FormulaNode node{NodeKind::Literal, 0, 0, "", {}};
    int pick = RandomBelow(random, 10);
    uint32_t bits = NextRandom(random);
    if (pick < 5) {
        const LiteralEntry& edge = kEdgeLiterals[RandomBelow(random, CountOf(kEdgeLiterals))];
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

int32_t GenerateLeaf(Generator* g) {
    if (RandomChance(g->random, 45)) return AddNode(g, RandomLiteral(g->random));
    FormulaNode node{NodeKind::Variable, RandomBelow(g->random, CountOf(kVariables)), 0, "", {}};
    return AddNode(g, node);
}

int32_t GenerateNode(Generator* g, int depth) {
    bool budgetLeft = static_cast<int>(g->tree->nodes.size()) < g->limits.maxNodes;
    if (depth >= g->limits.maxDepth || !budgetLeft || RandomChance(g->random, 20)) return GenerateLeaf(g);
    int pick = RandomBelow(g->random, 100);
    if (pick < 15) {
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
        case NodeKind::Variable: return kLevelPrimary;
        case NodeKind::Prefix: return kLevelUnary;
        case NodeKind::Infix: return kInfixes[node.op].level;
        case NodeKind::Select: return kLevelConditional;
        case NodeKind::List: return kLevelList;
    }
    return kLevelPrimary;
}

struct Printer {
    const FormulaTree* tree;
    TestRandom* random;
    std::vector<std::string> tokens;
};

// A node where the grammar asks for at least minLevel: parenthesized when
// it binds more loosely, and now and then when it need not be.
void PrintNode(Printer* p, int32_t index, int minLevel) {
    const FormulaNode& node = p->tree->nodes[index];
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
// operands are never adjacent, no prefix operator completes an infix one,
// and no operand starts with '/'), so any whitespace, none included, keeps
// the meaning.
const char* RandomWhitespace(TestRandom* random) {
    static const char* const kSpaces[] = {"", "", "", "", "", "", "", " ", " ", " ", " ", " ", " ", "  ", "\t", "\n"};
    return kSpaces[RandomBelow(random, CountOf(kSpaces))];
}

// ---- evaluation ----

int32_t Divide(int32_t left, int32_t right) {
    if (right == 0) return 0;
    if (right == -1) return Wrap(0u - U(left));
    return left / right;
}

int32_t Remainder(int32_t left, int32_t right) {
    if (right == 0 || right == -1) return 0;
    return left % right;
}

int32_t ApplyInfix(InfixOp op, int32_t left, int32_t right) {
    switch (op) {
        case InfixOp::LogicalOr: return left != 0 || right != 0;
        case InfixOp::LogicalAnd: return left != 0 && right != 0;
        case InfixOp::BitOr: return left | right;
        case InfixOp::BitXor: return left ^ right;
        case InfixOp::BitAnd: return left & right;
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

int32_t ReadVariable(const VariableEntry& variable, const EvalContext& c) {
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
        case Source::Red: return c.pixel[2];
        case Source::Green: return c.pixel[1];
        case Source::Blue: return c.pixel[0];
        case Source::Own: return c.pixel[(U(c.channel) - U(c.channelFirst)) & 3];
        case Source::Constant: return variable.constant;
    }
    return 0;
}

int32_t EvaluateNode(const FormulaTree& tree, int32_t index, const EvalContext& c) {
    const FormulaNode& node = tree.nodes[index];
    switch (node.kind) {
        case NodeKind::Literal: return node.value;
        case NodeKind::Variable: return ReadVariable(kVariables[node.op], c);
        case NodeKind::Prefix: return ApplyPrefix(kPrefixes[node.op].op, EvaluateNode(tree, node.children[0], c));
        case NodeKind::Infix:
            return ApplyInfix(kInfixes[node.op].op, EvaluateNode(tree, node.children[0], c),
                              EvaluateNode(tree, node.children[1], c));
        case NodeKind::Select:
            return EvaluateNode(tree, node.children[0], c) != 0 ? EvaluateNode(tree, node.children[1], c)
                                                               : EvaluateNode(tree, node.children[2], c);
        case NodeKind::List: return EvaluateNode(tree, node.children.back(), c);
    }
    return 0;
}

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
    return kExtremes[RandomBelow(random, CountOf(kExtremes))];
}

uint8_t RandomPixelByte(TestRandom* random) {
    int pick = RandomBelow(random, 4);
    if (pick == 0) return 0;
    if (pick == 1) return 255;
    return static_cast<uint8_t>(NextRandom(random));
}

// A span [low, high) with value inside it, starting at 0 most of the time.
void RandomSpan(TestRandom* random, int32_t* low, int32_t* high, int32_t* value) {
    *low = RandomChance(random, 60) ? 0 : RandomBelow(random, 40) - 10;
    int32_t size = 1 + RandomBelow(random, 300);
    *high = *low + size;
    *value = *low + RandomBelow(random, size);
}

void PlausibleContext(TestRandom* random, EvalContext* c) {
    RandomSpan(random, &c->xMin, &c->xMax, &c->x);
    RandomSpan(random, &c->yMin, &c->yMax, &c->row);
    c->channelFirst = RandomChance(random, 80) ? 0 : RandomBelow(random, 3);
    c->channelEnd = c->channelFirst + 4;
    c->channel = c->channelFirst + RandomBelow(random, 4);
    c->timeMin = RandomChance(random, 80) ? 0 : RandomBelow(random, 10);
    c->timeMax = c->timeMin + RandomBelow(random, 1000);
    c->frameTime = c->timeMin + RandomBelow(random, c->timeMax - c->timeMin + 1);
}

// Fields anywhere in 32 bits; only c's byte index stays inside the pixel.
void ExtremeContext(TestRandom* random, EvalContext* c) {
    int32_t* fields[] = {&c->x, &c->xMin, &c->xMax, &c->row, &c->yMin, &c->yMax,
                         &c->channelFirst, &c->channelEnd, &c->frameTime, &c->timeMin, &c->timeMax};
    for (int32_t* field : fields) *field = ExtremeValue(random);
    c->channel = Wrap(U(c->channelFirst) + static_cast<uint32_t>(RandomBelow(random, 4)));
}

}  // namespace

uint32_t NextRandom(TestRandom* random) {
    uint64_t z = (random->state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

int RandomBelow(TestRandom* random, int count) {
    return static_cast<int>(NextRandom(random) % static_cast<uint32_t>(count));
}

bool RandomChance(TestRandom* random, int percent) { return RandomBelow(random, 100) < percent; }

FormulaTree RandomFormula(TestRandom* random, const GeneratorLimits& limits) {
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

int32_t EvaluateFormula(const FormulaTree& tree, const EvalContext& context) {
    return EvaluateNode(tree, tree.root, context);
}

std::vector<ExpectedTemplate> ExpectedTemplates(const FormulaTree& tree) {
    std::vector<ExpectedTemplate> templates;
    AppendTemplates(tree, tree.root, &templates);
    return templates;
}

EvalContext RandomContext(TestRandom* random) {
    EvalContext c = {};
    if (RandomChance(random, 75))
        PlausibleContext(random, &c);
    else
        ExtremeContext(random, &c);
    for (uint8_t& byte : c.pixel) byte = RandomPixelByte(random);
    return c;
}

std::string DescribeContext(const EvalContext& c) {
    char text[320];
    std::snprintf(text, sizeof text,
                  "x=%d xmin=%d xmax=%d row=%d ymin=%d ymax=%d p=%d pmin=%d pmax=%d t=%d tmin=%d tmax=%d "
                  "pixel(b,g,r,a)=%d,%d,%d,%d",
                  c.x, c.xMin, c.xMax, c.row, c.yMin, c.yMax, c.channel, c.channelFirst, c.channelEnd,
                  c.frameTime, c.timeMin, c.timeMax, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3]);
    return text;
}
