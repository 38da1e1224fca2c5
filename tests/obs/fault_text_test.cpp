// The fault line marks the place in the formula's own line, since OBS shows
// it in a proportional font where a caret line would point elsewhere.
#include <gtest/gtest.h>

#include "obs/fault_text.h"

namespace {

TEST(FaultText, FoldsEachCaretLineIntoTheLineAboveIt) {
    const struct {
        const char* name;
        const char* fault;
        const char* shown;
    } cases[] = {
        {"one character", "blue formula:1:4: error: unexpected '*'\n  b +* 2\n     ^",
         "blue formula:1:4: error: unexpected '*'\n  b +\u00ab*\u00bb 2"},
        {"a name", "red formula:1:5: error: unknown name 'foo'\n  r + foo\n      ^~~",
         "red formula:1:5: error: unknown name 'foo'\n  r + \u00abfoo\u00bb"},
        {"the end of the formula", "green formula:1:4: error: unexpected end of formula\n  t +\n     ^",
         "green formula:1:4: error: unexpected end of formula\n  t +\u00ab\u00bb"},
        {"after a character of two bytes", "alpha formula:1:5: error: unexpected '$'\n  \u00e9 + $\n      ^",
         "alpha formula:1:5: error: unexpected '$'\n  \u00e9 + \u00ab$\u00bb"},
        {"a character of two bytes", "blue formula:1:3: error: unexpected '\u00e9'\n  b \u00e9\n    ^",
         "blue formula:1:3: error: unexpected '\u00e9'\n  b \u00ab\u00e9\u00bb"},
        {"after a tab", "blue formula:1:3: error: unexpected '*'\n  \tb*\n  \t ^",
         "blue formula:1:3: error: unexpected '*'\n  \tb\u00ab*\u00bb"},
        {"two formulas", "the filter does not compile:\nblue formula:1:3: error: x\n  b *\n    ^\nred formula:1:1: error: y\n  ?\n  ^",
         "the filter does not compile:\nblue formula:1:3: error: x\n  b \u00ab*\u00bb\nred formula:1:1: error: y\n  \u00ab?\u00bb"},
        {"the formula ^ itself", "blue formula:1:1: error: unexpected '^'\n  ^\n  ^",
         "blue formula:1:1: error: unexpected '^'\n  \u00ab^\u00bb"},
        {"no caret", "no preset is named 'glo'", "no preset is named 'glo'"},
        {"a formula line that ends the text", "  b ^ 2", "  b ^ 2"},
    };
    // The cases also show that the caret is counted in characters, so a two-byte character is one
    // column. A tab in the formula is matched by a tab in the caret line, and every formula of a
    // multi-line fault is folded, even a formula that is only ^. A text with no caret line under
    // its formula is left as it is.
    for (const auto& c : cases) EXPECT_EQ(FaultWithMarkedPlace(c.fault), c.shown) << c.name;
}

}  // namespace
