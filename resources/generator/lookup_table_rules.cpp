#include "lookup_table_rules.h"

#include <cmath>

namespace {

const long double kPi = std::acos(-1.0L);

// The largest r with r * r <= n.
uint64_t IntegerSquareRoot(uint64_t n) {
    uint64_t r = static_cast<uint64_t>(std::sqrt(static_cast<long double>(n)));
    while (r * r > n) --r;
    while ((r + 1) * (r + 1) <= n) ++r;
    return r;
}

}  // namespace

int16_t CosineEntry(int i) {
    return static_cast<int16_t>(std::lround(16384.0L * std::cos(2.0L * kPi * i / 1024.0L)));
}

uint16_t ArctanEntry(int i) {
    return static_cast<uint16_t>(std::lround(65536.0L * std::atan((i + 1) / 1024.0L)));
}

uint16_t VectorEntry(int i) {
    // 65536 * (sqrt(1024^2 + i^2) / 1024 - 1) = sqrt(4096 * (1024^2 + i^2)) - 65536,
    // so the floor is exact in integers, also where the root is whole (i = 768).
    uint64_t n = 4096ull * (1024ull * 1024ull + static_cast<uint64_t>(i) * i);
    return static_cast<uint16_t>(IntegerSquareRoot(n) - 65536 + 32);
}
