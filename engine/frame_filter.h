// The engine's face: settings + frame + time -> filtered frame. Runs a
// filter's settings over frames the way the host does: through the
// module's entry point, with a host record, a source and a destination
// pixel map, setup once and execute once a frame. The maps are the
// caller's own frame buffers: no frame is copied in or out.
//
// Each FrameFilter is an instance of its own, with its own compiled set:
// different ones may filter frames on different threads at once. One
// FrameFilter is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "entry/settings_record.h"
#include "host/filter_host.h"

struct RenderCache;

// A FrameFilter made and never started can be stopped: nothing is open.
struct FrameFilter {
    FilterSettings settings;   // what every (re)opened instance compiles
    FilterHost host;           // its maps point at the caller's frames during a frame, nowhere between
    RenderCache* cache = nullptr;   // the instance's compiled set and draws, while open
    bool open = false;
    int32_t width = 0;         // the host's maps, while open
    int32_t height = 0;
};

// Keeps the settings for the instance that the first frame opens. The
// engine shows no dialogs, so the settings are taken as a standalone
// filter without one, whose setup only compiles.
void StartFrameFilter(FrameFilter* filter, const FilterSettings& settings);

// Changes the slider values the next frames use; nothing is compiled again.
void SetFrameFilterSliders(FrameFilter* filter, const int32_t values[kSliderCount]);

// Filters one frame of width x height BGRA pixels (rows without padding)
// at the host's time and total, reading source and writing destination in
// place. The same buffer for both renders in place: each pixel then reads
// what the pixels before it wrote, pixel by pixel on one thread. Opens the
// instance first, or again when the size changed. False with a message
// when the filter refuses to start.
bool FilterFrame(FrameFilter* filter, const uint8_t* source, int32_t width, int32_t height, int32_t time,
                 int32_t total, uint8_t* destination, std::string* error);

// How long making the code of the set the instance runs took (its row
// routine, made on the first frame after the instance opened); 0 when
// nothing is open or the set runs without one. A frame's own time is the
// time of that first frame less this.
double FrameFilterCodeMicroseconds(FrameFilter* filter);

// Disposes of the instance, when one is open.
void StopFrameFilter(FrameFilter* filter);
