// formix render: runs a filter over a PNG image, raw BGRA frames or a video
// and writes the result as any of the three.
#pragma once

#include <cstdio>

// `arguments` are the words after "render". Raw frames named "-" are read
// from in and written to out; messages and the progress line go to err.
// Returns 0 when the output was written, 1 when rendering failed (and no
// output file was made), 2 for a usage error and 130 when interrupted.
int RunRenderCommand(int argumentCount, char** arguments, std::FILE* in, std::FILE* out, std::FILE* err);
