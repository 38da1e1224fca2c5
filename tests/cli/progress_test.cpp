// The progress line's text, from counts and elapsed seconds, and the
// summary line at the end of a render.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/progress.h"

namespace {

TEST(Progress, TextShowsFramesRateAndTimeLeft) {
    struct Case {
        int64_t done, count;
        double seconds;
        const char* text;
    } cases[] = {
        {0, 250, 0, "frame 0/250"},
        {12, 250, 0.5, "frame 12/250  24.0 fps"},             // too early to guess the time left
        {50, 250, 2, "frame 50/250  25.0 fps  8 s left"},
        {100, 10100, 4, "frame 100/10100  25.0 fps  6 min 40 s left"},
        {25, 100000, 1, "frame 25/100000  25.0 fps  1 h 06 min left"},
        {250, 250, 10, "frame 250/250  25.0 fps"},            // done: nothing left to show
        {120, -1, 4, "frame 120  30.0 fps"},                  // a pipe: count unknown
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.done, c.count, c.seconds), c.text);
}

TEST(Progress, SummaryShowsFramesWallTimeAndTheFiltersRate) {
    struct Case {
        int64_t frames;
        double wallSeconds;
        int64_t pixels;
        double filterSeconds;
        const char* text;
    } cases[] = {
        // 250 PAL frames, a quarter of a second of it in the filter.
        {250, 3.2, 250LL * 720 * 576, 0.25, "250 frames in 3.20 s, filter 415 Mpix/s"},
        {1, 0.0123, 300000, 0.02, "1 frame in 0.01 s, filter 15.0 Mpix/s"},
        {12, 42.56, 1200, 0.5, "12 frames in 42.6 s, filter 0.00 Mpix/s"},
        {3, 0.5, 6, 0, "3 frames in 0.50 s, filter too fast to time"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SummaryText(c.frames, c.wallSeconds, c.pixels, c.filterSeconds), c.text);
}

TEST(Progress, QuietWhenNotATerminal) {
    std::FILE* file = std::tmpfile();
    Progress progress;
    StartProgress(&progress, file, false, 10);
    ShowProgress(&progress, 5);
    EndProgress(&progress, 10);
    EXPECT_EQ(std::ftell(file), 0);
    std::fclose(file);
}

}  // namespace
