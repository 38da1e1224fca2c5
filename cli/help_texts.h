// The words of the formix tool's help: what formix is, the list of
// commands and each command's own help, in one table. The commands, the
// tool's main and the manual page all take their text from here, so there
// is no second copy to drift.
#pragma once

#include <string>

struct CommandHelp {
    const char* name;        // "render"
    const char* arguments;   // "[OPTIONS] INPUT OUTPUT", as the list of commands shows them
    const char* summary;     // one line: what the command does
    const char* usage;       // the usage lines: "usage: formix render [OPTIONS] INPUT OUTPUT\n"
    const char* details;     // the rest of the command's help: what it does, options, exit codes
};

// Every command, in the order the list of commands shows them.
extern const CommandHelp kCommandHelp[];
extern const int kCommandHelpCount;

// The help of the command of that name; null when there is none.
const CommandHelp* FindCommandHelp(const std::string& name);

// What `formix COMMAND --help` prints: the usage lines, a blank line, and
// the details.
std::string FullHelp(const CommandHelp& help);

// The usage lines of the command of that name (which must be one).
const char* CommandUsage(const std::string& name);

// What follows the message of a usage error: the command's usage lines and
// "(see formix NAME --help)".
std::string UsageReminder(const std::string& name);

// What `formix help` prints: the usage of formix, what it is and what it
// reads and writes, and the list of commands.
std::string GeneralHelp();

// What formix is and what it reads and writes: the paragraph of formix
// help between the usage and the list of commands.
std::string GeneralIntroduction();

// "info, compile, ..., help": every command's name, for messages.
std::string CommandNames();
