/*
 * Puts formula code in its own anonymous pages through mmap, filled while read-write and then
 * switched to read-execute, and reports a tracer from /proc/self/status.
 */
#include <sys/mman.h>

#include <cstdio>
#include <cstring>

#include "runtime/executable_memory.h"

bool MakeExecutable(const uint8_t* bytes, size_t size, ExecutableBlock* block) {
    // Cleared first, so a failed call leaves an empty block that FreeExecutable ignores.
    block->memory = nullptr;
    block->size = 0;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return false;
    std::memcpy(memory, bytes, size);
    // If the switch to execute fails, the pages are unmapped rather than handed back writable.
    if (mprotect(memory, size, PROT_READ | PROT_EXEC) != 0) {
        munmap(memory, size);
        return false;
    }
    block->memory = memory;
    block->size = size;
    return true;
}

void FreeExecutable(ExecutableBlock* block) {
    if (block->memory) munmap(block->memory, block->size);
    block->memory = nullptr;
    block->size = 0;
}

// A traced process has a nonzero TracerPid.
bool DebuggerAttached() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return false;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "TracerPid: %ld", &tracer) == 1) break;
    std::fclose(status);
    return tracer != 0;
}
