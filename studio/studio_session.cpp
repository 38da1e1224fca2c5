/*
 * Loads the studio's input and renders its frames for the server's requests. An input is one test
 * frame, one image, or a video cut at a frame count or a byte total. A render first checks the
 * request's formulas: each too long for its field becomes a length fault, and the rest are
 * compiled for faults. Any fault that runs stops the render before it reaches the gate, which lets
 * one render at a time use the session's single filter and drops a client's older waiting
 * requests. Settings files, modules and thumbnails are built from the same request settings.
 */
#include "studio/studio_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "media/image_file.h"
#include "media/media_path.h"
#include "media/test_frame.h"
#include "media/video_io.h"
#include "dialog/settings_codec.h"
#include "engine/formula_check.h"
#include "generator/module_patcher.h"
#include "host/filter_host.h"

namespace {

// Reads frames until the video ends, stopping early at maxFrames or once the byte total passes
// kStudioMaxInputBytes. A read error closes the reader and fails, leaving the frames read so far
// in the input.
bool LoadVideo(const std::string& path, size_t maxFrames, StudioInput* input, std::string* error) {
    VideoReader* reader = nullptr;
    VideoInfo info;
    if (!OpenVideoReader(path.c_str(), &reader, &info, error)) return false;
    input->framesPerSecond = info.framesPerSecond;
    uint64_t bytes = 0;
    for (;;) {
        Frame frame;
        ResizeFrame(&frame, info.width, info.height);
        bytes += frame.bgra.size();
        // The limit is checked before the read, but cut is set only if that read still yields a
        // frame. With maxFrames 2, the third read ending the video leaves cut false; the third
        // read returning a frame sets it.
        bool full = input->frames.size() >= maxFrames || bytes > kStudioMaxInputBytes;
        int read = ReadVideoFrame(reader, frame.bgra.data(), error);
        if (read < 0) {
            CloseVideoReader(reader);
            return false;
        }
        if (read == 0) break;
        if (full) {
            input->cut = true;
            break;
        }
        input->frames.push_back(std::move(frame));
    }
    CloseVideoReader(reader);
    if (input->frames.empty()) {
        *error = path + ": no frames";
        return false;
    }
    return true;
}

// "blue formula: the formula has 1100 characters; at most 1023 fit", or ""
// when every formula fits its field.
std::string LengthProblem(const StudioRequest& request) {
    // Reports only the first too-long formula, in channel order, even when several are too long.
    for (int k = 0; k < kFormulaCount; ++k)
        if (!FitsFormulaField(request.formula[k]))
            return std::string(ChannelName(k)) + " formula: " + FormulaLengthFault(k, request.formula[k], true).reason;
    return "";
}

// The request with each formula too long for its field left empty: what
// the filter may be started with once those faults are known.
StudioRequest WithFittingFormulas(const StudioRequest& request) {
    StudioRequest fitting = request;
    for (std::string& formula : fitting.formula)
        if (!FitsFormulaField(formula)) formula.clear();
    return fitting;
}

// Every formula's fault, blue to alpha: one too long for its field is a
// fault of its own, never compiled; the others as the filter compiles them.
std::vector<FormulaFault> RequestFaults(const StudioRequest& request) {
    // Built from the fitting request, so RequestSettings never throws here.
    FilterSettings settings = RequestSettings(WithFittingFormulas(request));
    std::vector<FormulaFault> compiled = FindFormulaFaults(settings);
    std::vector<FormulaFault> faults;
    for (int k = 0; k < kFormulaCount; ++k) {
        if (!FitsFormulaField(request.formula[k])) {
            // The length fault's runs flag comes from whether that channel would run with these
            // settings, so a too-long formula that would not run does not block the render.
            faults.push_back(FormulaLengthFault(k, request.formula[k], FormulaRuns(settings, k)));
            continue;
        }
        // The compiler's faults are regrouped by channel, so the list keeps channel order.
        for (const FormulaFault& fault : compiled)
            if (fault.channel == k) faults.push_back(fault);
    }
    return faults;
}

// The first waiting request that was not replaced: the next to render.
uint64_t NextInLine(const RenderGate& gate) {
    // Returns 0 when nothing waits or every waiting ticket is superseded.
    for (const RenderTicket& ticket : gate.waiting)
        if (!ticket.superseded) return ticket.number;
    return 0;
}

bool SameFormulas(const StudioRequest& a, const StudioRequest& b) {
    for (int k = 0; k < kFormulaCount; ++k)
        if (a.formula[k] != b.formula[k]) return false;
    return a.single == b.single;
}

// Under the gate: the frame, compiling first when the formulas changed.
bool RenderUnderGate(StudioSession* session, const StudioRequest& request, StudioFrame* frame, std::string* error) {
    // Recompiles only when the filter has not started or the formulas or single mode changed;
    // sliders are applied on every render without a rebuild.
    bool compiles = !session->filterStarted || !SameFormulas(session->built, request);
    if (compiles) {
        StopFrameFilter(&session->filter);
        StartFrameFilter(&session->filter, RequestSettings(request));
        session->filterStarted = true;
        session->built = request;
    }
    SetFrameFilterSliders(&session->filter, request.slider);
    const Frame& source = InputFrameAt(session->input, request.time);
    frame->width = source.width;
    frame->height = source.height;
    frame->bgra.resize(source.bgra.size());
    auto start = std::chrono::steady_clock::now();
    // On failure the frame keeps its size but not its pixels, and no time is recorded.
    if (!FilterFrame(&session->filter, source.bgra.data(), source.width, source.height, request.time, request.total,
                     frame->bgra.data(), error))
        return false;
    frame->microseconds =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // The first frame of new formulas also made their routine.
    frame->compileMicroseconds = compiles ? FrameFilterCodeMicroseconds(&session->filter) : 0;
    // Leaves only the run time: 5000 µs measured with 3000 µs of compiling gives 2000.
    frame->microseconds -= frame->compileMicroseconds;
    // The maps the frame ran with, as the sliders drew them.
    std::memcpy(frame->maps, State(&session->filter.host)->mapTable, sizeof frame->maps);
    return true;
}

// Box filtering: each small pixel is the mean of the source pixels whose
// centres fall in it, so fine texture averages out instead of flickering.
void ScaleDown(const Frame& source, Frame* small) {
    // The larger ratio makes both sides fit the thumbnail box, and clamping it to 1 means a small
    // source is never enlarged. A source 4 times the box's width and 2 times its height is divided
    // by 4 on both sides.
    double scale = std::max(static_cast<double>(source.width) / kThumbnailWidth,
                            static_cast<double>(source.height) / kThumbnailHeight);
    scale = std::max(scale, 1.0);
    int32_t width = std::max(1, static_cast<int32_t>(source.width / scale));
    int32_t height = std::max(1, static_cast<int32_t>(source.height / scale));
    ResizeFrame(small, width, height);
    for (int32_t y = 0; y < height; ++y) {
        // Integer division splits the rows into bands, and the max keeps each band at least one
        // row. For 10 rows shrunk to 4, the bands are 0–2, 2–5, 5–7 and 7–10.
        int32_t top = y * source.height / height, bottom = std::max(top + 1, (y + 1) * source.height / height);
        for (int32_t x = 0; x < width; ++x) {
            int32_t left = x * source.width / width, right = std::max(left + 1, (x + 1) * source.width / width);
            uint32_t sum[4] = {0, 0, 0, 0};
            for (int32_t sy = top; sy < bottom; ++sy)
                for (int32_t sx = left; sx < right; ++sx)
                    for (int k = 0; k < 4; ++k) sum[k] += source.bgra[(static_cast<size_t>(sy) * source.width + sx) * 4 + k];
            uint32_t count = static_cast<uint32_t>((bottom - top) * (right - left));
            for (int k = 0; k < 4; ++k)
                small->bgra[(static_cast<size_t>(y) * width + x) * 4 + k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
        }
    }
}

}  // namespace

// Returns false when a later request from the same client replaced this one while it waited.
// Returns true once it holds the gate, and then the caller must call LeaveRenderGate.
bool EnterRenderGate(RenderGate* gate, const std::string& client) {
    std::unique_lock<std::mutex> lock(gate->mutex);
    // The same client's request waiting before this one now gives way.
    for (RenderTicket& ticket : gate->waiting)
        if (ticket.client == client) ticket.superseded = true;
    // Waking every waiter lets any ticket just superseded see its flag and leave.
    auto mine = gate->waiting.insert(gate->waiting.end(), {++gate->issued, client, false});
    gate->turn.notify_all();
    // Tickets enter in arrival order: one leaves the wait once superseded, or once the gate is
    // free and it is the first unsuperseded ticket.
    gate->turn.wait(lock, [&] { return mine->superseded || (!gate->busy && NextInLine(*gate) == mine->number); });
    bool entered = !mine->superseded;
    // The ticket is removed whether it entered or gave way.
    gate->waiting.erase(mine);
    if (entered) gate->busy = true;
    return entered;
}

void LeaveRenderGate(RenderGate* gate) {
    {
        std::lock_guard<std::mutex> lock(gate->mutex);
        gate->busy = false;
    }
    // Notifies after unlocking, so the next ticket in line can take the gate at once.
    gate->turn.notify_all();
}

// Resets the input first, so a failed load leaves no earlier frames or cut flag behind.
bool LoadStudioInput(const std::string& path, StudioInput* input, std::string* error, size_t maxFrames) {
    input->name = path;
    input->frames.clear();
    input->framesPerSecond = 0;
    input->cut = false;
    // An empty path gives one test frame, and framesPerSecond stays 0.
    if (path.empty()) {
        Frame frame;
        DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &frame);
        input->frames.push_back(std::move(frame));
        return true;
    }
    // The names formix render takes; raw frames have no size of their own.
    MediaPath media;
    if (!ClassifyMediaPath(path, &media, error)) return false;
    // Raw frames and sequences are refused.
    if (media.kind == MediaKind::Raw || media.sequence) {
        *error = path + ": the studio takes one image or a video";
        return false;
    }
    if (media.kind == MediaKind::Video) return LoadVideo(path, maxFrames, input, error);
    Frame frame;
    if (!ReadImageFile(path, media.format, &frame, error)) return false;
    input->frames.push_back(std::move(frame));
    return true;
}

// Clamps the time to the frames held: with 3 frames, time 7 gives frame 2 and time -1 gives frame
// 0. A successful load always leaves at least one frame.
const Frame& InputFrameAt(const StudioInput& input, int64_t time) {
    int64_t last = static_cast<int64_t>(input.frames.size()) - 1;
    return input.frames[static_cast<size_t>(time < 0 ? 0 : time > last ? last : time)];
}

// Throws length_error for a formula too long for its field, so callers whose request may hold one
// must check it first or pass WithFittingFormulas.
FilterSettings RequestSettings(const StudioRequest& request) {
    std::string problem = LengthProblem(request);
    if (!problem.empty()) throw std::length_error(problem);
    FilterSettings settings;
    StartFilterSettings(&settings);
    for (int k = 0; k < kFormulaCount; ++k) SetFormulaText(&settings, k, request.formula[k]);
    settings.singleFormula = request.single ? 1 : 0;
    std::memcpy(settings.sliderValue, request.slider, sizeof settings.sliderValue);
    return settings;
}

// Faults are found before the gate, without touching the session, and only faults that run return
// Faulty before rendering.
RenderOutcome RenderStudioFrame(StudioSession* session, const StudioRequest& request, StudioFrame* frame) {
    frame->faults = RequestFaults(request);
    frame->rendered = false;
    for (const FormulaFault& fault : frame->faults)
        if (fault.runs) return RenderOutcome::Faulty;
    if (!EnterRenderGate(&session->gate, request.client)) return RenderOutcome::Superseded;
    std::string error;
    // A formula too long for its field can only be one that does not run
    // (single-formula mode): the filter gets it empty.
    frame->rendered = RenderUnderGate(session, WithFittingFormulas(request), frame, &error);
    // The gate is left whether or not the render succeeded.
    LeaveRenderGate(&session->gate);
    // A filter failure is reported as a running fault on channel 3 that carries the error text.
    if (!frame->rendered) frame->faults.push_back({3, 0, 0, true, error});
    return frame->rendered ? RenderOutcome::Rendered : RenderOutcome::Faulty;
}

std::string SettingsFileBytes(const StudioRequest& request) {
    std::string bytes;
    ByteSink sink = StringSink(&bytes);
    WriteSettings(&sink, RequestSettings(request));
    return bytes;
}

// The file is read over the request's own settings. Only formulas and sliders are copied back;
// single mode is kept as it was.
bool ReadSettingsFileBytes(const std::string& bytes, StudioRequest* request, std::string* error) {
    FilterSettings settings = RequestSettings(*request);
    MemoryInput input{&bytes, 0};
    if (!ReadSettings(MemorySource(&input), &settings, error)) return false;
    for (int k = 0; k < kFormulaCount; ++k) request->formula[k] = FormulaText(settings, k);
    std::memcpy(request->slider, settings.sliderValue, sizeof request->slider);
    return true;
}

bool MakeStudioModule(const StudioSession& session, const StudioRequest& request, const ModuleOffer& offer,
                      std::vector<uint8_t>* module, std::string* error) {
    if (session.generator.empty()) {
        *error = "no generator module: start the studio with --module GENERATOR.qlm";
        return false;
    }
    std::string problem = ModuleOfferProblem(offer, session.generatorPath);
    // An empty name replaces whatever problem the offer check found.
    if (offer.name.empty()) problem = "the new module needs a name";
    if (problem.empty()) problem = LengthProblem(request);
    if (!problem.empty()) {
        *error = problem;
        return false;
    }
    *module = session.generator;
    bool patchedResources = false;
    if (!MakeModuleBytes(offer, RequestSettings(request), module, &patchedResources, error)) return false;
    // Patching that finds no settings resource still counts as a failure.
    if (!patchedResources) {
        *error = session.generatorPath + " has no settings resource to patch";
        return false;
    }
    return true;
}

// Uses a filter of its own, so thumbnails never take the render gate or change the session filter.
// The mutex still lets only one thumbnail render at a time.
bool RenderPresetThumbnail(StudioSession* session, const Preset& preset, int32_t time, int32_t total,
                           Frame* thumbnail, std::string* error) {
    std::lock_guard<std::mutex> one(session->thumbnails);
    Frame small;
    ScaleDown(InputFrameAt(session->input, time), &small);
    FilterSettings settings;
    StartFilterSettings(&settings);
    ApplyPreset(preset, &settings);
    FrameFilter filter;
    StartFrameFilter(&filter, settings);
    ResizeFrame(thumbnail, small.width, small.height);
    bool rendered = FilterFrame(&filter, small.bgra.data(), small.width, small.height, time, total,
                                thumbnail->bgra.data(), error);
    StopFrameFilter(&filter);
    return rendered;
}

void EndStudioSession(StudioSession* session) {
    StopFrameFilter(&session->filter);
    // Clearing filterStarted makes the next render compile again.
    session->filterStarted = false;
}
