// Every effect of the gallery, rendered: the same bytes on every backend
// the build has (the interpreter, the x86-32 code of a 32-bit build, the
// x86-64 and vector code of a 64-bit one) for a few frame shapes and
// times; a picture that the effect changes; and a visible change from each
// slider it lists.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "engine/formula_check.h"
#include "engine/frame_filter.h"
#include "engine/preset_library.h"
#include "runtime/formula_runner.h"

// A failing case is named by its effect, not dumped as bytes.
void PrintTo(const Preset& preset, std::ostream* out) { *out << preset.name; }

namespace {

struct Shape {
    int32_t width, height;
};

// Odd shapes too: a row routine's tail, a centre between pixels.
const Shape kShapes[] = {{64, 48}, {37, 23}};
// Where an effect must show: large enough for one whose offsets scale with
// the frame (a 1/32 of its width) to move something.
const Shape kLookShape = {256, 144};
const int32_t kTimes[] = {0, 9, 20};
const int32_t kTotal = 20;

// Every time of the clip, for what an effect does on some frames only (a
// strobe flashes on the last frame of its beat).
std::vector<int32_t> EveryTime() {
    std::vector<int32_t> times;
    for (int32_t t = 0; t <= kTotal; ++t) times.push_back(t);
    return times;
}

// Something like a photograph: smooth gradients, a bright disc, an edge,
// some texture and a few transparent pixels, so colour, blur, key and
// distortion effects all have something to act on.
std::vector<uint8_t> SourceFrame(Shape shape) {
    std::vector<uint8_t> bgra(static_cast<size_t>(shape.width) * shape.height * 4);
    uint32_t noise = 12345;
    for (int32_t y = 0; y < shape.height; ++y)
        for (int32_t x = 0; x < shape.width; ++x) {
            uint8_t* pixel = &bgra[(static_cast<size_t>(y) * shape.width + x) * 4];
            noise = noise * 1103515245u + 12345u;
            int dx = x - shape.width / 3, dy = y - shape.height / 2;
            bool disc = dx * dx + dy * dy < shape.height * shape.height / 9;
            int grain = static_cast<int>((noise >> 16) & 15) - 8;
            auto clamp = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            pixel[0] = clamp((disc ? 40 : 200 * y / shape.height) + grain);
            pixel[1] = clamp((disc ? 220 : 60 + 120 * x / shape.width) + grain);
            pixel[2] = clamp((x > shape.width * 2 / 3 ? 230 : 90) + grain);
            pixel[3] = (x + y) % 17 == 0 ? 0 : 255;
        }
    return bgra;
}

// One instance of the effect, kept over the renders of a test: its
// formulas are compiled once, sliders and shapes change between frames.
struct PresetFilter {
    FrameFilter filter;
    explicit PresetFilter(const Preset& preset) {
        FilterSettings settings;
        StartFilterSettings(&settings);
        ApplyPreset(preset, &settings);
        StartFrameFilter(&filter, settings);
    }
    ~PresetFilter() { StopFrameFilter(&filter); }

    // The frame, or nothing with the message in *error.
    std::vector<uint8_t> Render(const int32_t sliders[kSliderCount], Shape shape, int32_t time, std::string* error) {
        SetFrameFilterSliders(&filter, sliders);
        std::vector<uint8_t> source = SourceFrame(shape), result(source.size());
        if (!FilterFrame(&filter, source.data(), shape.width, shape.height, time, kTotal, result.data(), error))
            result.clear();
        return result;
    }
};

void PresetSliders(const Preset& preset, int32_t sliders[kSliderCount]) {
    for (int j = 0; j < kSliderCount; ++j) sliders[j] = preset.slider[j].used ? preset.slider[j].value : 0;
}

class PresetRenderTest : public testing::TestWithParam<Preset> {
protected:
    void TearDown() override { SelectBackend(DefaultBackend()); }
};

TEST_P(PresetRenderTest, EveryBackendRendersTheSameBytes) {
    const Preset& preset = GetParam();
    int32_t sliders[kSliderCount];
    PresetSliders(preset, sliders);
    std::vector<std::vector<uint8_t>> reference;
    std::string error;
    for (Backend backend : AvailableBackends()) {
        ASSERT_TRUE(SelectBackend(backend));
        PresetFilter filter(preset);
        size_t frame = 0;
        for (Shape shape : kShapes)
            for (int32_t time : kTimes) {
                std::vector<uint8_t> bytes = filter.Render(sliders, shape, time, &error);
                ASSERT_FALSE(bytes.empty()) << error;
                // The interpreter comes first: the reference.
                if (backend == Backend::Interpreter) reference.push_back(bytes);
                EXPECT_EQ(bytes, reference[frame++]) << preset.name << " on " << BackendName(backend) << ", "
                                                     << shape.width << "x" << shape.height << " at t " << time;
            }
    }
}

TEST_P(PresetRenderTest, TheEffectChangesThePicture) {
    const Preset& preset = GetParam();
    int32_t sliders[kSliderCount];
    PresetSliders(preset, sliders);
    PresetFilter filter(preset);
    std::string error;
    bool changed = false;
    for (int32_t time : EveryTime())
        changed = changed || filter.Render(sliders, kLookShape, time, &error) != SourceFrame(kLookShape);
    EXPECT_TRUE(changed) << preset.name << " gives back its source at every time";
}

TEST_P(PresetRenderTest, EachListedSliderChangesTheOutput) {
    const Preset& preset = GetParam();
    PresetFilter filter(preset);
    std::string error;
    for (int j = 0; j < kSliderCount; ++j) {
        if (!preset.slider[j].used) continue;
        bool changed = false;
        for (int32_t time : EveryTime()) {
            int32_t low[kSliderCount], high[kSliderCount];
            PresetSliders(preset, low);
            PresetSliders(preset, high);
            low[j] = 0;
            high[j] = 255;
            changed = changed || filter.Render(low, kLookShape, time, &error) != filter.Render(high, kLookShape, time, &error);
        }
        EXPECT_TRUE(changed) << preset.name << ": slider " << j << " (" << preset.slider[j].label
                             << ") changes nothing from 0 to 255";
    }
}

std::string PresetTestName(const testing::TestParamInfo<Preset>& info) {
    std::string name = info.param.name;
    for (char& c : name)
        if (c == '-') c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Gallery, PresetRenderTest, testing::ValuesIn(BuiltInPresets().presets), PresetTestName);

}  // namespace
