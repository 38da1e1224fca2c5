// The "Formix" filter of async sources (video capture devices, media
// files): OBS hands it each frame in memory, in the source's own format.
// A BGRA frame is copied into the instance's source buffer (the engine's
// formulas may read any pixel of the unchanged frame), filtered into its
// destination buffer and copied back into the frame's rows: the same bytes
// as `formix render`. Other formats are converted to BGRA and back.
#include <obs-module.h>

#include <new>

#include "obs/frame_conversion.h"
#include "obs/obs_filters.h"
#include "obs/obs_settings.h"
#include "obs/running_filter.h"

namespace {

struct AsyncFilter {
    obs_source_t* source;
    RunningFilter running;
    FrameConversion conversion;
    video_format refused = VIDEO_FORMAT_NONE;   // the format last told to pass through
};

const char* AsyncName(void*) { return obs_module_text("filter.async"); }

void AsyncUpdate(void* data, obs_data_t* settings) {
    auto* filter = static_cast<AsyncFilter*>(data);
    UpdateRunningFilter(&filter->running, ReadObsFilterSettings(settings));
}

void* AsyncCreate(obs_data_t* settings, obs_source_t* source) {
    auto* filter = new (std::nothrow) AsyncFilter();
    if (!filter) return nullptr;
    filter->source = source;
    AsyncUpdate(filter, settings);
    return filter;
}

void AsyncDestroy(void* data) {
    auto* filter = static_cast<AsyncFilter*>(data);
    StopRunningFilter(&filter->running);
    FreeFrameConversion(&filter->conversion);
    delete filter;
}

obs_properties_t* AsyncProperties(void* data) {
    auto* filter = static_cast<AsyncFilter*>(data);
    return MakeObsFilterProperties(filter ? filter->source : nullptr);
}

// The frame's pixels into the source buffer as BGRA rows without padding.
bool TakeFrame(AsyncFilter* filter, const obs_source_frame* frame) {
    if (!NeedsConversion(frame->format)) {
        CopyRows(frame->data[0], frame->linesize[0], filter->running.source.data(), frame->width * 4,
                 frame->width * 4, frame->height);
        return true;
    }
    return ConvertToBgra(&filter->conversion, frame, filter->running.source.data());
}

void GiveFrame(AsyncFilter* filter, obs_source_frame* frame) {
    if (!NeedsConversion(frame->format)) {
        CopyRows(filter->running.destination.data(), frame->width * 4, frame->data[0], frame->linesize[0],
                 frame->width * 4, frame->height);
        return;
    }
    ConvertFromBgra(&filter->conversion, filter->running.destination.data(), frame);
}

// The filtered frame in place of the source's, or the frame unchanged when
// the set does not run.
obs_source_frame* AsyncFilterVideo(void* data, obs_source_frame* frame) {
    auto* filter = static_cast<AsyncFilter*>(data);
    if (!frame || frame->width == 0 || frame->height == 0 || !RunsFormulas(&filter->running)) return frame;
    ReserveFrames(&filter->running, frame->width, frame->height);
    if (!TakeFrame(filter, frame)) {
        if (frame->format != filter->refused)
            blog(LOG_WARNING, "[formix] frames in %s pass through unfiltered: the filter does not take that format",
                 get_video_format_name(frame->format));
        filter->refused = frame->format;
        return frame;
    }
    if (FilterHeldFrame(&filter->running, frame->width, frame->height)) GiveFrame(filter, frame);
    return frame;
}

}  // namespace

void RegisterAsyncFilter() {
    obs_source_info info = {};
    info.id = "formix_filter";
    info.type = OBS_SOURCE_TYPE_FILTER;
    info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    info.get_name = AsyncName;
    info.create = AsyncCreate;
    info.destroy = AsyncDestroy;
    info.update = AsyncUpdate;
    info.get_defaults = SetObsFilterDefaults;
    info.get_properties = AsyncProperties;
    info.filter_video = AsyncFilterVideo;
    obs_register_source(&info);
}
