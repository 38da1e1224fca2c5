// A frame as the tool passes it around: BGRA bytes, four to a pixel, rows
// top to bottom with no padding, the layout of the host's pixel maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct Frame {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bgra;
};

// The largest frames the tool takes. A frame is held four times over (read,
// the host's source and destination maps, written), which must fit in a
// 32-bit process; 2^25 pixels still takes an 8K frame.
constexpr int32_t kMaxFrameSide = 16384;
constexpr int64_t kMaxFramePixels = int64_t(1) << 25;

inline bool FrameSizeAllowed(int64_t width, int64_t height) {
    return width >= 1 && height >= 1 && width <= kMaxFrameSide && height <= kMaxFrameSide &&
           width * height <= kMaxFramePixels;
}

inline size_t FrameBytes(int32_t width, int32_t height) {
    return static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
}

// A count of frames for messages: "1 frame", "2 frames".
inline std::string FrameCountText(int64_t frames) {
    return std::to_string(frames) + (frames == 1 ? " frame" : " frames");
}

inline void ResizeFrame(Frame* frame, int32_t width, int32_t height) {
    frame->width = width;
    frame->height = height;
    frame->bgra.assign(FrameBytes(width, height), 0);
}
