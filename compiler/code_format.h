// Facts about a compiled code buffer that other stages test without
// decoding it.
#pragma once

#include <cstdint>

// The first six bytes of the prolog: push ebx, push esi, push edi,
// push ebp, mov ebp, esp. A buffer that starts with them holds compiled
// code; a zero-filled buffer or an error stub does not.
constexpr uint8_t kPrologSignature[6] = {0x53, 0x56, 0x57, 0x55, 0x8B, 0xEC};

inline bool HasPrologSignature(const uint8_t* code) {
    for (int i = 0; i < 6; ++i)
        if (code[i] != kPrologSignature[i]) return false;
    return true;
}
