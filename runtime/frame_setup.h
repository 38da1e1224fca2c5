// What every frame starts from: the sliders as the formulas see them, the
// four slider-driven maps, a generator seeded from the frame's time and
// cleared cells.
#pragma once

#include <cstdint>

#include "entry/filter_state.h"
#include "entry/host_record.h"

// A ramp between the two slider positions. Rising when second >= first:
// 0 up to `first`, 255 from `second`, a straight line between. Falling
// otherwise: 255 up to `second`, 0 from `first`. Bounds above 255 are
// clipped to the table.
void BuildMapRamp(uint16_t first, uint16_t second, uint8_t table[256]);

// Copies the settings' sliders into the state clamped to 0..255, builds map
// k from sliders 2k+1 and 2k, reseeds the generator from the record's time
// and clears the cells.
void PrepareFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings);
