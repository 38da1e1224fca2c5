// formix check: each failing formula reported with its channel, line and
// caret, unused ones marked, and the exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace {

// The name only labels the trace; out and err are compared whole, so any extra byte on either
// stream fails the case.
struct CheckCase {
    const char* name;
    std::vector<std::string> words;
    int exitCode;
    std::string out;
    std::string err;
};

// The cases show that failures are reported on err in channel order, not argument order: blue
// comes before alpha even though -a was given first. Output stays empty on any failure, and the
// closing count says "fails" for one and "fail" for two.
TEST(CheckCommand, ReportsEachFailureLikeACompiler) {
    const CheckCase cases[] = {
        {"the default formulas", {}, 0, "all four formulas compile\n", ""},
        {"four good formulas", {"-b", "x", "-g", "y", "-r", "255-r", "-a", "a"}, 0, "all four formulas compile\n", ""},
        {"single-formula mode", {"--single", "x^y"}, 0,
         "all four formulas compile (single-formula mode: alpha writes every byte)\n", ""},
        {"one failure", {"-r", "r + foo"}, 1, "",
         "red formula:1:5: error: unknown name 'foo'\n"
         "  r + foo\n"
         "      ^~~\n"
         "formix: 1 of the 4 formulas fails to compile\n"},
        {"failures in channel order, on their own line", {"-a", "a +", "-b", "1 +\n2 3"}, 1, "",
         "blue formula:2:3: error: unexpected '3'\n"
         "  2 3\n"
         "    ^\n"
         "alpha formula:1:4: error: unexpected end of formula\n"
         "  a +\n"
         "     ^\n"
         "formix: 2 of the 4 formulas fail to compile\n"},
        {"a character beyond ASCII is named", {"-r", "r + \xC3\xA9"}, 1, "",
         "red formula:1:5: error: unexpected '\xC3\xA9' (U+00E9)\n"
         "  r + \xC3\xA9\n"
         "      ^\n"
         "formix: 1 of the 4 formulas fails to compile\n"},
        {"an unused formula is still checked, and marked", {"--single", "x", "-g", "(g"}, 1, "",
         "green formula:1:3: error: unexpected end of formula (unused: in single-formula mode only the alpha "
         "formula runs)\n"
         "  (g\n"
         "    ^\n"
         "formix: 1 of the 4 formulas fails to compile\n"},
    };
    // Every case is a fresh run, so exit 0 means all four formulas compiled and 1 means at least
    // one did not.
    for (const CheckCase& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRun run = RunCheck(c.words);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

TEST(CheckCommand, UsageErrorsExitWithTwo) {
    // A stray word, a size, an option with no value and a slider setting; each must be refused as
    // a usage error, not as a failed compile.
    const std::vector<std::string> cases[] = {{"r"}, {"--size", "2x2"}, {"-r"}, {"--slider", "9=0"}};
    for (const std::vector<std::string>& words : cases) {
        // Every case has at least one word, so words[0] is always there to label the trace.
        SCOPED_TRACE(words[0]);
        CommandRun run = RunCheck(words);
        EXPECT_EQ(run.exitCode, 2);
        // rfind from position 0 checks that err begins with the prefix; the usage text may follow
        // anywhere after it.
        EXPECT_EQ(run.err.rfind("formix: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find("usage: formix check"), std::string::npos);
    }
}

// A settings path that cannot be opened exits with 1, a failure, not with 2 as a usage error
// would; find lets other text follow the message.
TEST(CheckCommand, AMissingSettingsFileFails) {
    CommandRun run = RunCheck({"--settings", "/nonexistent/filter.qvs"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("formix: cannot open /nonexistent/filter.qvs"), std::string::npos) << run.err;
}

}  // namespace
