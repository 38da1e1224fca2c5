// What the compiler emits for a formula, where it stops, and the span it
// reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/compile_formula.h"
#include "compiler/template_table.h"
#include "tests/compiler/compiler_test_support.h"

namespace {

// Names of the templates found in the emitted code, in emission order.
typedef std::vector<std::string> Listing;

// size is the expected byte count, or -1 to skip that check. result is 0 for a success and 1 for a
// failure. start and end give the reported span.
struct Case {
    std::string text;
    int32_t result, start, end, size;
    Listing listing;
};

// decoded must hold even for failed compiles, so a failure's output must also split fully into
// known templates.
void ExpectCompiles(const Case& c) {
    CompileResult r = CompileText(c.text);
    EXPECT_EQ(r.result, c.result) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
    if (c.size >= 0) {
        EXPECT_EQ(r.size, c.size) << c.text;
    }
    EXPECT_TRUE(r.decoded) << c.text;
    EXPECT_EQ(r.listing, c.listing) << c.text;
}

TEST(CompileFormula, SizesSpansAndTemplates) {
    // Sizes add up from the template lengths. "r" is prolog 10 + r0 + epilog 7 = 29, so r0 takes
    // 12 bytes. The empty formula is error 3 + epilog 7 = 10. A failure with no runnable prefix
    // starts with "error" in place of "prolog". With leftover tokens, such as "1 2", the runnable
    // prefix is kept: 10 + 6 + 7 = 23.
    const Case cases[] = {
        {"r", 0, 1, 1, 29, {"prolog", "r0", "epilog"}},
        {"r != 0", 0, 6, 6, 46, {"prolog", "r0", "number 0", "!=", "epilog"}},
        {"", 1, 0, 0, 10, {"error", "epilog"}},
        {"  // nothing\r\n", 1, 14, 14, 10, {"error", "epilog"}},
        {"r +", 1, 3, 3, 13, {"error", "+", "epilog"}},
        {"1 2", 1, 2, 3, 23, {"prolog", "number 1", "epilog"}},
        {"(1, 2)", 1, 2, 3, -1, {"error", "epilog"}},
        {"a ? b", 1, 5, 5, -1, {"error", "epilog"}},
        {"2 + 3 * 4", 0, 9, 9, -1, {"prolog", "number 2", "number 3", "number 4", "*", "+", "epilog"}},
        {"8 - 2 - 1", 0, 9, 9, -1, {"prolog", "number 8", "number 2", "-", "number 1", "-", "epilog"}},
        // The three unusual precedences.
        {"1 < 2 << 3", 0, 10, 10, -1, {"prolog", "number 1", "number 2", "<", "number 3", "<<", "epilog"}},
        {"6 & 3 == 3", 0, 10, 10, -1, {"prolog", "number 6", "number 3", "number 3", "==", "&", "epilog"}},
        {"1 | 2 ^ 3", 0, 9, 9, -1, {"prolog", "number 1", "number 2", "|", "number 3", "^", "epilog"}},
        {"1 || 2 && 3 | 4 & 5 << 6 != 7 + 8 * 9", 0, 37, 37, -1,
         {"prolog", "number 1", "number 2", "number 3", "number 4", "number 5", "number 6", "number 7", "number 8",
          "number 9", "*", "+", "!=", "<<", "&", "|", "&&", "||", "epilog"}},
        // Conditionals nest to the right; both branches are compiled.
        {"a ? b : c ? g : 1", 0, 17, 17, -1, {"prolog", "a0", "b0", "c0", "g0", "number 1", "?", "?", "epilog"}},
        {"a ? b ? 1 : 2 : 3", 0, 17, 17, -1,
         {"prolog", "a0", "b0", "number 1", "number 2", "?", "number 3", "?", "epilog"}},
        {"r, g, b", 0, 7, 7, -1, {"prolog", "r0", ",", "g0", ",", "b0", "epilog"}},
        // Prefix operators nest and bind tighter than "*"; "+" emits nothing.
        {"--a", 0, 3, 3, -1, {"prolog", "a0", "negate", "negate", "epilog"}},
        {"!-~+a", 0, 5, 5, -1, {"prolog", "a0", "~", "negate", "!", "epilog"}},
        {"-2 * 3", 0, 6, 6, -1, {"prolog", "number 2", "negate", "number 3", "*", "epilog"}},
        // Literals.
        {"0x1F + 017", 0, 10, 10, -1, {"prolog", "number 31", "number 15", "+", "epilog"}},
        {"4294967295", 0, 10, 10, -1, {"prolog", "number -1", "epilog"}},
        {"08", 1, 0, 2, -1, {"error", "epilog"}},
        // An error in a left operand: its operator is never reached.
        {"1e5 + r", 1, 0, 3, -1, {"error", "epilog"}},
        // Synonyms emit one body.
        {"X + xmax + total + T + C + dmax", 0, 31, 31, -1,
         {"prolog", "xmax", "xmax", "+", "tmax", "+", "tmax", "+", "R", "+", "D", "+", "epilog"}},
        // Names.
        {"foo + 1", 1, 0, 3, -1, {"error", "epilog"}},
        {"2 * Foo", 1, 4, 7, -1, {"error", "*", "epilog"}},
        {"x2", 1, 0, 2, -1, {"error", "epilog"}},
        // Missing operands and tokens.
        {"r * )", 1, 4, 5, -1, {"error", "*", "epilog"}},
        {"(r + g", 1, 6, 6, -1, {"error", "epilog"}},
        // The missing ")" raises again and restarts the buffer after the "+".
        {"(r + )", 1, 5, 6, -1, {"error", "epilog"}},
        {"r; g", 1, 1, 2, -1, {"prolog", "r0", "epilog"}},
        // Leftover tokens: a runnable prefix, but the compile fails there.
        {"r g", 1, 2, 3, -1, {"prolog", "r0", "epilog"}},
        {"1)", 1, 1, 2, -1, {"prolog", "number 1", "epilog"}},
        {"r = 1", 1, 2, 3, -1, {"prolog", "r0", "epilog"}},
        {"r(1)", 1, 1, 2, -1, {"prolog", "r0", "epilog"}},
        {"a_b", 1, 1, 2, -1, {"prolog", "a0", "epilog"}},
    };
    // Each case is checked on its own; a mismatch is reported with the formula text.
    for (const Case& c : cases) ExpectCompiles(c);
}

TEST(CompileFormula, InternalTemplatesAreNotNames) {
    // Each internal name after "1 + " is rejected as an unknown name. The span runs from offset 4
    // to the end of the text, and "+" is still emitted before the error.
    for (const char* name : {"prolog", "epilog", "number", "negate", "error"}) {
        const std::string text = std::string("1 + ") + name;
        ExpectCompiles({text, 1, 4, static_cast<int32_t>(text.size()), -1, {"error", "+", "epilog"}});
    }
    // debug is a value a formula may use.
    ExpectCompiles({"debug", 0, 5, 5, 21, {"prolog", "debug", "epilog"}});
}

TEST(CompileFormula, FunctionCalls) {
    // Arguments are emitted left to right, then the function's template; sqrt emits "sqr" and src0
    // emits "src".
    const Case cases[] = {
        {"min(r, 1)", 0, 9, 9, -1, {"prolog", "r0", "number 1", "min", "epilog"}},
        {"max(min(1, 2), abs(-3))", 0, 23, 23, -1,
         {"prolog", "number 1", "number 2", "min", "number 3", "negate", "abs", "max", "epilog"}},
        {"rnd(0, 9) + sin(256)", 0, 20, 20, -1,
         {"prolog", "number 0", "number 9", "rnd", "number 256", "sin", "+", "epilog"}},
        // Each argument is a conditional.
        {"min(1 ? 2 : 3, 4)", 0, 17, 17, -1,
         {"prolog", "number 1", "number 2", "number 3", "?", "number 4", "min", "epilog"}},
        {"cnv0(1,2,3,4,5,6,7,8,9,10)", 0, 26, 26, -1,
         {"prolog", "number 1", "number 2", "number 3", "number 4", "number 5", "number 6", "number 7",
          "number 8", "number 9", "number 10", "cnv0", "epilog"}},
        {"sqrt(9) + src0(x, y, p) + rad(0, 0, 2)", 0, 38, 38, -1,
         {"prolog", "number 9", "sqr", "x", "y", "p", "src", "+", "number 0", "number 0", "number 2", "rad",
          "+", "epilog"}},
        // Exactly its arity: too few fails at ")", too many at ",".
        {"min(1)", 1, 5, 6, -1, {"error", "epilog"}},
        {"abs(1, 2)", 1, 5, 6, -1, {"error", "epilog"}},
        // A comma inside the parentheses always separates arguments.
        {"max((1, 2), 3)", 1, 6, 7, -1, {"error", "epilog"}},
        // A function name needs "(": the error is at the token after it.
        {"sin + 1", 1, 4, 5, -1, {"error", "epilog"}},
        {"1 + cos", 1, 7, 7, -1, {"error", "+", "epilog"}},
        {"min(1, 2", 1, 8, 8, -1, {"error", "epilog"}},
        {"Min(1, 2)", 1, 0, 3, -1, {"error", "epilog"}},
    };
    // Same checks as the operator cases, with size left unchecked.
    for (const Case& c : cases) ExpectCompiles(c);
}

TEST(CompileFormula, CapacityKeepsTheLastByteFree) {
    std::string fits = "1";
    // 225 numbers and 224 "+": 2039 = 10 + 225·6 + 224·p + 7, so each "+" takes p = 3 bytes.
    for (int i = 0; i < 224; ++i) fits += "+1";
    CompileResult r = CompileText(fits);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 2039);

    // One more "+1" adds 6 + 3 bytes, 2048 in all, which no longer fits. The span is the end of
    // the 451-character text, and only the 3-byte error template is left.
    std::string overflows = fits + "+1";
    r = CompileText(overflows);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.start, 451);
    EXPECT_EQ(r.end, 451);
    EXPECT_EQ(r.size, 3);
    EXPECT_EQ(r.listing, Listing{"error"});

    // A formula of exactly capacity - 1 bytes fits; one byte more does not.
    r = CompileText("r", 30);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.size, 29);
    r = CompileText("r", 29);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.listing, Listing{"error"});
    // Nothing beyond the given capacity is ever written.
    for (int32_t capacity : {0, 1, 3, 4, 12, 29}) {
        r = CompileText("r + g * 2", capacity);
        EXPECT_EQ(r.result, 1);
        // Bytes at and past the capacity must still read 0xEE, so a failing compile wrote nothing
        // there.
        for (size_t i = static_cast<size_t>(capacity); i < r.code.size(); ++i) ASSERT_EQ(r.code[i], 0xEE) << capacity;
    }
}

TEST(CompileFormula, ACommaThatNoLongerFitsStopsTheCompile) {
    // prolog 10 + number 6 = 16 bytes; the comma would be byte 17 of 17.
    CompileResult r = CompileText("1, 2", 17);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.end, 2);
    EXPECT_EQ(r.listing[0], "error");
}

TEST(CompileFormula, SpansCountFromTheFormulasStart) {
    // The formula begins after 100 filler bytes. start and end are passed in as its bounds, and
    // the reported span of "foo" (4 to 7) is counted from offset 100, not from the buffer's start.
    std::string text = std::string(100, '#') + "r + foo";
    int32_t start = 100, end = static_cast<int32_t>(text.size());
    uint8_t code[2048];
    // capacity is also passed by pointer, like the span.
    int32_t capacity = sizeof code;
    EXPECT_EQ(CompileFormula(text.data(), &start, &end, code, &capacity), 1);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 7);
}

TEST(TemplateBodies, FormAPrefixCode) {
    // No body may begin with another body's bytes, so emitted code splits into bodies in only one
    // way, which the listings rely on.
    for (int a = 0; a < kTemplateBodyCount; ++a) {
        BodyBytes first = BodyOf(static_cast<TemplateBody>(a));
        ASSERT_GT(first.length, 0);
        for (int b = 0; b < kTemplateBodyCount; ++b) {
            if (a == b) continue;
            BodyBytes second = BodyOf(static_cast<TemplateBody>(b));
            bool prefix = first.length <= second.length &&
                          std::equal(first.bytes, first.bytes + first.length, second.bytes);
            EXPECT_FALSE(prefix) << BodyName(static_cast<TemplateBody>(a)) << " begins "
                                 << BodyName(static_cast<TemplateBody>(b));
        }
    }
}

TEST(TemplateBodies, FramePiecesAreByteExact) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"prolog", {0x53, 0x56, 0x57, 0x55, 0x8B, 0xEC, 0x8B, 0x74, 0x24, 0x14}},
        {"epilog", {0x8B, 0xE5, 0x5D, 0x5F, 0x5E, 0x5B, 0xC3}},
        {"number", {0x50, 0xB8}},
        {"error", {0x33, 0xC0, 0xC3}},
        {"debug", {0x50, 0xCC, 0x33, 0xC0}},
    };
    // Each named entry must carry exactly these bytes, and its stored length must match its
    // body's.
    for (const auto& c : cases) {
        const CodeTemplate* entry = FindTemplate(c.name);
        ASSERT_NE(entry, nullptr) << c.name;
        BodyBytes body = BodyOf(entry->body);
        EXPECT_EQ(std::vector<uint8_t>(body.bytes, body.bytes + body.length), c.bytes) << c.name;
        EXPECT_EQ(entry->length, body.length) << c.name;
    }
}

TEST(TemplateTable, NamesArityAndLookup) {
    int names = 0;
    // The table ends at the first entry with an empty name. Each name must look up to its own
    // entry, so no name appears twice.
    for (const CodeTemplate* entry = TemplateTable(); entry->name[0]; ++entry) {
        ++names;
        EXPECT_EQ(FindTemplate(entry->name), entry) << "names are unique: " << entry->name;
    }
    EXPECT_EQ(names, 113);
    const struct {
        const char* name;
        int arity;
    } arities[] = {{"x", 0}, {"min", 2}, {"abs", 1}, {"add", 3}, {"scl", 5}, {"mix", 4}, {"cnv", 10}, {"cnv1", 10},
                   {"rnd", 2}, {"cos", 1}, {"Min", -1}, {"prolog", -1}, {"", -1}, {"sqrt", 1}};
    // FindArity gives -1 for unknown names, for differently-cased names such as "Min", for
    // internal templates and for the empty name.
    for (const auto& a : arities) EXPECT_EQ(FindArity(a.name), a.arity) << a.name;
}

}  // namespace
