// formix demo: the shipped limiter over the test frame. The test frame
// reaches past 20..235 in every channel, and the written picture holds
// exactly the frame clipped to that range.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "cli/demo_command.h"
#include "media/image_png.h"
#include "media/test_frame.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Each test runs in the scratch folder that ScratchFolderTest provides; Path names files in it and
// Names lists what is there, which is how the tests see what a run left behind.
class DemoTest : public ScratchFolderTest {};

// Clamps a byte to 20..235: std::max lifts 7 to 20 first, then std::min lowers 240 to 235, and 100
// passes through unchanged.
uint8_t Limited(uint8_t value) { return std::min<uint8_t>(std::max<uint8_t>(value, 20), 235); }

TEST(TestFrame, ReachesPastTheVideoRangeInEveryChannel) {
    Frame frame;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &frame);
    ASSERT_EQ(frame.bgra.size(), FrameBytes(kTestFrameWidth, kTestFrameHeight));
    // Channels 0, 1 and 2 are blue, green and red; the alpha byte at offset 3 is checked
    // separately below.
    for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(c);
        bool below = false, above = false, inside = false;
        for (size_t i = c; i < frame.bgra.size(); i += 4) {
            below = below || frame.bgra[i] < 20;
            above = above || frame.bgra[i] > 235;
            // The bounds are strict, so a channel that only ever holds 20 or 235 does not count as
            // inside the range.
            inside = inside || (frame.bgra[i] > 20 && frame.bgra[i] < 235);
        }
        EXPECT_TRUE(below && above && inside);
    }
    // Every alpha byte must be 255, which is why the limited picture can keep alpha as drawn.
    for (size_t i = 3; i < frame.bgra.size(); i += 4) ASSERT_EQ(frame.bgra[i], 255);
}

TEST_F(DemoTest, WritesTheTestFrameLimitedTo20Through235) {
    CommandRun run = RunDemo({Path("demo.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("demo.png"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"Formix Limiter\""), std::string::npos) << run.out;
    Frame written, frame;
    std::string error;
    ASSERT_TRUE(ReadPng(Path("demo.png"), &written, &error)) << error;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &frame);
    ASSERT_EQ(written.width, kTestFrameWidth);
    ASSERT_EQ(written.height, kTestFrameHeight);
    for (size_t i = 0; i < frame.bgra.size(); ++i) {
        // Alpha bytes (every fourth, i % 4 == 3) must come through unchanged; only the colour
        // bytes are clamped.
        uint8_t expected = i % 4 == 3 ? frame.bgra[i] : Limited(frame.bgra[i]);
        ASSERT_EQ(written.bgra[i], expected) << "byte " << i;
    }
}

TEST_F(DemoTest, WritesOnlyPngFiles) {
    for (const char* name : {"demo.raw", "demo.mp4"}) {
        SCOPED_TRACE(name);
        CommandRun run = RunDemo({Path(name)});
        // A name that is not .png is a usage error, exit 2, with the demo usage on standard error.
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.err.find("usage: formix demo"), std::string::npos);
    }
    // Two operands are also a usage error, and the empty folder shows no refused run wrote
    // anything.
    EXPECT_EQ(RunDemo({Path("a.png"), Path("b.png")}).exitCode, 2);
    EXPECT_TRUE(Names().empty());
}

}  // namespace
