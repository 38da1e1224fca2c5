// A host record in a host handle, as the host hands it to xFilter, with
// small source and destination pixel maps.
#pragma once

#include <cstdint>
#include <vector>

#include "entry/filter_state.h"
#include "entry/host_record.h"

struct TestPixelMap {
    std::vector<uint8_t> pixels;
    QPix map;
    QPix* mapPointer;   // what the handle points at
};

struct TestHost {
    HostRecordHandle recordHandle;
    TestPixelMap source;
    TestPixelMap destination;
};

// A record for frames of width x height with bounds from 0; no state yet.
void OpenTestHost(TestHost* host, int width, int height);
void CloseTestHost(TestHost* host);

HostFilterRecord* Record(TestHost* host);
// The instance's state, or null before the first call.
FilterState* State(TestHost* host);
int16_t CallFilter(TestHost* host, int16_t selector);
