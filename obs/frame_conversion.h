// Async frames in the formats sources deliver (I420, I422, I444, NV12,
// YUY2, I40A ...) turned into BGRA rows for the engine and back, with
// libswscale. The two conversions are kept per instance and made again
// only when the format, size or colours change.
#pragma once

#include <obs.h>

#include <cstdint>

struct SwsContext;

struct FrameConversion {
    SwsContext* toBgra = nullptr;
    SwsContext* fromBgra = nullptr;
    video_format format = VIDEO_FORMAT_NONE;   // what they were made for
    uint32_t width = 0, height = 0;
    bool fullRange = false;
    int colorSpace = 0;
};

// Whether frames of this format are converted (BGRA and BGRX need none).
bool NeedsConversion(video_format format);

// Converts frame into width x height BGRA rows without padding at bgra.
// False when the format is one the filter does not take.
bool ConvertToBgra(FrameConversion* conversion, const obs_source_frame* frame, uint8_t* bgra);

// Converts BGRA rows without padding back into frame's own planes.
bool ConvertFromBgra(FrameConversion* conversion, const uint8_t* bgra, obs_source_frame* frame);

void FreeFrameConversion(FrameConversion* conversion);
