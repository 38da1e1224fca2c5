#include "obs/frame_conversion.h"

#include <cmath>

namespace {

// The colour space a frame's matrix was made for: sources give the matrix
// alone, so it is matched against the matrices libobs makes.
video_colorspace FrameColorSpace(const obs_source_frame* frame) {
    const video_colorspace spaces[] = {VIDEO_CS_709, VIDEO_CS_601, VIDEO_CS_2100_PQ};
    video_range_type range = frame->full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    for (video_colorspace space : spaces) {
        float matrix[16], low[3], high[3];
        if (!video_format_get_parameters_for_format(space, range, frame->format, matrix, low, high)) continue;
        bool same = true;
        for (int i = 0; i < 16 && same; ++i) same = std::fabs(matrix[i] - frame->color_matrix[i]) < 1e-4f;
        if (same) return space;
    }
    return VIDEO_CS_709;
}

video_scale_info FrameInfo(const obs_source_frame* frame) {
    video_scale_info info = {};
    info.format = frame->format;
    info.width = frame->width;
    info.height = frame->height;
    info.range = frame->full_range ? VIDEO_RANGE_FULL : VIDEO_RANGE_PARTIAL;
    info.colorspace = FrameColorSpace(frame);
    return info;
}

bool SameInfo(const video_scale_info& a, const video_scale_info& b) {
    return a.format == b.format && a.width == b.width && a.height == b.height && a.range == b.range &&
           a.colorspace == b.colorspace;
}

// Makes both scalers for the frame's format, size and colours, unless
// they are made already.
bool PrepareScalers(FrameConversion* conversion, const obs_source_frame* frame) {
    video_scale_info info = FrameInfo(frame);
    if (conversion->toBgra && conversion->fromBgra && SameInfo(info, conversion->frameInfo)) return true;
    FreeFrameConversion(conversion);
    video_scale_info bgra = info;
    bgra.format = VIDEO_FORMAT_BGRA;
    bgra.range = VIDEO_RANGE_FULL;
    // Bicubic: with no change of size it only matters for the chroma of
    // subsampled formats, where it keeps edges closest to the source.
    if (video_scaler_create(&conversion->toBgra, &bgra, &info, VIDEO_SCALE_BICUBIC) != VIDEO_SCALER_SUCCESS ||
        video_scaler_create(&conversion->fromBgra, &info, &bgra, VIDEO_SCALE_BICUBIC) != VIDEO_SCALER_SUCCESS) {
        FreeFrameConversion(conversion);
        return false;
    }
    conversion->frameInfo = info;
    return true;
}

}  // namespace

bool NeedsConversion(video_format format) { return format != VIDEO_FORMAT_BGRA && format != VIDEO_FORMAT_BGRX; }

bool ConvertToBgra(FrameConversion* conversion, const obs_source_frame* frame, uint8_t* bgra) {
    if (!PrepareScalers(conversion, frame)) return false;
    uint8_t* output[] = {bgra};
    const uint32_t outputLinesize[] = {frame->width * 4};
    return video_scaler_scale(conversion->toBgra, output, outputLinesize, frame->data, frame->linesize);
}

bool ConvertFromBgra(FrameConversion* conversion, const uint8_t* bgra, obs_source_frame* frame) {
    if (!PrepareScalers(conversion, frame)) return false;
    const uint8_t* input[] = {bgra};
    const uint32_t inputLinesize[] = {frame->width * 4};
    return video_scaler_scale(conversion->fromBgra, frame->data, frame->linesize, input, inputLinesize);
}

void FreeFrameConversion(FrameConversion* conversion) {
    if (conversion->toBgra) video_scaler_destroy(conversion->toBgra);
    if (conversion->fromBgra) video_scaler_destroy(conversion->fromBgra);
    conversion->toBgra = nullptr;
    conversion->fromBgra = nullptr;
}
