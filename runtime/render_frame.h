#pragma once

#include <cstdint>

#include "entry/filter_state.h"
#include "entry/host_record.h"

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
// Values below 1 count as 1.
// A change of the count ends the threads of the count before.
void SetRenderThreads(int count);
int RenderThreads();

// Ends the render threads, waiting for each to finish; a frame that needs
// them again starts new ones. Done by itself when the count changes and
// when the program ends or the library is unloaded. Not while a frame
// renders.
void EndRenderThreads();
