/*
 * Starts libobs on an X11 EGL display with only the formix-obs module loaded, registers four test
 * sources, and runs filters through both the async and sync video paths. On the async path,
 * MakeAsyncFeed chains an optional narrower, the given filters and a capture filter onto a feed
 * source. PushAndCapture then turns a BGRA picture into a padded frame of the chosen format,
 * stamps it with a fresh timestamp, pushes it and waits until the capture filter has turned it
 * back into BGRA. On the sync path, CaptureSyncOutput draws a picture source through a filter and
 * collects raw BGRA output frames. StartObs must come first and StopObs last; the display, the
 * pending picture and the timestamp counter are shared globals.
 */
#include "obs_harness.h"

#include <X11/Xlib.h>
#include <media-io/video-scaler.h>
#include <obs-nix-platform.h>
#include <util/bmem.h>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

// Opened by StartObs and handed to libobs as its platform display; it stays open until StopObs
// closes it after obs_shutdown.
Display* gDisplay = nullptr;

// --- planes of a frame in any of the formats the tests push ------------------

struct Plane {
    // rowBytes counts only the pixel bytes of one row, without padding; rows is the number of rows
    // in the plane.
    uint32_t rowBytes, rows;
};

std::vector<Plane> PlanesOf(video_format format, uint32_t width, uint32_t height) {
    // Chroma sizes round up, so odd sizes keep their last column and row: for width 5, height 3 in
    // I420 the planes are 5x3, 3x2 and 3x2.
    uint32_t halfWidth = (width + 1) / 2, halfHeight = (height + 1) / 2;
    switch (format) {
        case VIDEO_FORMAT_I420: return {{width, height}, {halfWidth, halfHeight}, {halfWidth, halfHeight}};
        case VIDEO_FORMAT_I422: return {{width, height}, {halfWidth, height}, {halfWidth, height}};
        case VIDEO_FORMAT_I444: return {{width, height}, {width, height}, {width, height}};
        // NV12 interleaves U and V in one plane, so each chroma row holds two bytes per chroma
        // sample.
        case VIDEO_FORMAT_NV12: return {{width, height}, {halfWidth * 2, halfHeight}};
        // YUY2 packs two pixels into four bytes; an odd width still takes a whole pair.
        case VIDEO_FORMAT_YUY2: return {{halfWidth * 4, height}};
        case VIDEO_FORMAT_I40A:
            return {{width, height}, {halfWidth, halfHeight}, {halfWidth, halfHeight}, {width, height}};
        // BGRA lands here at four bytes per pixel, as does any other format not listed.
        default: return {{width * 4, height}};
    }
}

// Rows this many bytes longer than their pixels, filled with junk: the
// filter must keep to each row's own bytes.
constexpr uint32_t kRowPadding = 12;
// Fills the padding and anything the conversion leaves unwritten.
constexpr uint8_t kJunk = 0xEE;

// A frame's planes in memory of its own.
struct OwnedFrame {
    // frame.data points into these buffers, so the frame is only valid while this object lives;
    // growing the outer vector moves the inner vectors without moving their heap buffers.
    std::vector<std::vector<uint8_t>> planes;
    obs_source_frame frame = {};
};

// The range matches MakeFrame's full_range choice, so both directions of conversion agree on how
// the YUV frames are encoded.
video_scale_info ScaleInfo(video_format format, uint32_t width, uint32_t height) {
    video_scale_info info = {};
    info.format = format;
    info.width = width;
    info.height = height;
    info.range = format == VIDEO_FORMAT_BGRA ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    info.colorspace = VIDEO_CS_709;
    return info;
}

// Builds a scaler for one call at equal sizes, so only format and range change; returns false if
// the scaler cannot be made or the scale fails, and frees the scaler in either case once it
// exists.
bool Convert(const video_scale_info& to, const video_scale_info& from, const uint8_t* const input[],
             const uint32_t inputLinesize[], uint8_t* output[], const uint32_t outputLinesize[]) {
    video_scaler_t* scaler = nullptr;
    if (video_scaler_create(&scaler, &to, &from, VIDEO_SCALE_BICUBIC) != VIDEO_SCALER_SUCCESS) return false;
    bool done = video_scaler_scale(scaler, output, outputLinesize, input, inputLinesize);
    video_scaler_destroy(scaler);
    return done;
}

// The picture as a frame of format, limited-range BT.709 for YUV.
bool MakeFrame(const Picture& picture, video_format format, OwnedFrame* owned) {
    // Each plane's linesize is its row bytes plus kRowPadding, and its buffer starts out as kJunk,
    // so reading past a row's pixels shows up as junk.
    obs_source_frame& frame = owned->frame;
    std::vector<Plane> planes = PlanesOf(format, picture.width, picture.height);
    for (size_t i = 0; i < planes.size(); ++i) {
        frame.linesize[i] = planes[i].rowBytes + kRowPadding;
        owned->planes.emplace_back(static_cast<size_t>(frame.linesize[i]) * planes[i].rows, kJunk);
        frame.data[i] = owned->planes.back().data();
    }
    frame.width = picture.width;
    frame.height = picture.height;
    frame.format = format;
    frame.full_range = format == VIDEO_FORMAT_BGRA;
    // Fills the matrix and range limits that libobs uses to decode the frame, from the same
    // colorspace and range given to the scaler below.
    video_format_get_parameters_for_format(VIDEO_CS_709, frame.full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL,
                                           format, frame.color_matrix, frame.color_range_min,
                                           frame.color_range_max);
    const uint8_t* input[] = {picture.bgra.data()};
    const uint32_t inputLinesize[] = {picture.width * 4};
    // BGRA needs no conversion, only a row-by-row copy, because the source rows are packed while
    // the frame's rows are padded.
    if (format == VIDEO_FORMAT_BGRA) {
        for (uint32_t y = 0; y < picture.height; ++y)
            std::memcpy(frame.data[0] + static_cast<size_t>(y) * frame.linesize[0], input[0] + y * inputLinesize[0],
                        inputLinesize[0]);
        return true;
    }
    return Convert(ScaleInfo(format, picture.width, picture.height),
                   ScaleInfo(VIDEO_FORMAT_BGRA, picture.width, picture.height), input, inputLinesize, frame.data,
                   frame.linesize);
}

// A frame of the formats above as BGRA rows without padding.
bool FrameToPicture(const obs_source_frame* frame, Picture* picture) {
    // Output rows are packed at width * 4, while input rows are read at the frame's own linesize,
    // so padding is skipped. The frame's current width is used, so a narrowed frame gives a
    // narrower picture even though its rows keep their original length.
    picture->width = frame->width;
    picture->height = frame->height;
    picture->bgra.assign(static_cast<size_t>(frame->width) * frame->height * 4, 0);
    uint8_t* output[] = {picture->bgra.data()};
    const uint32_t outputLinesize[] = {frame->width * 4};
    if (frame->format == VIDEO_FORMAT_BGRA) {
        for (uint32_t y = 0; y < frame->height; ++y)
            std::memcpy(output[0] + y * outputLinesize[0], frame->data[0] + static_cast<size_t>(y) * frame->linesize[0],
                        outputLinesize[0]);
        return true;
    }
    return Convert(ScaleInfo(VIDEO_FORMAT_BGRA, frame->width, frame->height),
                   ScaleInfo(frame->format, frame->width, frame->height), frame->data, frame->linesize, output,
                   outputLinesize);
}

// --- the test's sources --------------------------------------------------------

struct FeedSource {
    // Makes no frames of its own; the harness pushes them in with obs_source_output_video.
    obs_source_t* source;
};

void* FeedCreate(obs_data_t*, obs_source_t* source) { return new FeedSource{source}; }
void FeedDestroy(void* data) { delete static_cast<FeedSource*>(data); }

// What the capture filter saw last.
struct Capture {
    std::mutex lock;
    std::condition_variable seen;
    uint64_t wanted = 0;   // the timestamp of the frame waited for
    // Set by the first matching frame and cleared by PushAndCapture before each push, so later
    // frames cannot overwrite the picture.
    bool got = false;
    // Result of FrameToPicture for that frame, returned by PushAndCapture.
    bool converted = false;
    Picture picture;
    uint32_t widenBy = 0;   // the narrower filter's pixels, given back: libobs reuses its frames
};

void* CaptureCreate(obs_data_t*, obs_source_t*) { return new Capture(); }
void CaptureDestroy(void* data) { delete static_cast<Capture*>(data); }

obs_source_frame* CaptureFrame(void* data, obs_source_frame* frame) {
    auto* capture = static_cast<Capture*>(data);
    std::lock_guard<std::mutex> hold(capture->lock);
    // Only the first frame carrying the waited-for timestamp is taken; frames from earlier pushes
    // that pass through again are ignored.
    if (frame && frame->timestamp == capture->wanted && !capture->got) {
        capture->converted = FrameToPicture(frame, &capture->picture);
        capture->got = true;
        capture->seen.notify_all();
    }
    // Runs on every frame, after the picture is taken, so the capture records the narrowed width
    // but the frame leaves with its width restored.
    if (frame) frame->width += capture->widenBy;
    return frame;
}

// Frames made narrower in place: the width less, the rows as they were.
void* NarrowerCreate(obs_data_t* settings, obs_source_t*) {
    // The "by" setting is kept in the data pointer itself, so nothing is allocated and destroy has
    // nothing to free.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(obs_data_get_int(settings, "by")));
}
void NarrowerDestroy(void*) {}

obs_source_frame* NarrowFrame(void* data, obs_source_frame* frame) {
    uint32_t by = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(data));
    // A width not larger than by is left alone, so the width never reaches zero or wraps around.
    if (frame && frame->width > by) frame->width -= by;
    return frame;
}

// The sync source: a texture made from the picture it is created with.
const Picture* gNextPicture = nullptr;

struct PictureSource {
    gs_texture_t* texture = nullptr;
    uint32_t width = 0, height = 0;
};

void* PictureCreate(obs_data_t*, obs_source_t*) {
    auto* source = new PictureSource();
    source->width = gNextPicture->width;
    source->height = gNextPicture->height;
    const uint8_t* levels[] = {gNextPicture->bgra.data()};
    obs_enter_graphics();
    // Uploads the BGRA pixels as a single mip level with no flags, inside the graphics context
    // that libobs needs for any gs call.
    source->texture = gs_texture_create(source->width, source->height, GS_BGRA, 1, levels, 0);
    obs_leave_graphics();
    return source;
}

void PictureDestroy(void* data) {
    auto* source = static_cast<PictureSource*>(data);
    obs_enter_graphics();
    gs_texture_destroy(source->texture);
    obs_leave_graphics();
    delete source;
}

uint32_t PictureWidth(void* data) { return static_cast<PictureSource*>(data)->width; }
uint32_t PictureHeight(void* data) { return static_cast<PictureSource*>(data)->height; }

// Custom draw means the effect passed in is not used; the texture is drawn at its own size with
// the default effect's "Draw" technique.
void PictureRender(void* data, gs_effect_t*) {
    auto* source = static_cast<PictureSource*>(data);
    gs_effect_t* effect = obs_get_base_effect(OBS_EFFECT_DEFAULT);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), source->texture);
    while (gs_effect_loop(effect, "Draw")) gs_draw_sprite(source->texture, 0, source->width, source->height);
}

// These ids are the ones the harness creates by name. The feed is an async video input, the
// capture and narrower filters work on async frames through filter_video, and the picture source
// is a sync custom-draw input that reports its own size.
void RegisterTestSources() {
    obs_source_info feed = {};
    feed.id = "formix_test_feed";
    feed.type = OBS_SOURCE_TYPE_INPUT;
    feed.output_flags = OBS_SOURCE_ASYNC_VIDEO;
    feed.get_name = [](void*) { return "Formix test feed"; };
    feed.create = FeedCreate;
    feed.destroy = FeedDestroy;
    obs_register_source(&feed);

    obs_source_info capture = {};
    capture.id = "formix_test_capture";
    capture.type = OBS_SOURCE_TYPE_FILTER;
    capture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    capture.get_name = [](void*) { return "Formix test capture"; };
    capture.create = CaptureCreate;
    capture.destroy = CaptureDestroy;
    capture.filter_video = CaptureFrame;
    obs_register_source(&capture);

    obs_source_info narrower = {};
    narrower.id = "formix_test_narrower";
    narrower.type = OBS_SOURCE_TYPE_FILTER;
    narrower.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_ASYNC;
    narrower.get_name = [](void*) { return "Formix test narrower"; };
    narrower.create = NarrowerCreate;
    narrower.destroy = NarrowerDestroy;
    narrower.filter_video = NarrowFrame;
    obs_register_source(&narrower);

    obs_source_info picture = {};
    picture.id = "formix_test_picture";
    picture.type = OBS_SOURCE_TYPE_INPUT;
    picture.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
    picture.get_name = [](void*) { return "Formix test picture"; };
    picture.create = PictureCreate;
    picture.destroy = PictureDestroy;
    picture.get_width = PictureWidth;
    picture.get_height = PictureHeight;
    picture.video_render = PictureRender;
    obs_register_source(&picture);
}

// Opens the Formix module alone: the system's other modules are not
// needed, and its front-end tools would need a Qt application.
void OpenFormixModule(void* param, const obs_module_info2* info) {
    // Every module found other than formix-obs is skipped without being opened.
    if (std::strcmp(info->name, "formix-obs") != 0) return;
    // param becomes true only when the module both opens and initialises; it stays false if
    // opening fails.
    obs_module_t* module = nullptr;
    if (obs_open_module(&module, info->bin_path, info->data_path) != MODULE_SUCCESS) {
        std::fprintf(stderr, "cannot open %s\n", info->bin_path);
        return;
    }
    *static_cast<bool*>(param) = obs_init_module(module);
}

// Advanced by 33333333 ns (one frame at 30 fps) on each push and never reset, so every pushed
// frame has a unique timestamp, even across feeds.
uint64_t gTimestamp = 0;

}  // namespace

// Round-trips the picture through format and back, giving what an unfiltered frame looks like at
// the capture, conversion losses included; returns an empty Picture if either step fails.
Picture AsDelivered(const Picture& picture, video_format format) {
    OwnedFrame owned;
    Picture delivered;
    if (!MakeFrame(picture, format, &owned) || !FrameToPicture(&owned.frame, &delivered)) return {};
    return delivered;
}

// The steps run in the order libobs needs: display and platform, startup, module path, module
// loading, video reset, then source registration. A failure returns false without shutting libobs
// down.
bool StartObs(const std::string& moduleDir, uint32_t width, uint32_t height) {
    gDisplay = XOpenDisplay(nullptr);
    if (!gDisplay) {
        std::fprintf(stderr, "no X display (DISPLAY=%s)\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return false;
    }
    obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
    obs_set_nix_platform_display(gDisplay);
    if (!obs_startup("en-US", nullptr, nullptr)) {
        std::fprintf(stderr, "obs_startup failed\n");
        return false;
    }
    // libobs substitutes each module's name for %module% to find its data directory.
    std::string data = moduleDir + "/%module%";
    obs_add_module_path(moduleDir.c_str(), data.c_str());
    bool opened = false;
    obs_find_modules2(OpenFormixModule, &opened);
    if (!opened) {
        std::fprintf(stderr, "formix-obs was not found or did not load from %s\n", moduleDir.c_str());
        return false;
    }
    obs_video_info video = {};
    video.graphics_module = "libobs-opengl";
    video.fps_num = 30;
    video.fps_den = 1;
    video.base_width = video.output_width = width;
    video.base_height = video.output_height = height;
    video.output_format = VIDEO_FORMAT_BGRA;
    // Base and output sizes match and output is BGRA with point scaling, so raw output frames are
    // the canvas pixels with no scaling, in the layout CollectOutput copies.
    video.gpu_conversion = true;
    video.colorspace = VIDEO_CS_SRGB;
    video.range = VIDEO_RANGE_FULL;
    video.scale_type = OBS_SCALE_POINT;
    int reset = obs_reset_video(&video);
    if (reset != OBS_VIDEO_SUCCESS) {
        std::fprintf(stderr, "obs_reset_video failed (%d)\n", reset);
        return false;
    }
    RegisterTestSources();
    return true;
}

long StopObs() {
    obs_shutdown();
    if (gDisplay) XCloseDisplay(gDisplay);
    gDisplay = nullptr;
    // Returns the bmem allocations still live after shutdown, so tests can check for leaks.
    return bnum_allocs();
}

obs_source_t* MakeFilter(const char* id, obs_data_t* settings) {
    return obs_source_create_private(id, "Formix", settings);
}

// Builds and then discards the filter's properties before reading its "fault" setting; both the
// properties and the settings reference are freed before returning.
std::string FaultLine(obs_source_t* filter) {
    obs_properties_t* properties = obs_source_properties(filter);
    obs_data_t* settings = obs_source_get_settings(filter);
    std::string line = obs_data_get_string(settings, "fault");
    obs_data_release(settings);
    obs_properties_destroy(properties);
    return line;
}

namespace {

struct UpdateSeen {
    std::mutex lock;
    std::condition_variable seen;
    bool done = false;
};

// May run on whichever thread emits the signal, so done is set under the lock before waking the
// waiter.
void OnUpdate(void* data, calldata_t*) {
    auto* update = static_cast<UpdateSeen*>(data);
    std::lock_guard<std::mutex> hold(update->lock);
    update->done = true;
    update->seen.notify_all();
}

}  // namespace

// Connects before updating so the signal cannot be missed, waits up to five seconds, and
// disconnects before the stack-held UpdateSeen goes away; returns false on timeout.
bool UpdateAndWait(obs_source_t* filter, obs_data_t* settings) {
    UpdateSeen update;
    signal_handler_t* signals = obs_source_get_signal_handler(filter);
    signal_handler_connect(signals, "update", OnUpdate, &update);
    obs_source_update(filter, settings);
    bool done;
    {
        std::unique_lock<std::mutex> hold(update.lock);
        done = update.seen.wait_for(hold, std::chrono::seconds(5), [&] { return update.done; });
    }
    signal_handler_disconnect(signals, "update", OnUpdate, &update);
    return done;
}

// Filters run in the order they are added: the narrower first, then the given filters, with the
// capture last so it sees the result of them all. Unbuffered async means frames are shown as they
// arrive rather than on their timestamps, and output channel 0 keeps the feed rendered so its
// frames are processed.
AsyncFeed MakeAsyncFeed(const std::vector<obs_source_t*>& filters, uint32_t narrowerBy) {
    AsyncFeed feed;
    feed.source = obs_source_create_private("formix_test_feed", "feed", nullptr);
    obs_source_set_async_unbuffered(feed.source, true);
    if (narrowerBy > 0) {
        obs_data_t* settings = obs_data_create();
        obs_data_set_int(settings, "by", narrowerBy);
        feed.narrower = obs_source_create_private("formix_test_narrower", "narrower", settings);
        obs_data_release(settings);
        obs_source_filter_add(feed.source, feed.narrower);
    }
    for (obs_source_t* filter : filters) obs_source_filter_add(feed.source, filter);
    feed.capture = obs_source_create_private("formix_test_capture", "capture", nullptr);
    // Lets the capture undo the narrower's change by the same amount; zero when there is no
    // narrower.
    static_cast<Capture*>(obs_obj_get_data(feed.capture))->widenBy = narrowerBy;
    obs_source_filter_add(feed.source, feed.capture);
    obs_set_output_source(0, feed.source);
    return feed;
}

// Clears the output channel before removing and releasing the capture and the narrower, then
// releases the feed source and resets the struct so narrower reads as null.
void EndAsyncFeed(AsyncFeed* feed) {
    obs_set_output_source(0, nullptr);
    obs_source_filter_remove(feed->source, feed->capture);
    obs_source_release(feed->capture);
    if (feed->narrower) {
        obs_source_filter_remove(feed->source, feed->narrower);
        obs_source_release(feed->narrower);
    }
    obs_source_release(feed->source);
    *feed = {};
}

// Resets wanted and got under the lock before pushing, so even a frame processed at once is
// matched. Returns false if no matching frame arrives within ten seconds, otherwise whether its
// conversion back to BGRA succeeded.
bool PushAndCapture(AsyncFeed* feed, const Picture& picture, video_format format, Picture* captured) {
    OwnedFrame owned;
    if (!MakeFrame(picture, format, &owned)) {
        std::fprintf(stderr, "the test cannot convert BGRA into format %d\n", format);
        return false;
    }
    auto* capture = static_cast<Capture*>(obs_obj_get_data(feed->capture));
    gTimestamp += 33333333;
    owned.frame.timestamp = gTimestamp;
    {
        std::lock_guard<std::mutex> hold(capture->lock);
        capture->wanted = gTimestamp;
        capture->got = false;
    }
    obs_source_output_video(feed->source, &owned.frame);
    std::unique_lock<std::mutex> hold(capture->lock);
    if (!capture->seen.wait_for(hold, std::chrono::seconds(10), [&] { return capture->got; })) return false;
    *captured = capture->picture;
    return capture->converted;
}

namespace {

struct OutputCollector {
    std::mutex lock;
    std::condition_variable full;
    // The size of each output frame to copy, taken from the picture, which must match the canvas
    // size given to StartObs.
    uint32_t width, height;
    size_t wanted;
    std::vector<Picture> frames;
};

// Copies rows from the first plane at its linesize into a packed picture, which assumes the BGRA
// output set up by StartObs; frames past the wanted count are dropped, and the waiter is woken
// once the count is reached.
void CollectOutput(void* param, video_data* frame) {
    auto* collector = static_cast<OutputCollector*>(param);
    std::lock_guard<std::mutex> hold(collector->lock);
    if (collector->frames.size() >= collector->wanted) return;
    Picture picture;
    picture.width = collector->width;
    picture.height = collector->height;
    picture.bgra.resize(static_cast<size_t>(picture.width) * picture.height * 4);
    for (uint32_t y = 0; y < picture.height; ++y)
        std::memcpy(picture.bgra.data() + static_cast<size_t>(y) * picture.width * 4,
                    frame->data[0] + static_cast<size_t>(y) * frame->linesize[0], picture.width * 4);
    collector->frames.push_back(std::move(picture));
    if (collector->frames.size() >= collector->wanted) collector->full.notify_all();
}

}  // namespace

// The picture only needs to live until this returns, since its pixels are uploaded to a texture
// during creation.
obs_source_t* MakePictureSource(const Picture& picture) {
    gNextPicture = &picture;
    obs_source_t* source = obs_source_create_private("formix_test_picture", "picture", nullptr);
    gNextPicture = nullptr;
    return source;
}

// With twice set, the source is on output channels 0 and 1, so it is drawn twice for each frame.
// Waits up to twenty seconds for count frames; a count of zero returns true at once. The callback
// is removed before the stack-held collector goes away, and any frames collected so far are
// returned even on timeout.
bool CaptureSyncOutput(const Picture& picture, obs_source_t* filter, int count, bool twice,
                       std::vector<Picture>* frames) {
    obs_source_t* source = MakePictureSource(picture);
    if (filter) obs_source_filter_add(source, filter);
    OutputCollector collector;
    collector.width = picture.width;
    collector.height = picture.height;
    collector.wanted = static_cast<size_t>(count);
    obs_set_output_source(0, source);
    if (twice) obs_set_output_source(1, source);
    obs_add_raw_video_callback(nullptr, CollectOutput, &collector);
    bool full;
    {
        std::unique_lock<std::mutex> hold(collector.lock);
        full = collector.full.wait_for(hold, std::chrono::seconds(20),
                                       [&] { return collector.frames.size() >= collector.wanted; });
    }
    obs_remove_raw_video_callback(CollectOutput, &collector);
    obs_set_output_source(0, nullptr);
    obs_set_output_source(1, nullptr);
    if (filter) obs_source_filter_remove(source, filter);
    obs_source_release(source);
    *frames = collector.frames;
    return full;
}
