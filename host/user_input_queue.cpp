// The stand-in host's input queue for builds without a window system.
// Instances rendering on several threads at once all poll it, so its
// counts are atomic.
#include <atomic>

#include "host/host_controls.h"

namespace {

std::atomic<bool> gQueued{false};
std::atomic<int32_t> gPollsBefore{0};
std::atomic<int32_t> gPolls{0};

}  // namespace

extern "C" {

void HostQueueUserInput(int32_t pollsBefore) {
    gQueued = true;
    gPollsBefore = pollsBefore > 0 ? pollsBefore : 0;
}

void HostClearUserInput(void) {
    gQueued = false;
    gPollsBefore = 0;
    gPolls = 0;
}

int32_t HostUserInputWaiting(void) {
    ++gPolls;
    if (!gQueued) return 0;
    int32_t before = gPollsBefore.load();
    while (before > 0)
        if (gPollsBefore.compare_exchange_weak(before, before - 1)) return 0;
    return 1;
}

int32_t HostUserInputPolls(void) { return gPolls; }

}
