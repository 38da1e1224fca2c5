#pragma once

#include <cstdint>

#include "entry/filter_state.h"
#include "entry/host_record.h"

struct PreparedFormula;
struct RowRoutine;

// Runs the compiled formulas over every pixel of the source pixel map and
// writes the clamped results to the destination. Fetches the source frame
// first when the record's time differs from the state's. Returns 1 when
// every row was done, 0 when a waiting key press or click abandoned the
// frame after a row.
int32_t RenderFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings);

// How many threads a frame may be rendered on: 1 (the default) renders on
// the calling thread alone. With more, a frame whose formulas do not use
// the cells (no put or get in a formula that runs) is split into bands of
// rows across that many threads; the calling thread still polls for input
// between bands. Every pixel of a set that uses rnd makes the same number
// of draws, so each band jumps the generator to its own first draw (a
// product of polynomials, kept while the frame's shape stays), and after
// the frame the state's generator stands where the render in order leaves
// it (after a frame stopped by input: where the render in order leaves it
// after the last row of the calling thread's last band). Frames of sets
// that use the cells, of one band (8 rows) or less, rendered into their own
// source, or of sets that draw when the generator does not stand at the
// frame's start (see PrepareFrame) render in order on the calling thread.
// The threads are one crew for the process and take one frame at a time:
// a frame that starts while another instance's frame holds them renders on
// its calling thread alone. Values below 1 count as 1.
// A change of the count ends the threads of the count before.
void SetRenderThreads(int count);
int RenderThreads();

// Ends the render threads, waiting for each to finish; a frame that needs
// them again starts new ones. Done by itself when the count changes and
// when the program ends or the library is unloaded. Waits for a frame that
// holds them.
void EndRenderThreads();

// What a filter instance keeps from frame to frame: its prepared formulas,
// their row routine and its frames' draws. A state renders with the cache
// attached to it, or else with the module's own, which every state without
// one shares: frames of such states must not render at once. An instance
// that may render beside another (a plug-in instance on a host's thread)
// attaches one of its own.
struct RenderCache;
RenderCache* NewRenderCache();
// Frees its code too; it must be detached first.
void FreeRenderCache(RenderCache* cache);
void AttachRenderCache(const FilterState* state, RenderCache* cache);
void DetachRenderCache(const FilterState* state);

// What the state's last frame ran: its four prepared formulas, and its row
// routine (null when it had none).
const PreparedFormula* LastPreparedFormulas(const FilterState* state);
const RowRoutine* LastRowRoutine(const FilterState* state);
