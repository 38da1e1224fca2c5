#pragma once

#include <cstdio>

// formix info [MODULE.qlm]: without a file, the settings record built into
// formix; with one, the export name, display name and settings record that
// the module file carries. `arguments` are the words after "info". Returns
// 0 when shown, 1 when the record or the file cannot be had, 2 for a usage
// error.
int RunInfoCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// formix info MODULE.qlm.
int RunModuleInfoCommand(const char* path, std::FILE* out, std::FILE* err);
