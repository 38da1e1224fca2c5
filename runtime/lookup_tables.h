#pragma once

#include "entry/filter_state.h"

// Copies the COSINE, ARCTAN and VECTOR resources into the state's tables,
// expanding the quarter-wave cosine into the full circle. A resource that
// cannot be loaded leaves its table as it was; the expansion runs anyway.
void LoadLookupTables(FilterState* state);
