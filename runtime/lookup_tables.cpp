#include "runtime/lookup_tables.h"

#include "entry/module_resources.h"

namespace {

// Entries 0..255 hold the first quarter of the cosine. The other three
// quarters follow from cos(90 + k) = -cos(90 - k), cos(180 + k) = -cos(k)
// and cos(270 + k) = cos(90 - k); each step reads only entries 0..256,
// none of which it has overwritten yet.
void ExpandQuarterWave(FilterState* state) {
    int16_t* table = state->sineTable;
    table[256] = 0;
    for (int k = 0; k < 256; ++k) {
        table[256 + k] = static_cast<int16_t>(-table[256 - k]);
        table[512 + k] = static_cast<int16_t>(-table[k]);
        table[768 + k] = table[256 - k];
    }
}

}  // namespace

void LoadLookupTables(FilterState* state) {
    ResourceId rcData = ResourceNumbered(kRcDataType);
    LoadModuleResource(rcData, ResourceNamed("COSINE"), state->sineTable, 256 * sizeof(int16_t));
    ExpandQuarterWave(state);
    LoadModuleResource(rcData, ResourceNamed("ARCTAN"), state->arctanTable, sizeof state->arctanTable);
    LoadModuleResource(rcData, ResourceNamed("VECTOR"), state->vectorTable, sizeof state->vectorTable);
}
