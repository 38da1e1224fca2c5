/*
 * Renders the built-in filter over a generated test frame and writes the result as a PNG. The
 * arguments name at most one output. The settings record is loaded from the module resource and
 * its used formulas are checked. A FrameFilter is then started, run once over the test frame and
 * stopped, and WritePng writes the frame it produced.
 */
#include "cli/demo_command.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <strings.h>

#include "cli/check_command.h"
#include "cli/help_texts.h"
#include "engine/frame_filter.h"
#include "media/image_png.h"
#include "media/test_frame.h"
#include "entry/module_resources.h"

// The default also passes the .png test in ParseDemoArguments.
const char kDemoOutput[] = "formix-demo.png";

namespace {

bool EndsWithPng(const std::string& path) {
    // The comparison ignores case, so ".PNG" is accepted; names shorter than four characters never
    // are.
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// The settings record built into formix, as the module's first call loads it.
bool LoadBuiltInSettings(FilterSettings* settings) {
    // Zeroed first, so any bytes the load does not write read as zero.
    std::memset(settings, 0, sizeof *settings);
    return LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), settings,
                              sizeof *settings);
}

// The title for a message: printable ASCII only, since the record may hold
// any bytes.
std::string ShownTitle(const FilterSettings& settings) {
    std::string title;
    // Stops at the first zero byte or at the field's end, so a title with no terminator still
    // ends.
    for (size_t i = 0; i < sizeof settings.title && settings.title[i]; ++i) {
        unsigned char c = settings.title[i];
        // Any byte outside 32..126 is shown as '?'.
        title += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    return title;
}

// Where the file went, as a full path when it can be had.
std::string FullPath(const std::string& path) {
    char full[PATH_MAX];
    // When realpath fails, the name as given is shown.
    return realpath(path.c_str(), full) ? std::string(full) : path;
}

bool FilterTestFrame(const FilterSettings& settings, Frame* result, std::string* error) {
    Frame testFrame;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &testFrame);
    // The result is sized to the test frame before the filter writes into its bgra buffer.
    ResizeFrame(result, testFrame.width, testFrame.height);
    FrameFilter filter;
    StartFrameFilter(&filter, settings);
    bool filtered = FilterFrame(&filter, testFrame.bgra.data(), testFrame.width, testFrame.height, 0, 0,
                                result->bgra.data(), error);
    // Stopped whether or not FilterFrame succeeded.
    StopFrameFilter(&filter);
    return filtered;
}

int Failure(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n", message.c_str());
    return 1;
}

int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("demo").c_str());
    return 2;
}

enum class DemoRequest { Write, Help, Bad };

// The output's name, the default when none is given; after -- a name may
// start with '-'.
DemoRequest ParseDemoArguments(int argc, char** argv, std::string* output, std::string* error) {
    std::vector<std::string> names;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // A lone "-", any word not starting with '-', and every word after "--" are names.
        if (optionsEnded || word.size() < 2 || word[0] != '-') {
            names.push_back(word);
        } else if (word == "--") {
            optionsEnded = true;
        } else if (word == "--help" || word == "-h") {
            // Whichever comes first among --help and an unknown option decides the outcome.
            return DemoRequest::Help;
        } else {
            *error = "demo: unknown option '" + word + "'";
            return DemoRequest::Bad;
        }
    }
    *output = names.empty() ? kDemoOutput : names[0];
    // Zero names or one name, ending in .png, is valid. For example, "a.png b.png" and "out.jpg"
    // are both Bad.
    if (names.size() <= 1 && EndsWithPng(*output)) return DemoRequest::Write;
    *error = "demo writes one PNG file";
    return DemoRequest::Bad;
}

}  // namespace

int RunDemoCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    std::string output;
    std::string error;
    DemoRequest request = ParseDemoArguments(argumentCount, arguments, &output, &error);
    if (request == DemoRequest::Help) {
        std::fputs(FullHelp(*FindCommandHelp("demo")).c_str(), out);
        return 0;
    }
    if (request == DemoRequest::Bad) return Usage(err, error);
    FilterSettings settings;
    if (!LoadBuiltInSettings(&settings)) return Failure(err, "the built-in settings record is missing");
    FormulaCheck check;
    CheckFormulas(settings, &check);
    // Only failures in used formulas stop the demo; unused ones are ignored.
    if (check.usedFailures > 0) {
        std::fputs("formix: the built-in filter's formulas do not compile:\n", err);
        std::fputs(check.report.c_str(), err);
        return 1;
    }
    Frame result;
    // The filter step and WritePng each leave their message in error; if the filter fails, no file
    // is written.
    if (!FilterTestFrame(settings, &result, &error) || !WritePng(output, result, &error)) return Failure(err, error);
    std::fprintf(out, "wrote %s: the built-in filter \"%s\" over a %dx%d test frame of colour bars and ramps\n",
                 FullPath(output).c_str(), ShownTitle(settings).c_str(), result.width, result.height);
    return 0;
}
