/*
 * Builds the host's side of a filter call for tests and tools: two BGRA pixel maps, a filter
 * record in a host handle that points at them, and a fetchFrame callback that finds its FilterHost
 * again through the record's fetchFrameData. OpenFilterHost gives the maps their own pixels and
 * paints the time-0 test frame into the source. OpenFilterHostOnCallerFrames leaves both maps
 * empty until PointPixelMap aims them at the caller's frames. CallFilter hands the record handle
 * to the filter, and CloseFilterHost frees the filter's state and the record; Record and State
 * dereference the record handle, so they belong between an open and CloseFilterHost.
 */
#include "host/filter_host.h"

#include <cstring>

#include "host/quelinfo.h"

namespace {

// A map of width x height, bounds from 0, rows without padding, over no
// pixels yet.
void MakeEmptyPixelMap(HostPixelMap* map, int width, int height) {
    map->pixels.clear();
    // Zeroing sets the left and top bounds, and every other field of the map, to 0.
    std::memset(&map->map, 0, sizeof map->map);
    map->map.bounds[kRight] = width;
    map->map.bounds[kBottom] = height;
    // Four bytes a pixel and no row padding: a width of 3 gives 12 bytes a row.
    map->map.rowBytes = width * 4;
    map->map.data = nullptr;
    // The record reaches the map through &mapPointer, a pointer into this struct, so the
    // HostPixelMap must stay where it is while the record is in use.
    map->mapPointer = &map->map;
}

void MakePixelMap(HostPixelMap* map, int width, int height) {
    MakeEmptyPixelMap(map, width, height);
    // The size_t cast makes the whole product size_t: 2 x 2 gives 16 zero bytes.
    map->pixels.assign(static_cast<size_t>(width) * height * 4, 0);
    // Taken after assign, because assign may move the buffer.
    map->map.data = map->pixels.data();
}

int32_t FetchFrame(int32_t time, QPixHandle, QPix*, uintptr_t fetchFrameData) {
    FilterHost* host = reinterpret_cast<FilterHost*>(fetchFrameData);
    ++host->fetchCount;
    host->lastFetchTime = time;
    // Repaints the source for the time asked, so the filter reads the frame of that time.
    PaintTestFrame(&host->source, time);
    return 0;
}

// The caller's source already is the frame for the record's time, the only
// time the renderer fetches; painting it would overwrite the caller's frame.
int32_t CountFetch(int32_t time, QPixHandle, QPix*, uintptr_t fetchFrameData) {
    FilterHost* host = reinterpret_cast<FilterHost*>(fetchFrameData);
    ++host->fetchCount;
    host->lastFetchTime = time;
    return 0;
}

// The record over the host's two maps, with no state yet.
void MakeRecord(FilterHost* host, XFilterProc xFilter, FetchFrameProc fetchFrame) {
    host->xFilter = xFilter;
    host->fetchCount = 0;
    host->lastFetchTime = 0;
    // The record lives in a host handle, as the filter expects; CloseFilterHost disposes of it.
    host->recordHandle = reinterpret_cast<HostRecordHandle>(QuNewHandle(sizeof(HostFilterRecord)));
    HostFilterRecord* record = *host->recordHandle;
    // Zeroing leaves stateHandle null, which State reports as no state yet.
    std::memset(record, 0, sizeof *record);
    record->sourceMap = &host->source.mapPointer;
    record->destMap = &host->destination.mapPointer;
    // The FilterHost comes back to FetchFrame and CountFetch through this value.
    record->fetchFrameData = reinterpret_cast<uintptr_t>(host);
    record->fetchFrame = fetchFrame;
}

}  // namespace

void PaintTestFrame(HostPixelMap* map, int32_t time) {
    const QPix& pix = map->map;
    int width = pix.bounds[kRight] - pix.bounds[kLeft];
    int height = pix.bounds[kBottom] - pix.bounds[kTop];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 4; ++c)
                pix.data[y * pix.rowBytes + x * 4 + c] = static_cast<uint8_t>(x * 7 + y * 13 + c * 64 + time * 3);
}

void OpenFilterHost(FilterHost* host, XFilterProc xFilter, int width, int height) {
    MakePixelMap(&host->source, width, height);
    MakePixelMap(&host->destination, width, height);
    PaintTestFrame(&host->source, 0);
    MakeRecord(host, xFilter, FetchFrame);
}

void OpenFilterHostOnCallerFrames(FilterHost* host, XFilterProc xFilter, int width, int height) {
    MakeEmptyPixelMap(&host->source, width, height);
    MakeEmptyPixelMap(&host->destination, width, height);
    MakeRecord(host, xFilter, CountFetch);
}

void PointPixelMap(HostPixelMap* map, uint8_t* pixels) { map->map.data = pixels; }

void CloseFilterHost(FilterHost* host) {
    // A filter that never stored state leaves a null stateHandle; QuDisposeHandle returns at once
    // on null.
    QuDisposeHandle(Record(host)->stateHandle);
    QuDisposeHandle(reinterpret_cast<QuHandle>(host->recordHandle));
    host->recordHandle = nullptr;
}

HostFilterRecord* Record(FilterHost* host) { return *host->recordHandle; }

FilterState* State(FilterHost* host) {
    QuHandle handle = Record(host)->stateHandle;
    // A null state handle gives a null state rather than a dereference.
    return handle ? static_cast<FilterState*>(*handle) : nullptr;
}

int16_t CallFilter(FilterHost* host, int16_t selector) { return host->xFilter(selector, host->recordHandle); }
