// formix help: the list of commands, or one command's help.
#pragma once

#include <cstdio>

// `arguments` are the words after "help": none for the list of commands,
// or a command's name for its help (the text formix COMMAND --help
// prints). Returns 0 when shown, 2 for a name that is no command or more
// than one name.
int RunHelpCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
