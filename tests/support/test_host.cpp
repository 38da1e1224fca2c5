/*
 * Builds a fake host for calling xFilter in tests: two zeroed pixel maps of four bytes per pixel,
 * and a host record in a QuHandle whose source and destination fields point at each map's
 * mapPointer. OpenTestHost must come before the other calls; CloseTestHost frees the record's
 * state handle and then the record handle.
 */
#include "tests/support/test_host.h"

#include <cstring>

#include "entry/filter_entry.h"

namespace {

void MakePixelMap(TestPixelMap* map, int width, int height) {
    // The size_t cast makes the multiply wide, so large frames cannot overflow int; a 2 x 3 frame
    // gets 24 bytes.
    map->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    std::memset(&map->map, 0, sizeof map->map);
    map->map.bounds[kRight] = width;
    map->map.bounds[kBottom] = height;
    map->map.rowBytes = width * 4;
    map->map.data = map->pixels.data();
    map->mapPointer = &map->map;
}

}  // namespace

void OpenTestHost(TestHost* host, int width, int height) {
    MakePixelMap(&host->source, width, height);
    MakePixelMap(&host->destination, width, height);
    host->recordHandle = reinterpret_cast<HostRecordHandle>(QuNewHandle(sizeof(HostFilterRecord)));
    HostFilterRecord* record = *host->recordHandle;
    // Zeroing leaves stateHandle null, so State returns null until the filter sets it.
    std::memset(record, 0, sizeof *record);
    // The record holds the address of mapPointer, which makes it a handle to the QPix.
    record->sourceMap = &host->source.mapPointer;
    record->destMap = &host->destination.mapPointer;
}

void CloseTestHost(TestHost* host) {
    QuDisposeHandle(Record(host)->stateHandle);
    QuDisposeHandle(reinterpret_cast<QuHandle>(host->recordHandle));
    host->recordHandle = nullptr;
}

HostFilterRecord* Record(TestHost* host) { return *host->recordHandle; }

FilterState* State(TestHost* host) {
    QuHandle handle = Record(host)->stateHandle;
    return handle ? static_cast<FilterState*>(*handle) : nullptr;
}

int16_t CallFilter(TestHost* host, int16_t selector) { return xFilter(selector, host->recordHandle); }
