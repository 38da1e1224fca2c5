// Builds without a window system ask the stand-in host, whose input queue
// tests can fill.
#include "host/host_controls.h"
#include "runtime/user_input.h"

bool UserInputWaiting() { return HostUserInputWaiting() != 0; }
