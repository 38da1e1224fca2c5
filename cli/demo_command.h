// formix demo: the shipped filter on the built-in test frame, as a PNG.
#pragma once

#include <cstdio>

// `arguments` are the words after "demo": at most one, the PNG to write
// (default formix-demo.png in the current folder). Says on out where the
// picture went. Returns 0 when written, 1 on failure, 2 for a usage error.
int RunDemoCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);

// The file the demo writes when given none.
extern const char kDemoOutput[];
