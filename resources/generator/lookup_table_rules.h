// The rules the lookup-table resources are computed from. Angles are in
// 1/1024 of a full turn.
#pragma once

#include <cstdint>

// Nearest integer to 16384 * cos(2 pi i / 1024).
int16_t CosineEntry(int i);
// Nearest integer to 65536 * atan((i + 1) / 1024): radians scaled by 65536.
uint16_t ArctanEntry(int i);
// floor(65536 * (sqrt(1 + (i / 1024)^2) - 1)) + 32: how much longer the
// hypotenuse is than the longer side, for a side ratio of i / 1024.
uint16_t VectorEntry(int i);
