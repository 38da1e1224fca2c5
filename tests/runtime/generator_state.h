// The random generator's part of a filter state, to compare two states'
// generators in tests: the two indices and entries 1..55.
#pragma once

#include <cstdint>
#include <vector>

#include "entry/filter_state.h"

struct GeneratorState {
    int16_t next, nextP;
    std::vector<int32_t> table;
    bool operator==(const GeneratorState& other) const {
        return next == other.next && nextP == other.nextP && table == other.table;
    }
};

inline GeneratorState GeneratorOf(const FilterState& state) {
    return {state.rngNext, state.rngNextP, std::vector<int32_t>(state.rngTable + 1, state.rngTable + kRandomTableSize)};
}
