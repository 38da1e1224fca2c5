// formix render: runs a filter over an image (PNG, JPEG, WebP, TIFF, BMP;
// a still may stand for many frames), a numbered image sequence, raw BGRA
// frames or a video, and writes the result as any of them.
#pragma once

#include <cstdio>

// `arguments` are the words after "render". Raw frames named "-" are read
// from in and written to out; messages and the progress line go to err.
// A finished render ends with a summary line on err unless quiet.
// Returns 0 when the output was written, 1 when rendering failed (and no
// output file was made), 2 for a usage error (an unknown extension among
// them) and 130 when interrupted.
int RunRenderCommand(int argumentCount, char** arguments, std::FILE* in, std::FILE* out, std::FILE* err);
