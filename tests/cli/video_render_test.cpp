// formix render with video files: raw frames into a video and back keep
// their count, a frame survives the codec within a tolerance, and each
// frame read from a video gets its index as the time. Builds without
// video support refuse video paths without making a file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/cli/cli_test_support.h"

namespace {

class VideoRenderTest : public ScratchFolderTest {};

constexpr int kSide = 32;
constexpr int kFrames = 6;
constexpr size_t kFrameBytes = kSide * kSide * 4;

// Smooth ramps, which a lossy codec keeps closely: blue across, green
// down, red 128.
std::string RampClip() {
    std::string frame;
    for (int row = 0; row < kSide; ++row)
        for (int x = 0; x < kSide; ++x) frame += {char(x * 8), char(row * 8), char(128), char(255)};
    std::string clip;
    for (int i = 0; i < kFrames; ++i) clip += frame;
    return clip;
}

#if FORMIX_HAVE_VIDEO

// The mean and the largest difference of one channel between two frames.
struct Difference {
    double mean;
    int largest;
};

Difference ChannelDifference(const std::string& a, const std::string& b, int channel) {
    Difference difference = {0, 0};
    for (size_t i = channel; i < a.size() && i < b.size(); i += 4) {
        int d = std::abs(static_cast<uint8_t>(a[i]) - static_cast<uint8_t>(b[i]));
        difference.mean += d;
        if (d > difference.largest) difference.largest = d;
    }
    difference.mean /= static_cast<double>(a.size() / 4);
    return difference;
}

TEST_F(VideoRenderTest, RawFramesIntoAVideoAndBackKeepTheirCountAndLook) {
    WriteBytes(Path("clip.raw"), RampClip());
    CommandRun run = RunRender({"--size", "32x32", "-r", "t*40", Path("clip.raw"), Path("clip.mp4")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = RunRender({Path("clip.mp4"), Path("back.raw")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string back = ReadBytes(Path("back.raw"));
    ASSERT_EQ(back.size(), kFrames * kFrameBytes);
    std::string expected = RampClip().substr(3 * kFrameBytes, kFrameBytes);
    for (size_t i = 2; i < expected.size(); i += 4) expected[i] = char(3 * 40);
    std::string frame = back.substr(3 * kFrameBytes, kFrameBytes);
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        Difference difference = ChannelDifference(frame, expected, c);
        EXPECT_LT(difference.mean, 4);
        EXPECT_LT(difference.largest, 32);
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"back.raw", "clip.mp4", "clip.raw"}));
}

TEST_F(VideoRenderTest, FramesOfAVideoAreTimedByTheirIndex) {
    WriteBytes(Path("clip.raw"), RampClip());
    ASSERT_EQ(RunRender({"--size", "32x32", Path("clip.raw"), Path("clip.mp4")}).exitCode, 0);
    CommandRun run = RunRender({"-g", "t*40", "-b", "T", Path("clip.mp4"), "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.out.size(), kFrames * kFrameBytes);
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(static_cast<uint8_t>(run.out[i * kFrameBytes + 1]), i * 40);
        EXPECT_EQ(static_cast<uint8_t>(run.out[i * kFrameBytes]), kFrames - 1);
    }
}

// --frame of a video is the frame a render of the whole video gives, into
// an image; a .mkv does not store its count, so its end is found reading.
TEST_F(VideoRenderTest, FrameOfAVideoIsThatFrameOfTheWholeRender) {
    WriteBytes(Path("clip.raw"), RampClip());
    ASSERT_EQ(RunRender({"--size", "32x32", "-r", "t*40", Path("clip.raw"), Path("clip.mkv")}).exitCode, 0);
    const std::string total = std::to_string(kFrames - 1);
    CommandRun whole = RunRender({"-g", "t*30", "-b", "T", "--total", total, Path("clip.mkv"), "-"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(whole.out.size(), kFrames * kFrameBytes);
    for (int frame : {0, 4, kFrames - 1}) {
        SCOPED_TRACE(frame);
        CommandRun run = RunRender({"-g", "t*30", "-b", "T", "--frame", std::to_string(frame), "--total", total,
                                    Path("clip.mkv"), Path("frame.bmp")});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        ASSERT_EQ(RunRender({Path("frame.bmp"), Path("frame.raw")}).exitCode, 0);
        EXPECT_TRUE(ReadBytes(Path("frame.raw")) == whole.out.substr(frame * kFrameBytes, kFrameBytes));
    }
    CommandRun past = RunRender({"--frame", std::to_string(kFrames), Path("clip.mkv"), Path("past.png")});
    EXPECT_EQ(past.exitCode, 1);
    EXPECT_NE(past.err.find("clip.mkv has 6 frames, so --frame takes 0 to 5"), std::string::npos) << past.err;
    EXPECT_FALSE(Exists(Path("past.png")));
}

// A .mkv file does not store its frame count: the second frame read
// shows that the PNG cannot hold the input.
TEST_F(VideoRenderTest, AVideoOfSeveralFramesDoesNotFitAPng) {
    WriteBytes(Path("clip.raw"), RampClip());
    ASSERT_EQ(RunRender({"--size", "32x32", Path("clip.raw"), Path("clip.mkv")}).exitCode, 0);
    CommandRun run = RunRender({Path("clip.mkv"), Path("frame.png")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("frame.png holds one image"), std::string::npos) << run.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"clip.mkv", "clip.raw"}));
}

#else

TEST_F(VideoRenderTest, VideoPathsAreRefusedWithoutVideoSupport) {
    WriteBytes(Path("clip.raw"), RampClip());
    CommandRun run = RunRender({"--size", "32x32", Path("clip.raw"), Path("clip.mp4")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("no video support"), std::string::npos) << run.err;
    run = RunRender({Path("clip.mp4"), Path("out.raw")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Names(), std::vector<std::string>{"clip.raw"});
}

#endif

}  // namespace
