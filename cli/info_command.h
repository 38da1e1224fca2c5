#pragma once

#include <cstdio>

// formix info MODULE.qlm: the export name, display name and settings record
// that a module file carries.
int RunModuleInfoCommand(const char* path, std::FILE* out, std::FILE* err);
