// Whether the user has pressed a key or the left mouse button since the
// input was last taken: the render loop abandons a frame then, leaving the
// input for the host.
#pragma once

// Looks without removing anything.
bool UserInputWaiting();
