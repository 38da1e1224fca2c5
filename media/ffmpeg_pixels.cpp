/*
 * Helpers shared by the FFmpeg image and video code. Two copy packed BGRA rows into and out of a
 * frame's first plane. The others classify a pixel format and make a swscale context use the
 * colours the frame declares.
 */
#include "media/ffmpeg_pixels.h"

#if FORMIX_HAVE_VIDEO

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cstddef>
#include <cstring>

void CopyRowsToFrame(const uint8_t* bgra, int width, int height, AVFrame* frame) {
    // The row offset is computed as ptrdiff_t, so a negative linesize steps upward. Exactly
    // width*4 bytes are copied per row, and the plane's padding bytes are left untouched.
    for (int y = 0; y < height; ++y)
        std::memcpy(frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0],
                    bgra + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
}

void CopyRowsFromFrame(const AVFrame* frame, int width, int height, uint8_t* bgra) {
    for (int y = 0; y < height; ++y)
        std::memcpy(bgra + static_cast<size_t>(y) * width * 4,
                    frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0], static_cast<size_t>(width) * 4);
}

bool IsRgbFormat(AVPixelFormat format) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    return descriptor && (descriptor->flags & AV_PIX_FMT_FLAG_RGB);
}

bool IsFullRangeYuv(AVPixelFormat format, AVColorRange range) {
    // A declared JPEG range is enough whatever the format. A J format counts as full range even
    // when the frame declares limited range.
    return range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P ||
           format == AV_PIX_FMT_YUVJ444P || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

void UseDeclaredColours(SwsContext* scaler, const AVFrame* frame) {
    AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    if (IsRgbFormat(format)) return;
    // Source matrix from the frame's colour space; source range 0 or 1 by IsFullRangeYuv. The
    // output uses the default table at full range 1, brightness 0, and contrast and saturation of
    // 1<<16, which is 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler, sws_getCoefficients(frame->colorspace),
                             IsFullRangeYuv(format, frame->color_range) ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT),
                             1, 0, 1 << 16, 1 << 16);
}

#endif
