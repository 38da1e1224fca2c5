#include "cli/demo_command.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>

#include "cli/check_command.h"
#include "engine/frame_filter.h"
#include "media/image_png.h"
#include "media/test_frame.h"
#include "entry/module_resources.h"

const char kDemoOutput[] = "formix-demo.png";

namespace {

const char kDemoUsage[] = "usage: formix demo [OUTPUT.png]\n";

bool EndsWithPng(const std::string& path) {
    return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".png") == 0;
}

// The settings record built into formix, as the module's first call loads it.
bool LoadBuiltInSettings(FilterSettings* settings) {
    std::memset(settings, 0, sizeof *settings);
    return LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), settings,
                              sizeof *settings);
}

// The title for a message: printable ASCII only, since the record may hold
// any bytes.
std::string ShownTitle(const FilterSettings& settings) {
    std::string title;
    for (size_t i = 0; i < sizeof settings.title && settings.title[i]; ++i) {
        unsigned char c = settings.title[i];
        title += c >= 32 && c < 127 ? static_cast<char>(c) : '?';
    }
    return title;
}

// Where the file went, as a full path when it can be had.
std::string FullPath(const std::string& path) {
    char full[PATH_MAX];
    return realpath(path.c_str(), full) ? std::string(full) : path;
}

bool FilterTestFrame(const FilterSettings& settings, Frame* result, std::string* error) {
    Frame testFrame;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &testFrame);
    ResizeFrame(result, testFrame.width, testFrame.height);
    FrameFilter filter;
    StartFrameFilter(&filter, settings);
    bool filtered = FilterFrame(&filter, testFrame.bgra.data(), testFrame.width, testFrame.height, 0, 0,
                                result->bgra.data(), error);
    StopFrameFilter(&filter);
    return filtered;
}

int Failure(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n", message.c_str());
    return 1;
}

}  // namespace

int RunDemoCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    if (argumentCount == 1 && (std::strcmp(arguments[0], "--help") == 0 || std::strcmp(arguments[0], "-h") == 0)) {
        std::fputs(kDemoUsage, out);
        return 0;
    }
    std::string output = argumentCount == 1 ? arguments[0] : kDemoOutput;
    if (argumentCount > 1 || !EndsWithPng(output)) {
        std::fprintf(err, "formix: demo writes one PNG file\n%s", kDemoUsage);
        return 2;
    }
    FilterSettings settings;
    if (!LoadBuiltInSettings(&settings)) return Failure(err, "the built-in settings record is missing");
    FormulaCheck check;
    CheckFormulas(settings, &check);
    if (check.usedFailures > 0) {
        std::fputs("formix: the built-in filter's formulas do not compile:\n", err);
        std::fputs(check.report.c_str(), err);
        return 1;
    }
    Frame result;
    std::string error;
    if (!FilterTestFrame(settings, &result, &error) || !WritePng(output, result, &error)) return Failure(err, error);
    std::fprintf(out, "wrote %s: the built-in filter \"%s\" over a %dx%d test frame of colour bars and ramps\n",
                 FullPath(output).c_str(), ShownTitle(settings).c_str(), result.width, result.height);
    return 0;
}
