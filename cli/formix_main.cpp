// formix: the Formix engine on the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "cli/bench_command.h"
#include "cli/check_command.h"
#include "cli/compile_listing.h"
#include "cli/demo_command.h"
#include "cli/info_command.h"
#include "cli/make_command.h"
#include "cli/presets_command.h"
#include "cli/render_command.h"
#include "cli/settings_command.h"
#include "cli/settings_listing.h"
#include "entry/module_resources.h"
#include "runtime/render_frame.h"
#if FORMIX_HAVE_STUDIO
#include "studio/studio_command.h"
#endif

namespace {

const char kUsage[] =
    "usage: formix COMMAND [ARGUMENTS]\n"
    "\n"
    "commands:\n"
    "  info [MODULE.qlm] show the settings record built into formix (the shipped filter),\n"
    "                    or the export name, display name and record of a module file\n"
    "  compile FORMULA   compile one formula; list the templates it emits, or where it fails\n"
    "  settings FILE     show a settings file's sliders and formulas; --write FILE writes one\n"
    "  render [OPTIONS] INPUT OUTPUT\n"
    "                    run formulas over a PNG, raw BGRA frames or a video (render --help)\n"
    "  check [OPTIONS]   compile the four formulas and show where any fails (check --help)\n"
    "  make [OPTIONS]    write a standalone filter module from the generator module (make --help)\n"
    "  presets [NAME]    the gallery of ready effects; one whole with NAME; --json for programs\n"
    "  demo [OUTPUT.png] the built-in filter on a test frame, written to formix-demo.png\n"
    "  bench [--json]    megapixels a second of typical filters on each backend (bench --help)\n"
    "  studio [INPUT]    write formulas with a live preview in a browser (studio --help)\n"
    "  help              show this text\n";

int ShowBuiltInRecord() {
    FilterSettings settings;
    std::memset(&settings, 0, sizeof settings);
    if (!LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), &settings,
                            sizeof settings)) {
        std::fprintf(stderr, "formix: the built-in settings record is missing\n");
        return 1;
    }
    PrintSettingsRecord(stdout, settings);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Frames whose pixels do not depend on each other render on every core;
    // the output is the same as on one.
    SetRenderThreads(static_cast<int>(std::thread::hardware_concurrency()));
    std::string command = argc > 1 ? argv[1] : "";
    if (command == "info" && argc == 2) return ShowBuiltInRecord();
    if (command == "info" && argc == 3) return RunModuleInfoCommand(argv[2], stdout, stderr);
    if (command == "make") return RunMakeCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "compile") return RunCompileCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "settings") return RunSettingsCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "render") return RunRenderCommand(argc - 2, argv + 2, stdin, stdout, stderr);
    if (command == "check") return RunCheckCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "demo") return RunDemoCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "presets") return RunPresetsCommand(argc - 2, argv + 2, stdout, stderr);
    if (command == "bench") return RunBenchCommand(argc - 2, argv + 2, stdout, stderr);
#if FORMIX_HAVE_STUDIO
    if (command == "studio") return RunStudioCommand(argc - 2, argv + 2, stdout, stderr);
#else
    if (command == "studio") {
        std::fputs("formix: this build of formix has no studio (it needs a 64-bit build and nlohmann-json)\n", stderr);
        return 1;
    }
#endif
    if (command == "help" || command == "--help" || command == "-h") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command.empty())
        std::fputs(kUsage, stderr);
    else
        std::fprintf(stderr, "formix: unknown command or arguments: %s\n%s", command.c_str(), kUsage);
    return 2;
}
