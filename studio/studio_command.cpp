/*
 * Runs the studio from the command line: it parses the arguments into StudioOptions, opens a
 * StudioSession from the input, an optional settings file and a generator module, then serves it
 * until SIGINT or SIGTERM arrives. The session is filled before the server starts and ended only
 * after the server has stopped, because the server's handlers work on that same session. The two
 * signals are blocked before any server thread exists, so only this thread's sigwait takes them.
 */
#include "studio/studio_command.h"

#include <signal.h>

#include <cstdlib>
#include <string>

#include "cli/help_texts.h"
#include "cli/installed_generator.h"
#include "media/output_file.h"
#include "dialog/settings_file.h"
#include "engine/formula_check.h"
#include "generator/module_patcher.h"
#include "studio/studio_server.h"

namespace {

// Empty strings mean the option was not given; port 0 asks the server for any free port.
struct StudioOptions {
    std::string input, settings, module;
    int port = 0;
};

// Every argument error prints its message and the usage reminder and ends with exit code 2.
int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("studio").c_str());
    return 2;
}

// 0 when the arguments are good, else the exit code (a message given).
int ParseStudioOptions(int argc, char** argv, StudioOptions* options, std::FILE* out, std::FILE* err) {
    bool inputGiven = false;
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        // -1 marks a help request: RunStudioCommand turns it into exit code 0 without opening
        // anything.
        if (word == "--help" || word == "-h") {
            std::fputs(FullHelp(*FindCommandHelp("studio")).c_str(), out);
            return -1;
        }
        // The next word is always taken as the value, even one starting with '-', so "--settings
        // --port" sets the settings path to "--port".
        bool takesValue = word == "--settings" || word == "--module" || word == "--port";
        if (takesValue) {
            if (i + 1 >= argc) return Usage(err, word + " needs a value");
            std::string value = argv[++i];
            if (value.empty()) return Usage(err, word + " needs a value");
            if (word == "--settings") options->settings = value;
            if (word == "--module") options->module = value;
            if (word == "--port") {
                char* end = nullptr;
                long port = std::strtol(value.c_str(), &end, 10);
                // strtol leaves end on the first unparsed character: "8080" is accepted, while
                // "80x" (end on 'x') and "0" (below 1) are refused.
                if (*end || port < 1 || port > 65535) return Usage(err, "--port takes 1 to 65535: '" + value + "'");
                options->port = static_cast<int>(port);
            }
            continue;
        }
        // A lone "-" is one character long, so it counts as the INPUT and not as an option.
        if (word.size() > 1 && word[0] == '-') return Usage(err, "studio: unknown option '" + word + "'");
        if (inputGiven) return Usage(err, "studio takes one INPUT; '" + word + "' is one too many");
        if (word.empty()) return Usage(err, "studio: an empty INPUT");
        options->input = word;
        inputGiven = true;
    }
    return 0;
}

// Fills the session step by step and stops at the first failure, with the reason in error.
bool OpenSession(const StudioOptions& options, StudioSession* session, std::string* error) {
    if (!LoadStudioInput(options.input, &session->input, error)) return false;
    StartFilterSettings(&session->startSettings);
    if (!options.settings.empty() && !ReadSettingsFile(options.settings.c_str(), &session->startSettings, error))
        return false;
    // Without --module, the generator installed with formix, if there is one.
    std::string module = options.module.empty() ? InstalledGeneratorModule() : options.module;
    // Without any module the session has no generator bytes, and the module route later answers
    // 409.
    if (module.empty()) return true;
    session->generatorPath = module;
    if (!ReadFileBytes(module, kLargestModuleBytes, "module", &session->generator, error)) return false;
    ModuleContents contents;
    // A module that parses but has no settings is also refused; any reason the reader gave follows
    // "not a generator module".
    if (!ReadModuleContents(session->generator, &contents, error) || !contents.hasSettings) {
        *error = module + ": not a generator module" + (error->empty() ? "" : ": " + *error);
        return false;
    }
    return true;
}

}  // namespace

int RunStudioCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    StudioOptions options;
    int parsed = ParseStudioOptions(argumentCount, arguments, &options, out, err);
    // The help request (negative) exits 0 and an argument error exits with its code.
    if (parsed != 0) return parsed < 0 ? 0 : parsed;
    StudioSession session;
    std::string error;
    if (!OpenSession(options, &session, &error)) {
        std::fprintf(err, "formix: %s\n", error.c_str());
        return 1;
    }
    // Ctrl-C and termination requests are waited for here, on this thread
    // alone: the server's threads, started after, inherit the blocked set.
    sigset_t stopping;
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
    // The token goes into the printed address, so only someone who sees this output can use the
    // API.
    std::string token = NewStudioToken();
    StudioServer* server = StartStudioServer(&session, token, options.port, &error);
    if (!server) {
        std::fprintf(err, "formix: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(out, "formix studio: http://127.0.0.1:%d/?token=%s\n", StudioServerPort(server), token.c_str());
    std::fprintf(out, "(open it in a browser on this machine; Ctrl-C ends the studio)\n");
    // A cut input still opens; only its first frames are kept, and this line warns about it.
    if (session.input.cut)
        std::fprintf(err, "formix studio: %s: the studio keeps the first %zu frames of it\n", options.input.c_str(),
                     session.input.frames.size());
    std::fflush(out);
    int signal = 0;
    // Blocks until Ctrl-C or a termination request, with signal set to the one that came.
    sigwait(&stopping, &signal);
    // The server stops first and waits for its handlers, so none can still be using the session
    // when it ends.
    StopStudioServer(server);
    EndStudioSession(&session);
    pthread_sigmask(SIG_UNBLOCK, &stopping, nullptr);
    std::fprintf(err, "formix studio: ended\n");
    return 0;
}
