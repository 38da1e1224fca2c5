/*
 * Keeps a compiled formula set that the settings thread replaces while the video thread filters
 * frames with it. The lock guards the set and the frame counter during each call. The updating
 * mutex keeps updates one at a time, so compiling can happen outside the frame lock. For each
 * frame the caller reserves the buffers, fills source, lets FilterHeldFrame write destination, and
 * uses CopyRows to move rows between strided and packed layouts.
 */
#include "obs/running_filter.h"

#include <cstring>
#include <utility>

#include <util/base.h>

namespace {

// The largest side of a frame the engine takes: it steps through rows
// with a 32-bit length in bytes.
constexpr uint32_t kMaxSide = 16384;

bool SameBuildSource(const RunnableSet* set, const FilterParameters& parameters) {
    return set && SameFilterParameters(set->built.from, parameters);
}

}  // namespace

// When only the sliders or total changed, they are set in place under the frame lock. Otherwise a
// new set is compiled without holding the frame lock, then swapped in. The return value is the
// set's fault, empty when it built.
std::string UpdateRunningFilter(RunningFilter* filter, const ObsFilterSettings& settings) {
    std::lock_guard<std::mutex> oneUpdate(filter->updating);
    bool rebuild;
    {
        std::lock_guard<std::mutex> frame(filter->lock);
        rebuild = !SameBuildSource(filter->set.get(), settings.parameters);
        if (!rebuild) {
            // Only the sliders or T changed: no compile, nothing to swap.
            RunnableSet* set = filter->set.get();
            ChooseSliders(set->built, settings.fileSliders, settings.sliders, set->sliders);
            set->total = settings.total;
            return set->built.fault;
        }
    }
    auto next = std::make_unique<RunnableSet>();
    BuildFilterIfChanged(&next->built, settings.parameters);
    ChooseSliders(next->built, settings.fileSliders, settings.sliders, next->sliders);
    next->total = settings.total;
    std::string fault = next->built.fault;
    if (!fault.empty()) blog(LOG_WARNING, "[formix] %s (frames pass through unchanged)", fault.c_str());
    {
        std::lock_guard<std::mutex> frame(filter->lock);
        std::swap(filter->set, next);
    }
    // After the swap, next holds the previous set; it is stopped outside the lock so the video
    // thread is not held up.
    if (next) StopBuiltFilter(&next->built);   // the old set, out of the video thread's reach
    return fault;
}

void ReserveFrames(RunningFilter* filter, uint32_t width, uint32_t height) {
    // The buffers only grow. For example, 1920x1080 needs 8,294,400 bytes each, and a later
    // smaller frame reuses them.
    size_t bytes = static_cast<size_t>(width) * height * 4;
    if (filter->source.size() < bytes) filter->source.resize(bytes);
    if (filter->destination.size() < bytes) filter->destination.resize(bytes);
}

bool RunsFormulas(RunningFilter* filter) {
    std::lock_guard<std::mutex> frame(filter->lock);
    return filter->set && filter->set->built.usable;
}

bool FilterHeldFrame(RunningFilter* filter, uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> frame(filter->lock);
    RunnableSet* set = filter->set.get();
    if (!set || !set->built.usable || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return false;
    // The counter advances once for each frame that reaches the engine, starting at t = 0, and
    // saturates at INT32_MAX for t.
    int64_t framesBefore = filter->framesBefore++;
    int32_t t = framesBefore > INT32_MAX ? INT32_MAX : static_cast<int32_t>(framesBefore);
    // Sliders are applied every frame because an update may have changed them in place.
    SetFrameFilterSliders(&set->built.filter, set->sliders);
    std::string error;
    if (FilterFrame(&set->built.filter, filter->source.data(), static_cast<int32_t>(width),
                    static_cast<int32_t>(height), t, set->total, filter->destination.data(), &error))
        return true;
    // The engine refused to start the set: say so once, and pass frames
    // through from then on.
    blog(LOG_WARNING, "[formix] %s (frames pass through unchanged)", error.c_str());
    // Marking the set unusable makes RunsFormulas and this check fail from now on, so the warning
    // is logged only once.
    set->built.usable = false;
    set->built.fault = error;
    return false;
}

void StopRunningFilter(RunningFilter* filter) {
    std::lock_guard<std::mutex> frame(filter->lock);
    if (filter->set) StopBuiltFilter(&filter->set->built);
    filter->set.reset();
}

void CopyRows(const uint8_t* source, uint32_t sourceLinesize, uint8_t* destination, uint32_t destinationLinesize,
              uint32_t rowBytes, uint32_t rows) {
    // When both strides equal rowBytes, the rows are contiguous, so a single copy covers them all.
    if (sourceLinesize == rowBytes && destinationLinesize == rowBytes) {
        std::memcpy(destination, source, static_cast<size_t>(rowBytes) * rows);
        return;
    }
    for (uint32_t y = 0; y < rows; ++y)
        std::memcpy(destination + static_cast<size_t>(y) * destinationLinesize,
                    source + static_cast<size_t>(y) * sourceLinesize, rowBytes);
}
