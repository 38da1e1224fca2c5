// formix studio: the studio's server for the page in a browser, until
// Ctrl-C. It prints the page's address, with its token, and opens nothing.
#pragma once

#include <cstdio>

int RunStudioCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
