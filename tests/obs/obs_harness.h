// Real libobs, headless: started on the X display the test runs on (EGL,
// Mesa's software OpenGL), with only the Formix module opened, the video
// thread running, and sources of the test's own that feed frames to the
// filters and capture what comes out of them.
#pragma once

#include <obs.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A frame of BGRA pixels, rows without padding.
struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bgra;
};

// Starts libobs with video of width x height (BGRA output), opens the
// module from moduleDir and registers the test's sources. False with a
// message on standard error when a step fails.
bool StartObs(const std::string& moduleDir, uint32_t width, uint32_t height);

// Ends libobs; the count of its allocations still held (0 when nothing
// leaked).
long StopObs();

// The test's async source, which shows the frames pushed to it, with a
// capture filter to add after the filters under test.
struct AsyncFeed {
    obs_source_t* source = nullptr;
    obs_source_t* capture = nullptr;
    obs_source_t* narrower = nullptr;
};

// The source, shown on output channel 0, with `filters` in order and the
// capture last. With narrowerBy, a filter before them makes each frame that
// many pixels narrower, its rows as long as before: the filters get rows
// with padding after their pixels, as sources with aligned rows give them.
AsyncFeed MakeAsyncFeed(const std::vector<obs_source_t*>& filters, uint32_t narrowerBy = 0);
void EndAsyncFeed(AsyncFeed* feed);

// Pushes a BGRA picture converted to format (rows padded with junk bytes),
// waits until the capture filter has it and returns what the capture saw,
// converted back to BGRA. False after 10 s without it.
bool PushAndCapture(AsyncFeed* feed, const Picture& picture, video_format format, Picture* captured);

// The picture as a source in format delivers it: converted into the format
// and back to BGRA, with the conversion PushAndCapture uses both ways.
Picture AsDelivered(const Picture& picture, video_format format);

// The test's sync source, drawing a picture (alpha 255) on the GPU, shown
// on output channel 0 (and on channel 1 too with twice: drawn two times a
// frame) with the filter on it; the output frames it makes are collected.
// count frames, false after 20 s without them.
bool CaptureSyncOutput(const Picture& picture, obs_source_t* filter, int count, bool twice,
                       std::vector<Picture>* frames);

// The test's sync source drawing picture, not shown anywhere.
obs_source_t* MakePictureSource(const Picture& picture);

// Makes a filter of id with settings; null when libobs does not know it.
obs_source_t* MakeFilter(const char* id, obs_data_t* settings);

// obs_source_update, then waits until libobs has passed the settings to
// the filter (its "update" signal); false after 5 s without it.
bool UpdateAndWait(obs_source_t* filter, obs_data_t* settings);

// The "fault" line the filter's properties show.
std::string FaultLine(obs_source_t* filter);
