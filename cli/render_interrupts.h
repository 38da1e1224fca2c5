// Ctrl-C, termination requests and hang-ups during a render. The first
// ends the render between frames, so that the output is abandoned in
// order; any later one ends the process at once, after removing every file
// of the unfinished output (media/output_file.h). Either way nothing of the
// output is left and the exit code is the same.
#pragma once

#include <signal.h>

#include <cstdio>
#include <string>

struct InterruptHandlers {
    struct sigaction interrupt;
    struct sigaction terminate;
    struct sigaction hangUp;
};

// Catches SIGINT, SIGTERM and SIGHUP for a render on this thread, the one
// that makes the output's files (another thread that takes one of the
// signals passes it on to this one). A second signal prints `message` on
// standard error (on a line of its own when a progress line is midLine)
// and ends the process with exitCode.
void CatchInterrupts(int exitCode, const std::string& message, bool midLine, InterruptHandlers* previous);

// Whether one of the signals came since CatchInterrupts.
bool Interrupted();

// The handlers from before CatchInterrupts, for a render that ended
// otherwise.
void RestoreInterrupts(const InterruptHandlers& previous);

// For a render that was interrupted and has abandoned its output: prints
// the message on err, once whatever comes, and from then on any of the
// signals ends the process at once with the exit code: it is on its way
// out.
void EndInterrupted(std::FILE* err);
