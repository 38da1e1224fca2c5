// Random formulas for differential tests: a seeded generator of expression
// trees over the integer formula language, a printer that turns a tree into
// formula text, and a reference evaluator that computes a tree's value
// directly from the language's rules, without the compiler or a backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/template_table.h"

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

// What a formula reads for one pixel and channel.
struct EvalContext {
    int32_t x, xMin, xMax;
    int32_t row, yMin, yMax;
    int32_t channel, channelFirst, channelEnd;
    int32_t frameTime, timeMin, timeMax;
    uint8_t pixel[4];   // blue, green, red, alpha; c reads pixel[channel - channelFirst]
};

enum class NodeKind : uint8_t {
    Literal,
    Variable,
    Prefix,     // one child
    Infix,      // two children
    Select,     // condition, then, else
    List,       // two or more children, only ever the root: a, b, c
};

struct FormulaNode {
    NodeKind kind;
    int32_t op;                  // index into the variable, prefix or infix table
    int32_t value;               // a literal's value
    std::string literalText;     // a literal as written
    std::vector<int32_t> children;   // indexes into FormulaTree::nodes
};

struct FormulaTree {
    std::vector<FormulaNode> nodes;
    int32_t root;
};

struct GeneratorLimits {
    int maxDepth;        // infix and prefix nesting below the root
    int maxNodes;        // past this budget only leaves are made
    int listPercent;     // chance that the root is a comma list
};

FormulaTree RandomFormula(TestRandom* random, const GeneratorLimits& limits);

// Formula text: parentheses wherever precedence or associativity needs
// them, some more at random, and random whitespace (sometimes none)
// between tokens.
std::string PrintFormula(const FormulaTree& tree, TestRandom* random);

// The value by the language's rules: 32-bit wrapping arithmetic, division
// and remainder by 0 give 0, by -1 negate (remainder 0), shifts by the low
// five bits, >> logical, comparisons signed.
int32_t EvaluateFormula(const FormulaTree& tree, const EvalContext& context);

// The templates the compiler should emit for the tree, in postfix order
// between prolog and epilog (not included); `value` only for numbers.
struct ExpectedTemplate {
    TemplateBody body;
    int32_t value;
};
std::vector<ExpectedTemplate> ExpectedTemplates(const FormulaTree& tree);

// A context inside a plausible frame (bounds, times, channels as the render
// loop sets them, pixel bytes often 0 or 255), or, for some, with extreme
// values in every field.
EvalContext RandomContext(TestRandom* random);

std::string DescribeContext(const EvalContext& context);
