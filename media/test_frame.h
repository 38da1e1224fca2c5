// The demo's test frame, drawn in code: colour bars, ramps and grey steps
// that reach past the video range at both ends (below 20 and above 235),
// so a limiter's effect shows in every band.
#pragma once

#include "media/frame.h"

constexpr int32_t kTestFrameWidth = 720;
constexpr int32_t kTestFrameHeight = 576;

// The bands scale with the size; alpha is 255 throughout. From the top:
// eight full-level colour bars (half the height), a grey ramp 0..255, red,
// green and blue ramps 0..255, and twelve grey steps from 0 to 255 that
// sit on both sides of 20 and of 235.
void DrawTestFrame(int32_t width, int32_t height, Frame* frame);
