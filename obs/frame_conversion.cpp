/*
 * Converts async frames between their own pixel formats and packed BGRA with libswscale.
 * PrepareScalers builds a pair of scalers of the same size, one to BGRA and one back, and caches
 * them under the frame's format, size, range flag and matched colour space. ConvertToBgra and
 * ConvertFromBgra each call it first, so both reuse the pair until a frame differs in one of
 * those. FreeFrameConversion releases the pair.
 */
#include "obs/frame_conversion.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cmath>

namespace {

// Formats without a mapping give AV_PIX_FMT_NONE, which makes PrepareScalers refuse the frame, so
// ConvertToBgra fails and the frame passes through.
AVPixelFormat PixelFormat(video_format format) {
    switch (format) {
        case VIDEO_FORMAT_I420: return AV_PIX_FMT_YUV420P;
        case VIDEO_FORMAT_I422: return AV_PIX_FMT_YUV422P;
        case VIDEO_FORMAT_I444: return AV_PIX_FMT_YUV444P;
        case VIDEO_FORMAT_NV12: return AV_PIX_FMT_NV12;
        case VIDEO_FORMAT_YUY2: return AV_PIX_FMT_YUYV422;
        case VIDEO_FORMAT_UYVY: return AV_PIX_FMT_UYVY422;
        case VIDEO_FORMAT_YVYU: return AV_PIX_FMT_YVYU422;
        case VIDEO_FORMAT_I40A: return AV_PIX_FMT_YUVA420P;
        case VIDEO_FORMAT_I42A: return AV_PIX_FMT_YUVA422P;
        case VIDEO_FORMAT_YUVA: return AV_PIX_FMT_YUVA444P;
        case VIDEO_FORMAT_Y800: return AV_PIX_FMT_GRAY8;
        case VIDEO_FORMAT_RGBA: return AV_PIX_FMT_RGBA;
        case VIDEO_FORMAT_BGR3: return AV_PIX_FMT_BGR24;
        default: return AV_PIX_FMT_NONE;
    }
}

// Any format other than these three counts as YUV here; the three are always treated as full
// range, whatever the frame's flag says.
bool IsYuv(video_format format) {
    return format != VIDEO_FORMAT_RGBA && format != VIDEO_FORMAT_BGR3 && format != VIDEO_FORMAT_Y800;
}

// The colour space a frame's matrix was made for: sources give the matrix
// alone, so it is matched against the matrices libobs makes.
int FrameColorSpace(const obs_source_frame* frame) {
    // The reference matrix is made for the frame's own range and format, so a 601 frame matches
    // only when its range flag matches too.
    video_range_type range = frame->full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    float matrix[16], low[3], high[3];
    // Each of the 16 entries must agree within 1e-4; a failed lookup or any other matrix falls
    // back to BT.709.
    if (video_format_get_parameters_for_format(VIDEO_CS_601, range, frame->format, matrix, low, high)) {
        bool same = true;
        for (int i = 0; i < 16 && same; ++i) same = std::fabs(matrix[i] - frame->color_matrix[i]) < 1e-4f;
        if (same) return SWS_CS_ITU601;
    }
    return SWS_CS_ITU709;
}

// Bicubic chroma, as libobs's own scaler: with no change of size it only
// matters for subsampled chroma. Measured against formix render on
// gradients (tests/obs), it lost fewer levels than bilinear, point, or
// bicubic with accurate rounding and full-width chroma.
constexpr int kScaleFlags = SWS_BICUBIC;

// Source and destination sizes are equal, so the scaler changes only the pixel format, and the
// filter only affects chroma subsampling.
SwsContext* MakeScaler(AVPixelFormat from, AVPixelFormat to, uint32_t width, uint32_t height, bool yuvFullRange,
                       int colorSpace, bool intoYuv) {
    int w = static_cast<int>(width), h = static_cast<int>(height);
    SwsContext* scaler = sws_getContext(w, h, from, w, h, to, kScaleFlags, nullptr, nullptr, nullptr);
    if (!scaler) return nullptr;
    const int* coefficients = sws_getCoefficients(colorSpace);
    // The BGRA side is always full range (1); only the YUV side follows yuvFullRange, on the input
    // when reading and on the output when writing.
    int sourceRange = intoYuv ? 1 : (yuvFullRange ? 1 : 0);
    int destinationRange = intoYuv ? (yuvFullRange ? 1 : 0) : 1;
    // Brightness 0, with contrast and saturation at 1 << 16, which is 1.0 in libswscale's 16.16
    // fixed point, so the colours are not adjusted.
    sws_setColorspaceDetails(scaler, coefficients, sourceRange, coefficients, destinationRange, 0, 1 << 16, 1 << 16);
    return scaler;
}

// Makes both conversions for the frame's format, size and colours,
// unless they are made already.
bool PrepareScalers(FrameConversion* conversion, const obs_source_frame* frame) {
    // The colour space is part of the cache key, so it is worked out before the comparison.
    int colorSpace = FrameColorSpace(frame);
    if (conversion->toBgra && conversion->format == frame->format && conversion->width == frame->width &&
        conversion->height == frame->height && conversion->fullRange == frame->full_range &&
        conversion->colorSpace == colorSpace)
        return true;
    // The old pair is freed before anything new is built, so an unknown format leaves the
    // conversion empty rather than stale.
    FreeFrameConversion(conversion);
    AVPixelFormat own = PixelFormat(frame->format);
    if (own == AV_PIX_FMT_NONE) return false;
    // For RGBA, BGR3 and Y800, range only matters on the BGRA side, which is already full.
    bool fullRange = frame->full_range || !IsYuv(frame->format);
    conversion->toBgra = MakeScaler(own, AV_PIX_FMT_BGRA, frame->width, frame->height, fullRange, colorSpace, false);
    conversion->fromBgra = MakeScaler(AV_PIX_FMT_BGRA, own, frame->width, frame->height, fullRange, colorSpace, true);
    // If either scaler fails, both are freed and format stays NONE, so the next frame tries again
    // from scratch.
    if (!conversion->toBgra || !conversion->fromBgra) {
        FreeFrameConversion(conversion);
        return false;
    }
    conversion->format = frame->format;
    conversion->width = frame->width;
    conversion->height = frame->height;
    // The raw flag is stored, not fullRange, because the cache check at the top compares against
    // frame->full_range.
    conversion->fullRange = frame->full_range;
    conversion->colorSpace = colorSpace;
    return true;
}

}  // namespace

bool NeedsConversion(video_format format) { return format != VIDEO_FORMAT_BGRA && format != VIDEO_FORMAT_BGRX; }

bool ConvertToBgra(FrameConversion* conversion, const obs_source_frame* frame, uint8_t* bgra) {
    if (!PrepareScalers(conversion, frame)) return false;
    int linesize[MAX_AV_PLANES];
    // OBS keeps unsigned strides; sws_scale takes int strides.
    for (int i = 0; i < MAX_AV_PLANES; ++i) linesize[i] = static_cast<int>(frame->linesize[i]);
    uint8_t* output[] = {bgra, nullptr, nullptr, nullptr};
    // One plane with a stride of width*4: for example, 1920 wide gives 7680 bytes a row, with no
    // padding.
    int outputLinesize[] = {static_cast<int>(frame->width * 4), 0, 0, 0};
    // This succeeds only when libswscale reports writing every row of the frame.
    return sws_scale(conversion->toBgra, frame->data, linesize, 0, static_cast<int>(frame->height), output,
                     outputLinesize) == static_cast<int>(frame->height);
}

bool ConvertFromBgra(FrameConversion* conversion, const uint8_t* bgra, obs_source_frame* frame) {
    if (!PrepareScalers(conversion, frame)) return false;
    int linesize[MAX_AV_PLANES];
    for (int i = 0; i < MAX_AV_PLANES; ++i) linesize[i] = static_cast<int>(frame->linesize[i]);
    const uint8_t* input[] = {bgra, nullptr, nullptr, nullptr};
    int inputLinesize[] = {static_cast<int>(frame->width * 4), 0, 0, 0};
    return sws_scale(conversion->fromBgra, input, inputLinesize, 0, static_cast<int>(frame->height), frame->data,
                     linesize) > 0;
}

// Pointers are cleared so that a second call frees nothing twice. The format is reset so
// PrepareScalers finds no cached pair.
void FreeFrameConversion(FrameConversion* conversion) {
    sws_freeContext(conversion->toBgra);
    sws_freeContext(conversion->fromBgra);
    conversion->toBgra = nullptr;
    conversion->fromBgra = nullptr;
    conversion->format = VIDEO_FORMAT_NONE;
}
