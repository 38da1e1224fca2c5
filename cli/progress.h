// The progress line of a long render on a terminal: frames done, frames a
// second and, when the frame count is known, the time left. Redrawn in
// place a few times a second, never into a file or a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

struct Progress {
    std::FILE* stream;   // null: quiet
    int64_t frameCount;  // -1 when unknown
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::time_point lastShown;
    size_t shownLength;  // of the line on screen, to blank what a shorter one leaves
};

// Shows progress on stream only when it is a terminal and not quiet.
void StartProgress(Progress* progress, std::FILE* stream, bool quiet, int64_t frameCount);
void ShowProgress(Progress* progress, int64_t framesDone);
// Draws the final count and ends the line, so what is printed next starts
// on a line of its own.
void EndProgress(Progress* progress, int64_t framesDone);

// "frame 12/250  24.0 fps  10 s left"; without the count "frame 12  24.0
// fps". The time left shows from the first second on, once the rate means
// something.
std::string ProgressText(int64_t framesDone, int64_t frameCount, double seconds);

// The line that ends a render: "250 frames in 3.2 s, filter 412 Mpix/s":
// the frames, the wall time and the filter's own rate, the pixels filtered
// over the time spent in the filter alone (reading, converting and writing
// left out).
std::string SummaryText(int64_t frames, double wallSeconds, int64_t pixelsFiltered, double filterSeconds);
