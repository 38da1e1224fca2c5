// Memory the module owns for running formula code: written while writable,
// then switched to read and execute. Never writable and executable at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct ExecutableBlock {
    void* memory;
    size_t size;
};

// Copies the bytes into new executable memory. False when it cannot be had.
bool MakeExecutable(const uint8_t* bytes, size_t size, ExecutableBlock* block);
void FreeExecutable(ExecutableBlock* block);

// Whether a debugger is attached to this process now.
bool DebuggerAttached();
