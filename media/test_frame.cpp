#include "media/test_frame.h"

namespace {

struct Bgr {
    uint8_t b, g, r;
};

// White, yellow, cyan, green, magenta, red, blue, black: every channel is
// either 0 or 255, out of the video range on one side or the other.
const Bgr kBars[] = {{255, 255, 255}, {0, 255, 255}, {255, 255, 0}, {0, 255, 0},
                     {255, 0, 255},   {0, 0, 255},   {255, 0, 0},   {0, 0, 0}};
constexpr int kBarCount = sizeof kBars / sizeof kBars[0];

// Either side of the limits, and the limits themselves.
const uint8_t kSteps[] = {0, 8, 16, 19, 20, 21, 128, 234, 235, 236, 247, 255};
constexpr int kStepCount = sizeof kSteps / sizeof kSteps[0];

void Put(Frame* frame, int32_t x, int32_t y, Bgr colour) {
    uint8_t* pixel = &frame->bgra[(static_cast<size_t>(y) * frame->width + x) * 4];
    pixel[0] = colour.b;
    pixel[1] = colour.g;
    pixel[2] = colour.r;
    pixel[3] = 255;
}

uint8_t RampAt(int32_t x, int32_t width) { return width > 1 ? static_cast<uint8_t>(x * 255 / (width - 1)) : 0; }

// The band a row belongs to, by twenty-fourths of the height.
enum class Band { Bars, GreyRamp, RedRamp, GreenRamp, BlueRamp, Steps };

Band BandOf(int32_t y, int32_t height) {
    int64_t part = static_cast<int64_t>(y) * 24 / height;   // 0..23
    if (part < 12) return Band::Bars;
    if (part < 15) return Band::GreyRamp;
    if (part < 16) return Band::RedRamp;
    if (part < 17) return Band::GreenRamp;
    if (part < 18) return Band::BlueRamp;
    return Band::Steps;
}

Bgr ColourAt(Band band, int32_t x, int32_t width) {
    uint8_t ramp = RampAt(x, width);
    switch (band) {
        case Band::Bars: return kBars[static_cast<int64_t>(x) * kBarCount / width];
        case Band::GreyRamp: return {ramp, ramp, ramp};
        case Band::RedRamp: return {0, 0, ramp};
        case Band::GreenRamp: return {0, ramp, 0};
        case Band::BlueRamp: return {ramp, 0, 0};
        case Band::Steps: break;
    }
    uint8_t step = kSteps[static_cast<int64_t>(x) * kStepCount / width];
    return {step, step, step};
}

}  // namespace

void DrawTestFrame(int32_t width, int32_t height, Frame* frame) {
    ResizeFrame(frame, width, height);
    for (int32_t y = 0; y < height; ++y) {
        Band band = BandOf(y, height);
        for (int32_t x = 0; x < width; ++x) Put(frame, x, y, ColourAt(band, x, width));
    }
}
