// The host's side of a filter call: a record in a host handle, source and
// destination pixel maps, and a fetchFrame that paints the source frame for
// the time asked. Used by the test host program and by tests, and, with
// maps pointed at the caller's own frames, by the formix tool.
#pragma once

#include <cstdint>
#include <vector>

#include "entry/filter_state.h"
#include "entry/host_record.h"

typedef int16_t (*XFilterProc)(int16_t selector, HostRecordHandle record);

struct HostPixelMap {
    std::vector<uint8_t> pixels;
    QPix map;
    QPix* mapPointer;   // what the map's handle points at
};

struct FilterHost {
    XFilterProc xFilter;
    HostRecordHandle recordHandle;
    HostPixelMap source;
    HostPixelMap destination;
    int fetchCount;            // fetchFrame calls so far
    int32_t lastFetchTime;
};

// A record for frames of width x height with bounds from 0 and no state
// yet; the source holds the test frame for time 0.
void OpenFilterHost(FilterHost* host, XFilterProc xFilter, int width, int height);
// A record as OpenFilterHost makes it, for a caller that brings its own
// frames: the maps own no pixels and point nowhere until PointPixelMap aims
// them at the caller's, and fetchFrame paints nothing (it counts), since
// the frame the caller hands over is the source for the record's time.
void OpenFilterHostOnCallerFrames(FilterHost* host, XFilterProc xFilter, int width, int height);
// Points a map at pixels its caller owns, laid out as the map was made
// (width x height, rows without padding, bounds from 0); null points it
// nowhere. The map reads and writes them in place: nothing is copied.
void PointPixelMap(HostPixelMap* map, uint8_t* pixels);
// Disposes of the record and of the state the filter stored in it.
void CloseFilterHost(FilterHost* host);

HostFilterRecord* Record(FilterHost* host);
// The instance's state, or null before the first call.
FilterState* State(FilterHost* host);
int16_t CallFilter(FilterHost* host, int16_t selector);

// The test frame for a time: every byte depends on position, channel and
// time, so a fetch that did not happen, or happened for the wrong time,
// shows in the pixels.
void PaintTestFrame(HostPixelMap* map, int32_t time);
