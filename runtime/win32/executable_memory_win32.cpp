/*
 * Copies code into newly committed read-write pages, then makes them execute-read and flushes the
 * instruction cache, so the pages are not writable and executable at the same time; FreeExecutable
 * releases them.
 */
#include <windows.h>

#include <cstring>

#include "runtime/executable_memory.h"

bool MakeExecutable(const uint8_t* bytes, size_t size, ExecutableBlock* block) {
    // Cleared first, so a failed call leaves an empty block, which FreeExecutable skips.
    block->memory = nullptr;
    block->size = 0;
    void* memory = VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (!memory) return false;
    std::memcpy(memory, bytes, size);
    DWORD previous;
    if (!VirtualProtect(memory, size, PAGE_EXECUTE_READ, &previous)) {
        VirtualFree(memory, 0, MEM_RELEASE);
        return false;
    }
    FlushInstructionCache(GetCurrentProcess(), memory, size);
    block->memory = memory;
    block->size = size;
    return true;
}

void FreeExecutable(ExecutableBlock* block) {
    if (block->memory) VirtualFree(block->memory, 0, MEM_RELEASE);
    block->memory = nullptr;
    block->size = 0;
}

bool DebuggerAttached() { return IsDebuggerPresent() != FALSE; }
