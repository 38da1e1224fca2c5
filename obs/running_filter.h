// What both Formix filters share: the formula set built from the settings,
// swapped in whole when the settings change, and the frame count t.
//
// OBS passes new settings to a filter on the thread that creates it and,
// for a video filter, at the start of the next frame on its video thread;
// frames come on the video thread. An update builds and checks the new set
// without the lock, then takes the lock only to swap it in; a frame holds
// the lock while it renders. So a frame always sees one whole set, with
// its sliders and T, and a compile never runs per frame.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/filter_parameters.h"
#include "obs/obs_settings.h"

struct RunnableSet {
    BuiltFilter built;
    int32_t sliders[kSliderCount] = {};   // what the frames use: the file's or the settings'
    int32_t total = 0;
};

struct RunningFilter {
    std::mutex lock;                      // guards set and framesBefore
    std::unique_ptr<RunnableSet> set;     // null until the first update
    int64_t framesBefore = 0;             // frames filtered so far: the next frame's t

    std::mutex updating;                  // one update at a time
    // The frames the engine reads from and writes to, rows without
    // padding; grown when a frame is larger, never per frame.
    std::vector<uint8_t> source;
    std::vector<uint8_t> destination;
};

// Builds the set the settings describe (compiling only when the formulas,
// mode, preset or settings file changed) and swaps it in. Returns the
// fault, empty when the set runs; a new fault goes to OBS's log.
std::string UpdateRunningFilter(RunningFilter* filter, const ObsFilterSettings& settings);

// Room for a width x height BGRA frame in source and destination.
void ReserveFrames(RunningFilter* filter, uint32_t width, uint32_t height);

// Whether the set runs: frames are worth taking in for it.
bool RunsFormulas(RunningFilter* filter);

// Filters filter->source into filter->destination (width x height BGRA,
// reserved) at the next t, and counts the frame. False when the set does
// not run (a fault): destination is then left as it was.
bool FilterHeldFrame(RunningFilter* filter, uint32_t width, uint32_t height);

// Disposes of the set.
void StopRunningFilter(RunningFilter* filter);

// Copies rows of width x 4 bytes between buffers whose rows are `from` and
// `to` bytes apart.
void CopyRows(const uint8_t* source, uint32_t sourceLinesize, uint8_t* destination, uint32_t destinationLinesize,
              uint32_t rowBytes, uint32_t rows);
