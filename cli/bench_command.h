// formix bench: how many megapixels a second a few typical filters render
// on 720x576 frames, on each backend this build has, on one thread and on
// all of them, and the fixed cost of a frame apart from its pixels.
#pragma once

#include <cstdio>

// `arguments` are the words after "bench": --json, --workload NAME and
// --runs N. Prints a table, or with --json one JSON object and nothing else,
// on out; progress on err when it is a terminal. Returns 0 when measured,
// 1 when a workload's filter does not start, 2 for a usage error.
int RunBenchCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err);
