/*
 * Draws the progress line of a render and the line that sums it up. StartProgress keeps a stream
 * only when output is not quiet and the stream is a terminal. ShowProgress then redraws the line
 * in place, at most once every quarter second. EndProgress draws the final count, ends the line
 * and clears the stream, so later calls do nothing. ProgressText and SummaryText only build text
 * and can be called on their own.
 */
#include "cli/progress.h"

#include <unistd.h>

#include "media/frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// The least time between two redraws by ShowProgress; EndProgress draws regardless.
constexpr double kRedrawSeconds = 0.25;

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// "42 s", "3 min 05 s", "1 h 02 min".
std::string DurationText(int64_t seconds) {
    // 42 gives "42 s", 185 gives "3 min 05 s", and 3720 gives "1 h 02 min". Past an hour the
    // seconds are dropped.
    char text[48];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%d s", static_cast<int>(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%d h %02d min", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds / 60 % 60));
    return text;
}

// Over the line already there: a shorter text is padded with blanks so no
// characters of the longer one stay behind.
void DrawProgress(Progress* progress, int64_t framesDone, Clock::time_point now) {
    progress->lastShown = now;
    std::string text = ProgressText(framesDone, progress->frameCount, SecondsBetween(progress->start, now));
    size_t length = text.size();
    // For example, "frame 9/10  3.0 fps" drawn over a longer earlier line gets blanks up to that
    // line's length. Only the text's own length is kept as shownLength for the next comparison.
    if (length < progress->shownLength) text.append(progress->shownLength - length, ' ');
    progress->shownLength = length;
    std::fprintf(progress->stream, "\r%s", text.c_str());
    std::fflush(progress->stream);
}

}  // namespace

std::string ProgressText(int64_t framesDone, int64_t frameCount, double seconds) {
    std::string text = "frame " + std::to_string(framesDone);
    if (frameCount >= 0) text += "/" + std::to_string(frameCount);
    // With no time elapsed, only the frame count is shown, which avoids dividing by zero.
    if (seconds <= 0) return text;
    double rate = framesDone / seconds;
    char rateText[32];
    std::snprintf(rateText, sizeof rateText, "  %.1f fps", rate);
    text += rateText;
    // For 12 of 250 frames after 1 s, the rate is 12 fps. The remaining time is (238 / 12) + 0.5 =
    // 20.3, rounded down to "20 s left". Before the first second, or once every frame is done, no
    // time left is shown.
    if (frameCount > framesDone && seconds >= 1 && rate > 0)
        text += "  " + DurationText(static_cast<int64_t>((frameCount - framesDone) / rate + 0.5)) + " left";
    return text;
}

// Three significant digits or so, without a run of zeros after the point.
std::string DecimalText(double value) {
    char text[32];
    // 412.3 gives "412", 42.17 gives "42.2", and 3.2 gives "3.20".
    std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : value >= 10 ? "%.1f" : "%.2f", value);
    return text;
}

std::string SummaryText(int64_t frames, double wallSeconds, int64_t pixelsFiltered, double filterSeconds) {
    std::string text = FrameCountText(frames) + " in " + DecimalText(wallSeconds) + " s, filter ";
    if (filterSeconds <= 0) return text + "too fast to time";
    // 250 frames of 1920 by 1080 is 518,400,000 pixels. Over 1.26 s spent in the filter, that
    // gives "411 Mpix/s".
    return text + DecimalText(pixelsFiltered / filterSeconds / 1e6) + " Mpix/s";
}

void StartProgress(Progress* progress, std::FILE* stream, bool quiet, int64_t frameCount) {
    // A file or a pipe gets no progress line; a null stream makes ShowProgress and EndProgress do
    // nothing.
    progress->stream = !quiet && isatty(fileno(stream)) ? stream : nullptr;
    progress->frameCount = frameCount;
    progress->start = Clock::now();
    progress->lastShown = progress->start;
    progress->shownLength = 0;
}

void ShowProgress(Progress* progress, int64_t framesDone) {
    if (!progress->stream) return;
    Clock::time_point now = Clock::now();
    if (SecondsBetween(progress->lastShown, now) >= kRedrawSeconds) DrawProgress(progress, framesDone, now);
}

void EndProgress(Progress* progress, int64_t framesDone) {
    if (!progress->stream) return;
    DrawProgress(progress, framesDone, Clock::now());
    std::fputc('\n', progress->stream);
    progress->stream = nullptr;
}
