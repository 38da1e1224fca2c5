// Memory handles of the stand-in host. A handle points at a small block
// whose first member is the data pointer, so dereferencing the handle once
// gives the data, as the module expects; the lock count and size follow it.
#include <cstdlib>
#include <new>

#include "host/host_controls.h"
#include "host/quelinfo.h"

namespace {

struct HandleBlock {
    void* data;   // must stay first: *handle is the data
    int32_t lockCount;
    int32_t size;
};

int32_t gFailingAllocations = 0;

HandleBlock* BlockOf(QuHandle handle) { return reinterpret_cast<HandleBlock*>(handle); }

}  // namespace

extern "C" {

QuHandle QuNewHandle(int32_t size) {
    if (gFailingAllocations > 0) {
        --gFailingAllocations;
        return nullptr;
    }
    if (size < 0) return nullptr;
    HandleBlock* block = new (std::nothrow) HandleBlock{nullptr, 0, size};
    if (!block) return nullptr;
    // One byte at least, so that a handle of size 0 still has a block.
    block->data = std::malloc(size > 0 ? static_cast<size_t>(size) : 1);
    if (!block->data) {
        delete block;
        return nullptr;
    }
    return reinterpret_cast<QuHandle>(block);
}

void QuDisposeHandle(QuHandle handle) {
    if (!handle) return;
    HandleBlock* block = BlockOf(handle);
    std::free(block->data);
    delete block;
}

void QuHLock(QuHandle handle) {
    if (handle) ++BlockOf(handle)->lockCount;
}

void QuHUnlock(QuHandle handle) {
    if (handle && BlockOf(handle)->lockCount > 0) --BlockOf(handle)->lockCount;
}

void HostFailNextAllocations(int32_t count) { gFailingAllocations = count > 0 ? count : 0; }

int32_t HostLockCount(QuHandle handle) { return handle ? BlockOf(handle)->lockCount : 0; }

int32_t HostHandleSize(QuHandle handle) { return handle ? BlockOf(handle)->size : 0; }

}
