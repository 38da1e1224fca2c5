// Video files in and out: a generated clip written and read back through
// every container formix chooses a codec for, the refusals of bad inputs,
// and that the target path only ever holds a finished file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/video_io.h"

namespace {

#if FORMIX_HAVE_VIDEO

using Frame = std::vector<uint8_t>;

// Width and height are even, so formats with subsampled chroma accept them, and 64 pixels is eight
// bars of 8 pixels.
const int kWidth = 64;
const int kHeight = 48;
const int kFrames = 12;
// Every clip is written at this rate; the lossless round trip expects it back within 1e-6, the
// lossy ones within 0.01.
const double kRate = 24.0;

// Eight vertical bars moving 4 pixels a frame, over a vertical ramp in
// green: a frame read in the wrong order, shifted or upside down differs
// from the one written by far more than a lossy codec's error. Alpha
// differs per bar, to show which formats keep it.
Frame MovingBars(int width, int height, int index) {
    // Blue and red of each bar; green comes from the row and alpha from the bar index.
    static const uint8_t kBars[8][2] = {{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 32}, {32, 200}, {200, 96}, {64, 160}};
    Frame frame(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The bar under a pixel: the picture moves 4 pixels left each frame and wraps after 8
            // bars. For example, x = 0 in frame 2 gives (0 + 8) / 8 = bar 1, and frame 16 repeats
            // frame 0.
            int bar = ((x + 4 * index) / 8) % 8;
            uint8_t* pixel = &frame[(static_cast<size_t>(y) * width + x) * 4];
            pixel[0] = kBars[bar][0];
            // Green runs from 40 on the top row to 220 on the bottom one, so the height must be at
            // least 2.
            pixel[1] = static_cast<uint8_t>(40 + 180 * y / (height - 1));
            pixel[2] = kBars[bar][1];
            // Alpha is 16, 48, ... 240, one step of 32 per bar.
            pixel[3] = static_cast<uint8_t>(16 + 32 * bar);
        }
    return frame;
}

// Mean absolute difference of the colour bytes (alpha left out).
double ColourError(const Frame& a, const Frame& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (i % 4 != 3) sum += std::abs(int(a[i]) - int(b[i]));
    // Divides by the count of colour bytes, three per pixel; b is taken to be as long as a.
    return sum / (a.size() / 4 * 3);
}

bool AllAlphaIs(const Frame& frame, uint8_t alpha) {
    for (size_t i = 3; i < frame.size(); i += 4)
        if (frame[i] != alpha) return false;
    return true;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test works in a directory of its own, removed afterwards.
class VideoFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/formix-video-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        directory_ = name;
    }
    void TearDown() override {
        // The error_code form does not throw, so a leftover that cannot be removed does not fail
        // teardown.
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }

    std::string PathOf(const std::string& name) const { return directory_ + "/" + name; }

    // The directory iterator skips . and .., so an empty result means the test created nothing.
    std::vector<std::string> Entries() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void WriteText(const std::string& name, const std::string& text) const {
        // The unnamed stream closes at the end of the statement, so the file is complete before
        // anything reads it.
        std::ofstream(PathOf(name), std::ios::binary) << text;
    }

    std::string ReadText(const std::string& name) const {
        std::ifstream in(PathOf(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Writes the moving bars; false (with the message) at the first failure.
    bool WriteClip(const std::string& name, int width, int height, int frames, std::string* error) const {
        VideoWriter* writer = nullptr;
        if (!OpenVideoWriter(PathOf(name).c_str(), width, height, kRate, &writer, error)) return false;
        for (int i = 0; i < frames; ++i)
            if (!WriteVideoFrame(writer, MovingBars(width, height, i).data(), error)) {
                // The writer is aborted rather than left open, so a failed frame leaves no
                // temporary file behind.
                AbortVideoWriter(writer);
                return false;
            }
        return FinishVideoWriter(writer, error);
    }

    // Every frame of a file; empty with a test failure when it cannot be read.
    std::vector<Frame> ReadClip(const std::string& name, VideoInfo* info) const {
        VideoReader* reader = nullptr;
        std::string error;
        if (!OpenVideoReader(PathOf(name).c_str(), &reader, info, &error)) {
            ADD_FAILURE() << error;
            return {};
        }
        std::vector<Frame> frames;
        // One buffer, sized from the opened file's info, is filled for each frame read and then
        // copied into the list.
        Frame frame(static_cast<size_t>(info->width) * info->height * 4);
        int result;
        while ((result = ReadVideoFrame(reader, frame.data(), &error)) == 1) frames.push_back(frame);
        EXPECT_EQ(result, 0) << error;
        EXPECT_EQ(ReadVideoFrame(reader, frame.data(), &error), 0) << "the end is reported again";
        CloseVideoReader(reader);
        return frames;
    }

    std::string directory_;
};

// --- Round trips -----------------------------------------------------------

TEST_F(VideoFiles, MkvIsLosslessAndKeepsAlpha) {
    std::string error;
    ASSERT_TRUE(WriteClip("clip.mkv", kWidth, kHeight, kFrames, &error)) << error;
    VideoInfo info{};
    std::vector<Frame> frames = ReadClip("clip.mkv", &info);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);
    EXPECT_NEAR(info.framesPerSecond, kRate, 1e-6);
    EXPECT_TRUE(info.frameCount == -1 || info.frameCount == kFrames) << info.frameCount;
    ASSERT_EQ(frames.size(), size_t(kFrames));
    // Byte-for-byte equality, alpha included, since this test holds the container to be lossless.
    for (int i = 0; i < kFrames; ++i) EXPECT_TRUE(frames[i] == MovingBars(kWidth, kHeight, i)) << "frame " << i;
}

TEST_F(VideoFiles, LossyFormatsKeepCountSizeRateAndPictureInOrder) {
    for (const char* extension : {"mp4", "mov", "avi", "webm"}) {
        SCOPED_TRACE(extension);
        std::string name = std::string("clip.") + extension;
        std::string error;
        ASSERT_TRUE(WriteClip(name, kWidth, kHeight, kFrames, &error)) << error;
        VideoInfo info{};
        std::vector<Frame> frames = ReadClip(name, &info);
        EXPECT_EQ(info.width, kWidth);
        EXPECT_EQ(info.height, kHeight);
        EXPECT_NEAR(info.framesPerSecond, kRate, 0.01);
        // Only the frame count is left unchecked for WebM; size, rate and pictures are checked as
        // for the other three.
        if (std::string(extension) != "webm") {
            EXPECT_EQ(info.frameCount, kFrames);
        }
        ASSERT_EQ(frames.size(), size_t(kFrames));
        for (int i = 0; i < kFrames; ++i) {
            Frame written = MovingBars(kWidth, kHeight, i);
            Frame next = MovingBars(kWidth, kHeight, (i + 1) % kFrames);
            // A mean error under 6 levels per colour byte allows for lossy coding.
            EXPECT_LT(ColourError(frames[i], written), 6.0) << "frame " << i;
            // The frame read must be at least four times closer to the frame written at its index
            // than to the next one. The next frame's bars are shifted 4 pixels, so a frame that is
            // out of order or shifted fails this check.
            EXPECT_LT(ColourError(frames[i], written) * 4, ColourError(frames[i], next)) << "frame " << i;
            // These containers read back opaque: every alpha byte is 255, whatever was written.
            EXPECT_TRUE(AllAlphaIs(frames[i], 255)) << "frame " << i;
        }
    }
}

TEST_F(VideoFiles, OddSizesNeedAFormatWithFullChroma) {
    std::string error;
    // A 63x47 mp4 is refused with a message that names the size and asks for even sides, and no
    // file, temporary or final, is left.
    EXPECT_FALSE(WriteClip("odd.mp4", 63, 47, 2, &error));
    EXPECT_TRUE(Contains(error, "63x47") && Contains(error, "even")) << error;
    EXPECT_TRUE(Entries().empty());

    // The same odd size is accepted in mkv and read back exactly.
    ASSERT_TRUE(WriteClip("odd.mkv", 63, 47, 3, &error)) << error;
    VideoInfo info{};
    std::vector<Frame> frames = ReadClip("odd.mkv", &info);
    EXPECT_EQ(info.width, 63);
    EXPECT_EQ(info.height, 47);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(frames[2] == MovingBars(63, 47, 2));
}

// --- The target holds only finished files ------------------------------------

TEST_F(VideoFiles, WritingGoesToATemporaryFileBesideTheTarget) {
    VideoWriter* writer = nullptr;
    std::string error;
    ASSERT_TRUE(OpenVideoWriter(PathOf("clip.mp4").c_str(), kWidth, kHeight, kRate, &writer, &error)) << error;
    ASSERT_TRUE(WriteVideoFrame(writer, MovingBars(kWidth, kHeight, 0).data(), &error)) << error;
    // While writing, the directory holds one file that is not the target; its name is a dot, then
    // the target's name, then .formix-.
    std::vector<std::string> during = Entries();
    ASSERT_EQ(during.size(), 1u);
    EXPECT_NE(during[0], "clip.mp4");
    EXPECT_EQ(during[0].rfind(".clip.mp4.formix-", 0), 0u) << during[0];

    ASSERT_TRUE(FinishVideoWriter(writer, &error)) << error;
    EXPECT_EQ(Entries(), std::vector<std::string>{"clip.mp4"});
}

TEST_F(VideoFiles, AbortLeavesNoFileAndWhateverWasAtTheTarget) {
    WriteText("kept.mkv", "an earlier file");
    // This runs once for a name with nothing there and once for a name holding an earlier file.
    // After each abort the directory holds only kept.mkv, and its text is unchanged.
    for (const char* name : {"new.mkv", "kept.mkv"}) {
        SCOPED_TRACE(name);
        VideoWriter* writer = nullptr;
        std::string error;
        ASSERT_TRUE(OpenVideoWriter(PathOf(name).c_str(), kWidth, kHeight, kRate, &writer, &error)) << error;
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(WriteVideoFrame(writer, MovingBars(kWidth, kHeight, i).data(), &error));
        AbortVideoWriter(writer);
        EXPECT_EQ(Entries(), std::vector<std::string>{"kept.mkv"});
    }
    EXPECT_EQ(ReadText("kept.mkv"), "an earlier file");
}

TEST_F(VideoFiles, FinishReplacesAnEarlierFile) {
    WriteText("clip.mkv", "an earlier file");
    std::string error;
    // The existing text file is replaced by the clip, with no temporary file left beside it.
    ASSERT_TRUE(WriteClip("clip.mkv", kWidth, kHeight, 2, &error)) << error;
    VideoInfo info{};
    EXPECT_EQ(ReadClip("clip.mkv", &info).size(), 2u);
    EXPECT_EQ(Entries(), std::vector<std::string>{"clip.mkv"});
}

// --- Refusals ----------------------------------------------------------------

// A minimal WAV file: audio only, 100 silent 16-bit mono samples.
std::string SilentWav() {
    // These split a value into bytes, lowest first, as WAV stores numbers.
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t dataBytes = 200;
    // After RIFF comes a chunk size of 36 + 200, then a 16-byte fmt chunk. It gives format 1
    // (PCM), 1 channel, 8000 samples a second, 16000 bytes a second (8000 x 2), 2-byte blocks and
    // 16 bits. Then come 200 zero bytes, which is 100 samples.
    return "RIFF" + le32(36 + dataBytes) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
           le32(16000) + le16(2) + le16(16) + "data" + le32(dataBytes) + std::string(dataBytes, '\0');
}

TEST_F(VideoFiles, ReaderRefusesWhatIsNotAVideo) {
    WriteText("notes.mp4", "These are notes, not a video.\nSecond line.\n");
    WriteText("sound.wav", SilentWav());
    // Each case names the file and a part of the expected message: a missing file, text under a
    // video extension, and audio with no video.
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"missing.mp4", "No such file"}, {"notes.mp4", "not a video"}, {"sound.wav", "no video stream"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A non-null start value, so the check below shows that a refusal sets the out pointer to
        // null.
        VideoReader* reader = reinterpret_cast<VideoReader*>(1);
        VideoInfo info{};
        std::string error;
        EXPECT_FALSE(OpenVideoReader(PathOf(c.name).c_str(), &reader, &info, &error));
        EXPECT_EQ(reader, nullptr);
        EXPECT_TRUE(Contains(error, PathOf(c.name))) << error;
        EXPECT_TRUE(Contains(error, c.expected)) << error;
    }
}

// Unknown or missing extensions, a still-image name, a zero or negative size, a zero or NaN rate
// and a missing directory are each refused. Every message names the path, and the directory stays
// empty after each refusal.
TEST_F(VideoFiles, WriterRefusesBadRequestsAndCreatesNothing) {
    struct Case {
        std::string path;
        int width, height;
        double rate;
        const char* expected;
    } cases[] = {
        {PathOf("clip.xyz"), kWidth, kHeight, kRate, "unknown video file extension"},
        {PathOf("clip"), kWidth, kHeight, kRate, "unknown video file extension"},
        {PathOf("frame.png"), kWidth, kHeight, kRate, "not a single video file"},
        {PathOf("clip.mkv"), 0, kHeight, kRate, "out of range"},
        {PathOf("clip.mkv"), kWidth, -2, kRate, "out of range"},
        {PathOf("clip.mkv"), kWidth, kHeight, 0.0, "out of range"},
        {PathOf("clip.mkv"), kWidth, kHeight, std::nan(""), "out of range"},
        {PathOf("no/such/dir/clip.mkv"), kWidth, kHeight, kRate, "No such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        VideoWriter* writer = reinterpret_cast<VideoWriter*>(1);
        std::string error;
        EXPECT_FALSE(OpenVideoWriter(c.path.c_str(), c.width, c.height, c.rate, &writer, &error));
        EXPECT_EQ(writer, nullptr);
        EXPECT_TRUE(Contains(error, c.path)) << error;
        EXPECT_TRUE(Contains(error, c.expected)) << error;
        EXPECT_TRUE(Entries().empty());
    }
}

TEST_F(VideoFiles, FailedRenameLeavesNoTemporaryFile) {
    // The target is a directory, so only the final rename can fail.
    std::filesystem::create_directory(PathOf("taken.mkv/"));
    WriteText("taken.mkv/inside", "x");
    std::string error;
    EXPECT_FALSE(WriteClip("taken.mkv", kWidth, kHeight, 2, &error));
    EXPECT_TRUE(Contains(error, PathOf("taken.mkv"))) << error;
    // After the failed rename the temporary file is gone and only the directory remains.
    EXPECT_EQ(Entries(), std::vector<std::string>{"taken.mkv"});
}

#else  // FORMIX_HAVE_VIDEO

// Built without the video libraries, both opens refuse with one fixed message and null their out
// pointer, whatever the path.
TEST(VideoWithoutLibraries, EveryCallSaysThereIsNoVideoSupport) {
    std::string error;
    VideoReader* reader = reinterpret_cast<VideoReader*>(1);
    VideoInfo info{};
    EXPECT_FALSE(OpenVideoReader("clip.mp4", &reader, &info, &error));
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(error, "this build of formix has no video support");

    error.clear();
    VideoWriter* writer = reinterpret_cast<VideoWriter*>(1);
    EXPECT_FALSE(OpenVideoWriter("/nonexistent-dir/clip.mp4", 64, 48, 24.0, &writer, &error));
    EXPECT_EQ(writer, nullptr);
    EXPECT_EQ(error, "this build of formix has no video support");
}

#endif

}  // namespace
