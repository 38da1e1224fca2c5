// The tool's help, asked for every way a user asks: formix help COMMAND,
// formix COMMAND --help and -h, for every command, through the built tool
// (its main chooses the command). The texts come from one table; these
// tests hold every way to the same text and the texts to what a terminal
// and the manual page need.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/help_texts.h"
#include "tests/cli/tool_process.h"
#include "tests/media/media_test_support.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Shown with success: exit 0, the text on standard output, nothing else.
void ExpectShown(const std::vector<std::string>& words, const std::string& text) {
    std::string command = "formix";
    for (const std::string& word : words) command += " " + word;
    SCOPED_TRACE(command);
    ToolRun run = RunTool(words);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, text);
    EXPECT_EQ(run.err, "");
}

TEST(Help, EveryCommandShowsItsOwnHelpEveryWayItIsAskedFor) {
    for (int i = 0; i < kCommandHelpCount; ++i) {
        const CommandHelp& help = kCommandHelp[i];
        std::string text = FullHelp(help);
        EXPECT_EQ(text.rfind(std::string("usage: formix ") + help.name, 0), 0u) << text;
        ExpectShown({"help", help.name}, text);
        ExpectShown({help.name, "--help"}, text);
        ExpectShown({help.name, "-h"}, text);
    }
}

TEST(Help, TheGeneralHelpListsEveryCommandAndEveryKindOfInput) {
    std::string text = GeneralHelp();
    for (const std::vector<std::string>& words : {std::vector<std::string>{"help"}, {"--help"}, {"-h"}})
        ExpectShown(words, text);
    std::vector<std::string> lines = Lines(text);
    for (int i = 0; i < kCommandHelpCount; ++i) {
        std::string start = std::string("  ") + kCommandHelp[i].name + " ";
        bool listed = false;
        for (const std::string& line : lines) listed = listed || line.rfind(start, 0) == 0;
        EXPECT_TRUE(listed) << kCommandHelp[i].name << " is not in the list:\n" << text;
    }
    for (const char* kind : {"PNG", "JPEG", "WebP", "TIFF", "BMP", "image sequences", "raw BGRA", "video"})
        EXPECT_NE(text.find(kind), std::string::npos) << kind;
}

// Lines that fit a terminal of 80 columns, and the manual page's.
TEST(Help, NoLineOfAnyHelpIsWiderThan79Columns) {
    std::string texts = GeneralHelp();
    for (int i = 0; i < kCommandHelpCount; ++i) texts += FullHelp(kCommandHelp[i]);
    for (const std::string& line : Lines(texts)) EXPECT_LE(line.size(), 79u) << line;
}

struct WrongAsk {
    std::vector<std::string> words;
    std::string message;   // on standard error
};

// A usage error, exit 2, and the message naming every command.
TEST(Help, ANameThatIsNoCommandIsAUsageErrorThatNamesTheCommands) {
    const WrongAsk cases[] = {
        {{"help", "paint"}, "formix: help: no command 'paint'; the commands are "},
        {{"paint"}, "formix: no command 'paint'; the commands are "},
        {{"--paint"}, "formix: no command '--paint'; the commands are "},
    };
    for (const WrongAsk& c : cases) {
        SCOPED_TRACE(c.words[0]);
        ToolRun run = RunTool(c.words);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message + CommandNames()), std::string::npos) << run.err;
    }
    ToolRun bare = RunTool({});
    EXPECT_EQ(bare.exitCode, 2);
    EXPECT_EQ(bare.err, GeneralHelp());
}

// --version names the project's release, and the checkout it was built
// from when there was one.
TEST(Help, TheVersionIsTheProjectsWithTheCheckoutsDescription) {
    for (const char* word : {"--version", "-V"}) {
        ToolRun run = RunTool({word});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, "");
        std::string release = "formix " FORMIX_PROJECT_VERSION;
        ASSERT_EQ(run.out.rfind(release, 0), 0u) << run.out;
        std::string rest = run.out.substr(release.size());
        bool bare = rest == "\n";
        bool described = rest.size() > 4 && rest.compare(0, 2, " (") == 0 && rest.compare(rest.size() - 2, 2, ")\n") == 0;
        EXPECT_TRUE(bare || described) << run.out;
    }
}

class HelpWordsAfterDashDash : public ScratchFolderTest {};

// After --, --help and -h are what the command takes there: a formula, a
// file's name.
TEST_F(HelpWordsAfterDashDash, AreNoLongerAskingForHelp) {
    const struct {
        std::vector<std::string> words;
        int exitCode;
        std::string out;   // the start of standard output
        std::string err;   // part of standard error
    } cases[] = {
        {{"compile", "--", "--help"}, 1, "result=1 span=2,6 ", "formula:1:3: error: unknown name 'help'"},
        {{"compile", "--", "-h"}, 1, "result=1 span=1,2 ", "formula:1:2: error: unknown name 'h'"},
        {{"info", "--", "--help"}, 1, "", "formix info: cannot open --help: No such file or directory"},
        {{"settings", "--", "--help"}, 1, "", "formix settings: cannot open --help: No such file or directory"},
        {{"render", "--", "-h.png", "out.png"}, 1, "", "formix: cannot open -h.png: No such file or directory"},
        {{"demo", "--", "-h.png"}, 0, "wrote ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " -- " + c.words[2]);
        ToolRun run = RunTool(c.words, ToolLaunch{Path(""), false});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
    EXPECT_TRUE(Exists(Path("-h.png")));
}

}  // namespace
