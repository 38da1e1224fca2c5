// Tab completion of formix in bash, made at build time from the help table
// (cli/help_texts.h): the commands, each command's options as its help
// lists them, and for each option's argument and each command's operands
// what is worth offering: files of the kind the placeholder names
// (FILE.qvs, GENERATOR.qlm, OUTPUT.png, INPUT), folders (DIR), commands or
// the gallery's effect names (asked of formix presets when Tab is pressed,
// so effects of the user's own are offered too).
#pragma once

#include <string>
#include <vector>

// What a word of a command's line can be completed with.
enum class CompletionKind { kNothing, kAnyFile, kFolder, kSettingsFile, kModuleFile, kPngFile, kCommand, kPreset };

struct OptionForm {
    std::string flag;          // "--settings"
    std::string placeholder;   // "FILE.qvs"; empty for an option without argument
};

struct CommandForms {
    std::string name;
    std::vector<OptionForm> options;   // each flag once, in the order the help names them
    CompletionKind operands = CompletionKind::kNothing;
};

// The options and operands of each command, read from its help.
std::vector<CommandForms> CommandFormsFromHelp();

// The kind of word a placeholder stands for; flag is the option it follows,
// empty for an operand.
CompletionKind KindOfPlaceholder(const std::string& flag, const std::string& placeholder);

// The completion script: a bash function completing formix, and the
// complete command that binds it.
std::string BashCompletionScript();
