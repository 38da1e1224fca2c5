/*
 * Runs the tool's command functions in the test's own process, on temporary files in place of the
 * real standard streams. Each run copies the words into a null-terminated argument array, picks
 * the command function by name, closes the input stream afterwards and reads back whatever was
 * written to out and err. Input comes either from a regular temporary file or from a pipe that
 * already holds all of its bytes, and a finished render's summary line is matched by a regular
 * expression.
 */
#include "tests/cli/cli_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

#include <unistd.h>

#include "cli/bench_command.h"
#include "cli/check_command.h"
#include "cli/compile_listing.h"
#include "cli/demo_command.h"
#include "cli/help_command.h"
#include "cli/info_command.h"
#include "cli/make_command.h"
#include "cli/presets_command.h"
#include "cli/render_command.h"
#include "cli/settings_command.h"

namespace {

// The pointers point into the strings of *words, so words must outlive the result and must not be
// resized; the trailing nullptr is not counted as an argument.
std::vector<char*> Arguments(std::vector<std::string>* words) {
    std::vector<char*> arguments;
    for (std::string& word : *words) arguments.push_back(&word[0]);
    arguments.push_back(nullptr);
    return arguments;
}

// Flushing before the rewind makes buffered writes reach the file before it is read. The stream is
// closed here, so the caller must not use it afterwards.
std::string Contents(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    char buffer[4096];
    for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) text.append(buffer, count);
    std::fclose(stream);
    return text;
}

// The rewind leaves the read position at the first byte, so the command reads the input from its
// start.
std::FILE* StreamHolding(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// Pipes hold 64 KiB on Linux: enough for the small inputs of these tests
// to be written whole before the command reads.
std::FILE* PipeHolding(const std::string& bytes) {
    int ends[2];
    // Closing the write end is what lets the command see end of input once it has read every byte.
    if (pipe(ends) != 0) return nullptr;
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

// The command function the tool's main calls for the command's name.
int RunNamedCommand(const std::string& command, int count, char** arguments, std::FILE* in, std::FILE* out,
                    std::FILE* err) {
    // Only render is handed the input stream; the other commands get out and err only.
    if (command == "render") return RunRenderCommand(count, arguments, in, out, err);
    if (command == "check") return RunCheckCommand(count, arguments, out, err);
    if (command == "demo") return RunDemoCommand(count, arguments, out, err);
    if (command == "bench") return RunBenchCommand(count, arguments, out, err);
    if (command == "settings") return RunSettingsCommand(count, arguments, out, err);
    if (command == "make") return RunMakeCommand(count, arguments, out, err);
    if (command == "compile") return RunCompileCommand(count, arguments, out, err);
    if (command == "info") return RunInfoCommand(count, arguments, out, err);
    if (command == "help") return RunHelpCommand(count, arguments, out, err);
    if (command == "presets") return RunPresetsCommand(count, arguments, out, err);
    // An unknown name, including the empty name that RunFormix passes for no words, fails the test
    // and returns -1, a code no command returns.
    ADD_FAILURE() << "no command function for '" << command << "' with " << count << " arguments";
    return -1;
}

// The words are taken by value so that Arguments can point into this copy for the whole run.
CommandRun Run(const std::string& command, std::vector<std::string> words, std::FILE* in) {
    std::vector<char*> arguments = Arguments(&words);
    int count = static_cast<int>(words.size());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CommandRun run;
    run.exitCode = RunNamedCommand(command, count, arguments.data(), in, out, err);
    // The input stream is closed here, so each caller hands over a fresh stream and gives up
    // ownership of it.
    std::fclose(in);
    run.out = Contents(out);
    run.err = Contents(err);
    return run;
}

}  // namespace

CommandRun RunRender(const std::vector<std::string>& words, const std::string& input) {
    return Run("render", words, StreamHolding(input));
}

CommandRun RunRenderFromPipe(const std::vector<std::string>& words, const std::string& input) {
    return Run("render", words, PipeHolding(input));
}

CommandRun RunCheck(const std::vector<std::string>& words) { return Run("check", words, StreamHolding("")); }

CommandRun RunDemo(const std::vector<std::string>& words) { return Run("demo", words, StreamHolding("")); }

CommandRun RunBench(const std::vector<std::string>& words) { return Run("bench", words, StreamHolding("")); }

CommandRun RunFormix(const std::vector<std::string>& words, const std::string& input) {
    // The first word names the command and is dropped from the arguments; empty words give an
    // empty name and no arguments.
    std::vector<std::string> arguments(words.begin() + (words.empty() ? 0 : 1), words.end());
    return Run(words.empty() ? "" : words[0], arguments, StreamHolding(input));
}

bool IsRenderSummary(const std::string& err, int64_t frames) {
    std::string count = std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    // regex_match requires err to be this single line and nothing else. For example, with 3 frames
    // it matches "formix: 3 frames in 0.02 s, filter 41.5 Mpix/s" or "formix: 3 frames in 0.02 s,
    // filter too fast to time", each followed by a newline.
    std::regex line("formix: " + count + R"( in [0-9]+\.[0-9]+ s, filter ([0-9]+(\.[0-9]+)? Mpix/s|too fast to time)\n)");
    return std::regex_match(err, line);
}
