/*
 * Runs formix help. With no words it prints the general help and the list of commands. With one
 * word it looks that name up in the help table and prints the command's full help. With more
 * words, or a name that is no command, it reports a usage error with exit code 2.
 */
#include "cli/help_command.h"

#include <string>

#include "cli/help_texts.h"

namespace {

int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("help").c_str());
    return 2;
}

}  // namespace

int RunHelpCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    if (argumentCount == 0) {
        std::fputs(GeneralHelp().c_str(), out);
        return 0;
    }
    // Only the second word is named in the message, however many words follow it.
    if (argumentCount > 1)
        return Usage(err, "help takes one command name; '" + std::string(arguments[1]) + "' is one too many");
    std::string name = arguments[0];
    // formix help --help asks for this command's own help.
    if (name == "--help" || name == "-h") name = "help";
    const CommandHelp* help = FindCommandHelp(name);
    if (!help) return Usage(err, "help: no command '" + name + "'; the commands are " + CommandNames());
    std::fputs(FullHelp(*help).c_str(), out);
    return 0;
}
