// formix settings: the listing of a file, writing one from the options, and
// one message, the right exit code and no file for each bad request.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/settings_command.h"

namespace fs = std::filesystem;

namespace {

// Scratch folder, relative to the working directory. SetUp empties it before each test, and Names
// lists it, so any file a command leaves behind shows up in the assertions.
const char kScratch[] = "settings_command_scratch";

// What one run of the command gives: its return value and everything it wrote to each of the two
// streams.
struct Outcome {
    int exitCode;
    std::string out, err;
};

// Rewinds first, because the command's writes left the position at the end. Reads byte by byte up
// to EOF, then closes the stream, so the caller must not use it again.
std::string Drained(std::FILE* stream) {
    std::string text;
    std::rewind(stream);
    for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

// Takes the words by value so the char pointers into them stay valid for the whole call. No
// program name goes in front: argc counts only the words, and a null pointer follows them as in
// main's argv.
Outcome RunSettings(std::vector<std::string> words) {
    std::vector<char*> arguments;
    // An empty word still gives a pointer to its terminating null, so {""} reaches the command as
    // one empty argument.
    for (std::string& word : words) arguments.push_back(&word[0]);
    arguments.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    // The exit code is taken before draining, and each stream is drained and closed once.
    int exitCode = RunSettingsCommand(static_cast<int>(words.size()), arguments.data(), out, err);
    return {exitCode, Drained(out), Drained(err)};
}

std::string Path(const std::string& name) { return std::string(kScratch) + "/" + name; }

// Binary mode, so the before and after comparison in EditsAFileInPlace sees every byte, line
// endings included.
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Sorted, so the comparisons do not depend on the order the directory iterator gives.
std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(kScratch))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class SettingsCommandTest : public testing::Test {
protected:
    // Removes whatever an earlier failed run kept, so every test starts with an empty folder.
    void SetUp() override {
        fs::remove_all(kScratch);
        fs::create_directories(kScratch);
    }
    void TearDown() override {
        // On failure the folder is kept so its files can be inspected; a later SetUp clears it.
        if (!HasFailure()) fs::remove_all(kScratch);
    }
};

TEST_F(SettingsCommandTest, WritesFromTheOptionsAndShowsTheFile) {
    // Sets blue and alpha from the options; the alpha text holds CR, LF and quotes to exercise
    // escaping in the listing. Only sliders 3 and 7 are given.
    Outcome write = RunSettings({"--write", Path("a.qvs"), "-b", "b/2", "-a", "a\r\n\"q\"", "--slider", "3=200",
                         "--slider", "7=1"});
    EXPECT_EQ(write.exitCode, 0) << write.err;
    // A successful write prints nothing on either stream.
    EXPECT_EQ(write.out + write.err, "");
    // Only the target exists afterwards, so writing left no other file in the folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"a.qvs"});

    Outcome show = RunSettings({Path("a.qvs")});
    EXPECT_EQ(show.exitCode, 0) << show.err;
    EXPECT_EQ(show.err, "");
    // The listing shows all eight sliders, then blue, green, red and alpha. Values not given show
    // as 0 and as "g" and "r". Control characters appear as \x escapes and quotes as \", so the
    // alpha text "a\r\n\"q\"" shows as a\x0D\x0A\"q\".
    EXPECT_EQ(show.out,
              "slider 0:         0\n"
              "slider 1:         0\n"
              "slider 2:         0\n"
              "slider 3:       200\n"
              "slider 4:         0\n"
              "slider 5:         0\n"
              "slider 6:         0\n"
              "slider 7:         1\n"
              "formula blue:   \"b/2\"\n"
              "formula green:  \"g\"\n"
              "formula red:    \"r\"\n"
              "formula alpha:  \"a\\x0D\\x0A\\\"q\\\"\"\n");
}

// --settings starts from a file, which may be the target itself; the
// target is replaced.
TEST_F(SettingsCommandTest, EditsAFileInPlace) {
    // First write gives red and slider 0 values, which the edit must carry over from the file.
    ASSERT_EQ(RunSettings({"--write", Path("a.qvs"), "-r", "255-r", "--slider", "0=9"}).exitCode, 0);
    // Snapshot of the bytes, to show the edit really rewrote the file.
    std::string before = Contents(Path("a.qvs"));
    // The same path is both the --settings source and the --write target; the --single text
    // appears as the alpha formula in the listing.
    Outcome edit = RunSettings({"--write", Path("a.qvs"), "--settings", Path("a.qvs"), "--single", "x", "--slider", "1=8"});
    EXPECT_EQ(edit.exitCode, 0) << edit.err;
    EXPECT_NE(Contents(Path("a.qvs")), before);
    Outcome show = RunSettings({Path("a.qvs")});
    // Slider 0 comes from the old file and slider 1 from the new option, so file values and
    // options combine.
    EXPECT_NE(show.out.find("slider 0:         9\nslider 1:         8\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("formula red:    \"255-r\"\nformula alpha:  \"x\"\n"), std::string::npos) << show.out;
    // Replacing the file in place leaves no other file in the folder.
    EXPECT_EQ(Names(), std::vector<std::string>{"a.qvs"});
}

TEST_F(SettingsCommandTest, EachBadRequestGetsOneMessageAnExitCodeAndNoFile) {
    // A file whose first line the reader rejects as the settings-file header; two of the cases
    // below read it.
    std::ofstream(Path("bad header.qvs"), std::ios::binary) << "%RGB-2.0\r";
    // 1024 characters, one more than the 1023 the expected message allows.
    std::string tooLong(1024, 'r');
    struct Case {
        std::vector<std::string> words;
        int exitCode;
        std::string message;
    } cases[] = {
        {{}, 2, "which file?"},
        {{"--write"}, 2, "--write needs a file name"},
        {{"--write", ""}, 2, "--write needs a file name"},
        {{"--write", Path("o.qvs"), "--write", Path("p.qvs")}, 2, "--write is given twice"},
        {{"--write", Path("o.qvs"), Path("in.qvs")}, 2, "--write takes no second file"},
        {{"--write", Path("o.qvs"), "--frobnicate"}, 2, "unknown option '--frobnicate'"},
        {{"--write", Path("o.qvs"), "--slider", "8=1"}, 2, "slider number J from 0 to 7"},
        {{"--write", Path("o.qvs"), "--slider", "1=256"}, 2, "takes a value from 0 to 255"},
        {{"--write", Path("o.qvs"), "-b"}, 2, "-b needs a value"},
        {{"--write", Path("o.qvs"), "-g", tooLong}, 2, "-g: the formula has 1024 characters; at most 1023 fit"},
        {{"--write", Path("o.qvs"), "--single", "x", "-a", "y"}, 2, "--single and -a both"},
        {{"-b", "r"}, 2, "need --write"},
        {{Path("a.qvs"), Path("b.qvs")}, 2, "one settings file at a time"},
        {{""}, 2, "an empty file name"},
        {{"--write", Path("o.qvs"), "--settings", Path("missing.qvs")}, 1, "cannot open " + Path("missing.qvs")},
        {{"--write", Path("o.qvs"), "--settings", Path("bad header.qvs")}, 1,
         Path("bad header.qvs") + ": line 1: not the settings-file header"},
        {{"--write", Path("no such dir/o.qvs")}, 1, "cannot create " + Path("no such dir/o.qvs") + ": No such file or directory"},
        {{Path("missing.qvs")}, 1, "cannot open " + Path("missing.qvs")},
        {{Path("bad header.qvs")}, 1, Path("bad header.qvs") + ": line 1: not the settings-file header"},
    };
    for (const Case& c : cases) {
        // Label for assertion messages: the first word, or "(nothing)" for the empty request.
        std::string label = c.words.empty() ? "(nothing)" : c.words[0] + " ...";
        Outcome outcome = RunSettings(c.words);
        EXPECT_EQ(outcome.exitCode, c.exitCode) << label;
        EXPECT_EQ(outcome.out, "") << label;
        // Every message must start with the command's prefix: rfind with position 0 only matches
        // at the start.
        EXPECT_EQ(outcome.err.rfind("formix settings: ", 0), 0u) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        // Exactly one newline means exactly one line of message per bad request.
        EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
        // Only the prepared file may remain, so no failing request, including a bad option after
        // --write, created its target.
        EXPECT_EQ(Names(), std::vector<std::string>{"bad header.qvs"}) << label;
    }
}

TEST_F(SettingsCommandTest, HelpSaysThatWriteReplacesTheFile) {
    // Help is a success: exit code 0, nothing on the error stream, and the text on standard
    // output.
    Outcome help = RunSettings({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.rfind("usage: formix settings [--] FILE.qvs\n", 0), 0u) << help.out;
    // The line break inside the searched text pins down how the help text wraps at that point.
    EXPECT_NE(help.out.find("replacing the file when\nit exists"), std::string::npos);
}

}  // namespace
