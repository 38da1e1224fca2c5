#include "engine/frame_filter.h"

#include <cstring>

#include "entry/filter_entry.h"
#include "runtime/formula_runner.h"
#include "runtime/render_frame.h"

namespace {

// The host's first call creates the state from the module's own record and
// loads the lookup tables; the second compiles the settings. Setup reads
// no pixels, so the maps point nowhere yet. The state renders with the
// instance's own cache from the first frame on.
bool OpenInstance(FrameFilter* filter, int32_t width, int32_t height, std::string* error) {
    OpenFilterHostOnCallerFrames(&filter->host, xFilter, width, height);
    filter->open = true;
    filter->width = width;
    filter->height = height;
    if (CallFilter(&filter->host, kSelectorSetup) == kFilterNoMemory || !State(&filter->host)) {
        *error = "the filter could not start: out of memory";
        return false;
    }
    filter->cache = NewRenderCache();
    AttachRenderCache(State(&filter->host), filter->cache);
    std::memcpy(&State(&filter->host)->settings, &filter->settings, sizeof filter->settings);
    if (CallFilter(&filter->host, kSelectorSetup) != kFilterOk) {
        *error = "the filter's setup failed";
        return false;
    }
    return true;
}

}  // namespace

void StartFrameFilter(FrameFilter* filter, const FilterSettings& settings) {
    std::memcpy(&filter->settings, &settings, sizeof settings);
    filter->settings.standalone = 1;
    filter->settings.showDialog = 0;
    filter->cache = nullptr;
    filter->open = false;
    filter->width = 0;
    filter->height = 0;
}

void SetFrameFilterSliders(FrameFilter* filter, const int32_t values[kSliderCount]) {
    std::memcpy(filter->settings.sliderValue, values, sizeof filter->settings.sliderValue);
    // Each frame's preparation takes the sliders from the state's settings.
    if (filter->open && State(&filter->host))
        std::memcpy(State(&filter->host)->settings.sliderValue, values, sizeof filter->settings.sliderValue);
}

bool FilterFrame(FrameFilter* filter, const uint8_t* source, int32_t width, int32_t height, int32_t time,
                 int32_t total, uint8_t* destination, std::string* error) {
    if (filter->open && (width != filter->width || height != filter->height)) StopFrameFilter(filter);
    if (!filter->open && !OpenInstance(filter, width, height, error)) {
        StopFrameFilter(filter);
        return false;
    }
    FilterHost* host = &filter->host;
    // The const_cast is safe: the filter only reads the source map. The
    // renderer writes the destination alone, and the one call that could
    // write the source, the host's fetchFrame, paints nothing on these
    // maps (execute sets the state's time to the record's, so it is not
    // even called).
    PointPixelMap(&host->source, const_cast<uint8_t*>(source));
    PointPixelMap(&host->destination, destination);
    Record(host)->time = time;
    Record(host)->total = total;
    CallFilter(host, kSelectorExecute);
    // Nothing keeps the caller's buffers after the call.
    PointPixelMap(&host->source, nullptr);
    PointPixelMap(&host->destination, nullptr);
    return true;
}

double FrameFilterCodeMicroseconds(FrameFilter* filter) {
    const RowRoutine* routine = filter->open && State(&filter->host) ? LastRowRoutine(State(&filter->host)) : nullptr;
    return routine ? routine->makeMicroseconds : 0;
}

void StopFrameFilter(FrameFilter* filter) {
    if (filter->cache) {
        DetachRenderCache(State(&filter->host));
        FreeRenderCache(filter->cache);
        filter->cache = nullptr;
    }
    if (filter->open) CloseFilterHost(&filter->host);
    filter->open = false;
}
