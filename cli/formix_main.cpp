// formix: the Formix engine on the command line.
#include <cstdio>
#include <string>
#include <thread>

#include "cli/bench_command.h"
#include "cli/check_command.h"
#include "cli/compile_listing.h"
#include "cli/demo_command.h"
#include "cli/help_command.h"
#include "cli/help_texts.h"
#include "cli/info_command.h"
#include "cli/make_command.h"
#include "cli/presets_command.h"
#include "cli/render_command.h"
#include "cli/settings_command.h"
#include "engine/version.h"
#include "runtime/render_frame.h"
#if FORMIX_HAVE_STUDIO
#include "studio/studio_command.h"
#endif

namespace {

// With the studio built in, the words go to RunStudioCommand. Without it, --help or -h still
// prints the studio's help and exits 0, and any other use exits 1.
int RunStudio(int argumentCount, char** arguments) {
#if FORMIX_HAVE_STUDIO
    return RunStudioCommand(argumentCount, arguments, stdout, stderr);
#else
    // Its help is the same in every build; using it needs the studio.
    for (int i = 0; i < argumentCount; ++i) {
        std::string word = arguments[i];
        if (word == "--help" || word == "-h") {
            std::fputs(FullHelp(*FindCommandHelp("studio")).c_str(), stdout);
            return 0;
        }
    }
    std::fputs("formix: this build of formix has no studio (it needs a 64-bit build and nlohmann-json)\n", stderr);
    return 1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // Frames whose pixels do not depend on each other render on every core;
    // the output is the same as on one.
    SetRenderThreads(static_cast<int>(std::thread::hardware_concurrency()));
    // argv[1] is the command and the words after it are its arguments. For example, "formix render
    // -r x" has argc 4, so count is 2 and words starts at "-r". With no command, count is 0, so
    // words is never read.
    std::string command = argc > 1 ? argv[1] : "";
    int count = argc > 1 ? argc - 2 : 0;
    char** words = argv + (argc > 1 ? 2 : 1);
    if (command == "info") return RunInfoCommand(count, words, stdout, stderr);
    if (command == "make") return RunMakeCommand(count, words, stdout, stderr);
    if (command == "compile") return RunCompileCommand(count, words, stdout, stderr);
    if (command == "settings") return RunSettingsCommand(count, words, stdout, stderr);
    // render is the only command that is handed stdin.
    if (command == "render") return RunRenderCommand(count, words, stdin, stdout, stderr);
    if (command == "check") return RunCheckCommand(count, words, stdout, stderr);
    if (command == "demo") return RunDemoCommand(count, words, stdout, stderr);
    if (command == "presets") return RunPresetsCommand(count, words, stdout, stderr);
    if (command == "bench") return RunBenchCommand(count, words, stdout, stderr);
    if (command == "studio") return RunStudio(count, words);
    if (command == "help") return RunHelpCommand(count, words, stdout, stderr);
    // The version and help flags are tested after the command names, in the same first-word
    // position.
    if (command == "--version" || command == "-V") {
        std::printf("formix %s\n", FormixVersionText());
        return 0;
    }
    if (command == "--help" || command == "-h") {
        std::fputs(GeneralHelp().c_str(), stdout);
        return 0;
    }
    // A bare "formix" puts the general help on stderr and exits 2, unlike --help, which uses
    // stdout and exits 0.
    if (command.empty())
        std::fputs(GeneralHelp().c_str(), stderr);
    else
        std::fprintf(stderr, "formix: no command '%s'; the commands are %s (formix help: what each does)\n",
                     command.c_str(), CommandNames().c_str());
    // An unknown command and no command both exit 2.
    return 2;
}
