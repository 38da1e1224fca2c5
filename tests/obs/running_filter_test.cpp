// The set both filters share, updated from one thread while another
// filters frames, as OBS's UI and video threads do: every frame is
// rendered by one whole set, formulas and sliders together, never by a
// half-updated one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/filter_parameters.h"
#include "obs/running_filter.h"

namespace {

constexpr uint32_t kWidth = 29, kHeight = 17;

std::vector<uint8_t> Frame() {
    std::vector<uint8_t> bgra(kWidth * kHeight * 4);
    for (size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<uint8_t>(i * 7 + i / 13);
    return bgra;
}

ObsFilterSettings Settings(const char* blue, const char* green, int32_t slider3) {
    ObsFilterSettings settings;
    settings.parameters.formula[0] = blue;
    settings.parameters.formula[1] = green;
    settings.sliders[3] = slider3;
    return settings;
}

// What the engine alone makes of the frame with these settings.
std::vector<uint8_t> Expected(const ObsFilterSettings& settings, const std::vector<uint8_t>& frame) {
    FilterSettings built;
    std::string fault;
    EXPECT_TRUE(BuildFilterSettings(settings.parameters, &built, &fault)) << fault;
    std::memcpy(built.sliderValue, settings.sliders, sizeof settings.sliders);
    FrameFilter filter;
    StartFrameFilter(&filter, built);
    std::vector<uint8_t> out(frame.size());
    EXPECT_TRUE(FilterFrame(&filter, frame.data(), kWidth, kHeight, 0, 0, out.data(), &fault)) << fault;
    StopFrameFilter(&filter);
    return out;
}

TEST(RunningFilter, UpdatesFromAnotherThreadNeverMixTwoSets) {
    // Two sets of formulas, and the first again with other sliders: a
    // frame made with one set's formulas and another's sliders, or with
    // a set half built, matches none of them.
    const ObsFilterSettings sets[] = {Settings("(b + ctl(3)) & 255", "src(x + 1, y, 1)", 10),
                                      Settings("b ^ ctl(3)", "src(x, y + 1, 1)", 20),
                                      Settings("(b + ctl(3)) & 255", "src(x + 1, y, 1)", 99)};
    std::vector<uint8_t> frame = Frame();
    std::vector<std::vector<uint8_t>> expected;
    for (const ObsFilterSettings& set : sets) expected.push_back(Expected(set, frame));

    RunningFilter running;
    UpdateRunningFilter(&running, sets[0]);
    std::atomic<bool> done{false};
    std::thread updater([&] {
        for (int i = 0; !done; ++i) {
            UpdateRunningFilter(&running, sets[i % 3]);
            std::this_thread::yield();
        }
    });
    int matched[3] = {};
    // At least 300 frames, and on until both sets have been seen: on a
    // busy machine the updater may not run at all during the first ones.
    // The bound only ends a test whose updates never land.
    auto bothSeen = [&] { return matched[0] + matched[2] > 0 && matched[1] > 0; };
    for (int n = 0; n < 300 || (!bothSeen() && n < 200000); ++n) {
        ReserveFrames(&running, kWidth, kHeight);
        std::memcpy(running.source.data(), frame.data(), frame.size());
        ASSERT_TRUE(FilterHeldFrame(&running, kWidth, kHeight));
        int which = -1;
        for (int k = 0; k < 3; ++k)
            if (std::memcmp(running.destination.data(), expected[k].data(), frame.size()) == 0) which = k;
        ASSERT_NE(which, -1) << "frame " << n << " matches no set";
        ++matched[which];
    }
    done = true;
    updater.join();
    StopRunningFilter(&running);
    // The updates did land while frames were filtered.
    EXPECT_GT(matched[0] + matched[2], 0);
    EXPECT_GT(matched[1], 0);
}

// t is the number of frames filtered before; a fault passes frames
// through without counting them.
TEST(RunningFilter, CountsTheFramesItFilters) {
    RunningFilter running;
    ObsFilterSettings settings;
    settings.parameters.formula[0] = "t";
    UpdateRunningFilter(&running, settings);
    ReserveFrames(&running, kWidth, kHeight);
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(FilterHeldFrame(&running, kWidth, kHeight));
        EXPECT_EQ(running.destination[0], t);
    }
    settings.parameters.formula[0] = "t +";
    EXPECT_NE(UpdateRunningFilter(&running, settings), "");
    EXPECT_FALSE(FilterHeldFrame(&running, kWidth, kHeight));
    settings.parameters.formula[0] = "t * 2";
    EXPECT_EQ(UpdateRunningFilter(&running, settings), "");
    ASSERT_TRUE(FilterHeldFrame(&running, kWidth, kHeight));
    EXPECT_EQ(running.destination[0], 6);
    StopRunningFilter(&running);
}

}  // namespace
