// Async frames in the formats sources deliver (I420, I422, I444, NV12,
// YUY2, I40A ...) turned into BGRA rows for the engine and back, with
// libobs's scaler (libswscale underneath). The scalers are kept per
// instance and made again only when the format, size or colours change.
#pragma once

#include <obs.h>
#include <media-io/video-scaler.h>

#include <cstdint>

struct FrameConversion {
    video_scaler_t* toBgra = nullptr;
    video_scaler_t* fromBgra = nullptr;
    video_scale_info frameInfo = {};   // what the scalers were made for
};

// Whether a frame of this format goes through the conversion (BGRA and
// BGRX need none; formats libobs cannot scale pass through unfiltered).
bool NeedsConversion(video_format format);

// Converts frame into width x height BGRA rows without padding at bgra.
// False when libobs has no scaler for the frame's format.
bool ConvertToBgra(FrameConversion* conversion, const obs_source_frame* frame, uint8_t* bgra);

// Converts BGRA rows without padding back into frame's own planes.
bool ConvertFromBgra(FrameConversion* conversion, const uint8_t* bgra, obs_source_frame* frame);

void FreeFrameConversion(FrameConversion* conversion);
