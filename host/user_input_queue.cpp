// The stand-in host's input queue for builds without a window system.
#include "host/host_controls.h"

namespace {

bool gQueued = false;
int32_t gPollsBefore = 0;
int32_t gPolls = 0;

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
    if (gPollsBefore > 0) {
        --gPollsBefore;
        return 0;
    }
    return 1;
}

int32_t HostUserInputPolls(void) { return gPolls; }

}
