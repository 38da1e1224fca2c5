// Pixels between formix's BGRA frames and the FFmpeg libraries' frames,
// for the parts of formix that use the libraries (video files, JPEG, WebP,
// TIFF and BMP images). Only in builds with the libraries
// (FORMIX_HAVE_VIDEO).
#pragma once

#if FORMIX_HAVE_VIDEO

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <cstdint>

// Rows of width*4 bytes between a packed buffer and a frame's first plane,
// whose rows may be padded (or run bottom-up, with a negative stride).
void CopyRowsToFrame(const uint8_t* bgra, int width, int height, AVFrame* frame);
void CopyRowsFromFrame(const AVFrame* frame, int width, int height, uint8_t* bgra);

// True for RGB formats (packed or planar, palette included); the others
// are YUV or gray.
bool IsRgbFormat(AVPixelFormat format);

// Full-range YUV: the range the frame declares, or one of the deprecated
// "J" formats, which mean full range whatever the frame says.
bool IsFullRangeYuv(AVPixelFormat format, AVColorRange range);

// Makes a YUV-to-BGRA conversion use the matrix and range the frame
// declares (swscale would otherwise take BT.601 limited range for all
// YUV). Does nothing for an RGB frame.
void UseDeclaredColours(SwsContext* scaler, const AVFrame* frame);

#endif
