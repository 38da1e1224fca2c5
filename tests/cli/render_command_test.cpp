// formix render: formulas over PNG images and raw frames give the pixels
// the formulas say, with time and total per frame; every bad input gets
// its message and exit code and leaves no output file behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame_filter.h"
#include "media/image_png.h"
#include "media/raw_frames.h"
#include "dialog/settings_file.h"
#include "tests/cli/cli_test_support.h"

namespace {

using Pixel = std::array<uint8_t, 4>;   // B, G, R, A
// What a pixel becomes: from its source bytes, its column and the
// language's y, which counts rows from the last one in memory.
using PixelRule = std::function<Pixel(const uint8_t* source, int x, int y)>;

// The source image is 3 by 2 pixels, small enough that every byte SourceImage computes stays below
// 256: blue 10 to 12, green 20 to 21, red 30 to 35 and alpha 200 to 202.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// Every byte differs from its neighbours', so a pixel or channel read
// from the wrong place shows.
Frame SourceImage() {
    Frame frame;
    ResizeFrame(&frame, kWidth, kHeight);
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            // Pixels lie row by row from row 0, so the pixel at row 1, column 2 starts at byte (1
            // * 3 + 2) * 4 = 20.
            uint8_t* pixel = &frame.bgra[(row * kWidth + x) * 4];
            pixel[0] = static_cast<uint8_t>(10 + x);
            pixel[1] = static_cast<uint8_t>(20 + row);
            // Adding three per row makes red unique over all six pixels, 30 to 35, so a read from
            // the wrong row or column changes it; row 1, column 2 gets 35.
            pixel[2] = static_cast<uint8_t>(30 + x + row * 3);
            pixel[3] = static_cast<uint8_t>(200 + x);
        }
    return frame;
}

Frame Expected(const Frame& source, const PixelRule& rule) {
    // Starting from a copy gives the expected frame the source's width, height and buffer size;
    // the rule then overwrites every pixel.
    Frame expected = source;
    for (int row = 0; row < source.height; ++row)
        for (int x = 0; x < source.width; ++x) {
            size_t at = static_cast<size_t>(row * source.width + x) * 4;
            // Memory row 0 is passed as y = height - 1, so with two rows the first row in memory
            // is y 1 and the second is y 0.
            Pixel pixel = rule(&source.bgra[at], x, source.height - 1 - row);
            std::memcpy(&expected.bgra[at], pixel.data(), 4);
        }
    return expected;
}

// Raw frames of 2x1 pixels, frame i's bytes all 10 * i + channel.
std::string RawClip(int frames) {
    // Each frame is 2 pixels of 4 bytes, so the clip is frames * 8 bytes with no header; frame 1,
    // for example, is 10 11 12 13 10 11 12 13.
    std::string bytes;
    for (int i = 0; i < frames; ++i)
        for (int pixel = 0; pixel < 2; ++pixel)
            for (int c = 0; c < 4; ++c) bytes += static_cast<char>(10 * i + c);
    return bytes;
}

// The clip after -r t -g T: red is the frame's time, green the total.
std::string TimedClip(int frames, int firstTime, int total) {
    std::string bytes = RawClip(frames);
    for (int i = 0; i < frames; ++i)
        for (int pixel = 0; pixel < 2; ++pixel) {
            size_t at = static_cast<size_t>(i * 2 + pixel) * 4;
            // Bytes are B, G, R, A, so offset 1 is green, which -g T sets to the total, and offset
            // 2 is red, which -r t sets to the time; blue and alpha keep the raw clip's bytes.
            // TimedClip(3, 5, 9) makes each pixel of frame 2 into 20 9 7 23.
            bytes[at + 1] = static_cast<char>(total);
            bytes[at + 2] = static_cast<char>(firstTime + i);
        }
    return bytes;
}

class RenderTest : public ScratchFolderTest {
protected:
    void WriteSource() {
        std::string error;
        ASSERT_TRUE(WritePng(Path("in.png"), SourceImage(), &error)) << error;
    }
};

struct ImageCase {
    const char* name;
    std::vector<std::string> options;
    PixelRule rule;
};

TEST_F(RenderTest, ImageGetsThePixelsTheFormulasSay) {
    WriteSource();
    FilterSettings fromFile;
    // Zeroing first leaves every slider and every other field the test does not set at 0.
    std::memset(&fromFile, 0, sizeof fromFile);
    // Formula "c" gives each channel its own source byte, as the file case's expected blue and
    // alpha show; red, index 2, is fixed at 100, and slider 0 is set to 5, which -g ctl(0) then
    // reads into green.
    for (int k = 0; k < kFormulaCount; ++k) std::strcpy(fromFile.formula[k], "c");
    std::strcpy(fromFile.formula[2], "100");
    fromFile.sliderValue[0] = 5;
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(Path("filter.qvs").c_str(), fromFile, &error)) << error;

    // The default case shows what the formulas are without options. In the slider case, red reads
    // slider 2 as 77, r+300 is at least 330 and so clamps to 255, and b-50 is at most -38 and so
    // clamps to 0.
    const ImageCase cases[] = {
        {"each channel its own source byte by default", {},
         [](const uint8_t* s, int, int) { return Pixel{s[0], s[1], s[2], s[3]}; }},
        {"position and source", {"-b", "x", "-g", "y", "-r", "255-r", "-a", "a/2"},
         [](const uint8_t* s, int x, int y) {
             // Alpha a/2 divides as integers: the source alphas 200, 201 and 202 become 100, 100
             // and 101. Green gets the language's y, so the first row in memory gets 1.
             return Pixel{uint8_t(x), uint8_t(y), uint8_t(255 - s[2]), uint8_t(s[3] / 2)};
         }},
        {"one formula for all four bytes", {"--single", "x+10*y"},
         [](const uint8_t*, int x, int y) {
             // The pixel at x 2, y 1 becomes 12 in all four bytes.
             uint8_t v = uint8_t(x + 10 * y);
             return Pixel{v, v, v, v};
         }},
        {"sliders, and results clamped to 0..255", {"-r", "ctl(2)", "--slider", "2=77", "-g", "r+300", "-b", "b-50"},
         [](const uint8_t* s, int, int) { return Pixel{0, 255, 77, s[3]}; }},
        {"time and total of a single image", {"--time", "7", "--total", "9", "-b", "t", "-g", "T"},
         [](const uint8_t* s, int, int) { return Pixel{7, 9, s[2], s[3]}; }},
        {"a settings file, then the options over it", {"--settings", Path("filter.qvs"), "-g", "ctl(0)"},
         [](const uint8_t* s, int, int) { return Pixel{s[0], 5, 100, s[3]}; }},
    };
    // All cases run in one scratch folder, and each run writes out.png over the one before, so the
    // PNG read back is always this case's.
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = c.options;
        words.push_back(Path("in.png"));
        words.push_back(Path("out.png"));
        CommandRun run = RunRender(words);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // A PNG holds one frame, so the summary must report exactly 1.
        EXPECT_TRUE(IsRenderSummary(run.err, 1)) << run.err;
        Frame out;
        ASSERT_TRUE(ReadPng(Path("out.png"), &out, &error)) << error;
        // SourceImage builds the same bytes on each call, so the expected frame comes from a fresh
        // copy instead of from in.png.
        EXPECT_EQ(out.bgra, Expected(SourceImage(), c.rule).bgra);
    }
}

TEST_F(RenderTest, RawFramesCarryTheirTimeAndTheTotal) {
    // Three frames of 2x1 pixels make 24 bytes with no header; by default the time counts from 0
    // and the total is 2, the last index.
    WriteBytes(Path("clip.raw"), RawClip(3));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {"time from 0, total the last index", {}, TimedClip(3, 0, 2)},
        {"time from --time, total from --total", {"--time", "5", "--total", "9"}, TimedClip(3, 5, 9)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Raw input needs --size, and -r t -g T put each frame's time into red and the total into
        // green; the case's options follow these words, before the paths.
        std::vector<std::string> words = {"--size", "2x1", "-r", "t", "-g", "T"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        words.push_back(Path("clip.raw"));
        words.push_back(Path("out.bgra"));
        CommandRun run = RunRender(words);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadBytes(Path("out.bgra")), c.expected);
    }
}

// --frame N: frame N alone, at --time + N, the total as for the whole clip;
// one frame, so an image output takes it.
TEST_F(RenderTest, FrameTakesOneFrameOfAClip) {
    WriteBytes(Path("clip.raw"), RawClip(3));
    // A 2x1 frame is 8 bytes, so frame N of the whole timed clip starts at byte N * 8, and frame 2
    // is the last 8 bytes.
    const size_t frameBytes = 2 * 4;
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::string expected;
    } cases[] = {
        {"the first frame", {"--frame", "0"}, TimedClip(3, 0, 2).substr(0, frameBytes)},
        {"the last frame, at its index", {"--frame", "2"}, TimedClip(3, 0, 2).substr(2 * frameBytes)},
        {"time and total given", {"--time", "5", "--frame", "1", "--total", "9"},
         TimedClip(3, 5, 9).substr(frameBytes, frameBytes)},
    };
    // Both outputs are checked: the raw file as written and the PNG decoded to its BGRA bytes.
    // With --time 5 and --frame 1 the frame's time is 6 and the total stays 9, the same bytes as
    // frame 1 of TimedClip(3, 5, 9).
    for (const char* output : {"out.bgra", "out.png"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " into " + output);
            std::vector<std::string> words = {"--size", "2x1", "-r", "t", "-g", "T"};
            words.insert(words.end(), c.options.begin(), c.options.end());
            words.push_back(Path("clip.raw"));
            words.push_back(Path(output));
            CommandRun run = RunRender(words);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(IsRenderSummary(run.err, 1)) << run.err;
            std::string written = ReadBytes(Path(output));
            if (std::string(output) == "out.png") {
                Frame image;
                std::string error;
                ASSERT_TRUE(ReadPng(Path(output), &image, &error)) << error;
                // Decoding the PNG gives the same B, G, R, A bytes a raw file holds, so one
                // expected string serves both outputs.
                written = Bytes(image.bgra);
            }
            EXPECT_EQ(written, c.expected);
        }
    }
}

TEST_F(RenderTest, RawFramesThroughStandardInputAndOutput) {
    // The same words serve all three runs: "-" as the input reads standard input and "-" as the
    // output writes standard output.
    std::vector<std::string> words = {"--size", "2x1", "-r", "t", "-g", "T", "-", "-"};
    // Redirected from a file, the frame count is known from its size.
    CommandRun run = RunRender(words, RawClip(3));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, TimedClip(3, 0, 2));
    // From a pipe it is not: the total is 0 unless given.
    run = RunRenderFromPipe(words, RawClip(3));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, TimedClip(3, 0, 0));
    // --total goes to the front of the words, before the paths, and supplies the total that a pipe
    // cannot give.
    words.insert(words.begin(), {"--total", "40"});
    run = RunRenderFromPipe(words, RawClip(3));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, TimedClip(3, 0, 40));
    // No progress line when the messages go to a file: only the summary.
    EXPECT_TRUE(IsRenderSummary(run.err, 3)) << run.err;
}

TEST_F(RenderTest, ImagesAndRawFramesMix) {
    WriteSource();
    // Only red changes, to 255 minus the source red, so red 30 becomes 225.
    Frame expected = Expected(SourceImage(), [](const uint8_t* s, int, int) {
        return Pixel{s[0], s[1], uint8_t(255 - s[2]), s[3]};
    });
    // PNG in and "-" out: standard output gets the frame's BGRA bytes with no header.
    CommandRun run = RunRender({"-r", "255-r", Path("in.png"), "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, Bytes(expected.bgra));

    // Read as one 3x2 raw frame, the image's own bytes must give the same pixels the PNG did, so
    // raw frames and the PNG's decoded bytes lie in the same row order.
    WriteBytes(Path("one.raw"), Bytes(SourceImage().bgra));
    run = RunRender({"--size", "3x2", "-r", "255-r", Path("one.raw"), Path("back.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Frame back;
    std::string error;
    ASSERT_TRUE(ReadPng(Path("back.png"), &back, &error)) << error;
    EXPECT_EQ(back.bgra, expected.bgra);
}

// --- bad inputs ----------------------------------------------------------

struct BadCase {
    const char* name;
    std::vector<std::string> words;   // "@" stands for the scratch folder
    int exitCode;
    const char* message;
    const char* output;               // the file the command must not make
    // These bytes go to the command's standard input; only the cases that read "-" set any.
    std::string standardInput;
};

class BadRenderTest : public RenderTest {
protected:
    // The files the cases read, each bad in one way.
    void WriteInputs() {
        // Each file below is bad in one way, while in.png stays good for the cases whose fault
        // lies in the options or the formulas.
        WriteSource();
        std::string png = ReadBytes(Path("in.png"));
        WriteBytes(Path("text.png"), "no picture here\n");
        // The first half of a valid PNG is still taken as a PNG, but its data runs out, which
        // gives the "ends too soon" message instead of "not a PNG file".
        WriteBytes(Path("cut.png"), png.substr(0, png.size() / 2));
        // Two whole 8-byte frames and then 3 bytes of a third, which the message reports as 2
        // frames, then 3 of a frame's 8 bytes.
        WriteBytes(Path("partial.raw"), RawClip(2) + "abc");
        WriteBytes(Path("empty.raw"), "");
        WriteBytes(Path("two.raw"), RawClip(2));
        // A folder with an image's name gives the "cannot read" message, not "cannot open".
        ASSERT_EQ(mkdir(Path("folder.png").c_str(), 0755), 0);
    }

    std::vector<std::string> Resolved(const std::vector<std::string>& words) {
        std::vector<std::string> resolved;
        // A word that begins with '@' drops its first two characters, the "@/", and becomes a path
        // in the scratch folder, so "@/in.png" becomes Path("in.png"); other words pass unchanged.
        for (const std::string& word : words) resolved.push_back(word[0] == '@' ? Path(word.substr(2)) : word);
        return resolved;
    }
};

// In these cases, mistakes in the command's words exit with 2, and faults found in input files,
// standard input, settings files, formulas or frame numbers exit with 1. Each message only has to
// appear somewhere in the error text.
const BadCase kBadCases[] = {
    {"missing input", {"@/missing.png", "@/out.png"}, 1, "formix: cannot open ", "out.png", ""},
    {"unreadable input", {"@/folder.png", "@/out.png"}, 1, "formix: cannot read ", "out.png", ""},
    {"not a PNG", {"@/text.png", "@/out.png"}, 1, "text.png is not a PNG file", "out.png", ""},
    {"a cut PNG", {"@/cut.png", "@/out.png"}, 1, "cut.png: the PNG file ends too soon", "out.png", ""},
    {"a raw file of the wrong size", {"--size", "2x1", "@/partial.raw", "@/out.raw"}, 1,
     "partial.raw: input ends inside a frame (2 frames, then 3 of a frame's 8 bytes)", "out.raw", ""},
    {"an empty raw file", {"--size", "2x1", "@/empty.raw", "@/out.raw"}, 1, "empty.raw is empty: no frames",
     "out.raw", ""},
    {"standard input ending inside a frame", {"--size", "2x1", "-", "@/out.raw"}, 1,
     "formix: standard input: input ends inside a frame", "out.raw", RawClip(1) + "x"},
    {"empty standard input", {"--size", "2x1", "-", "@/out.png"}, 1, "formix: standard input is empty", "out.png",
     ""},
    {"more frames than a PNG holds", {"--size", "2x1", "@/two.raw", "@/out.png"}, 1,
     "out.png holds one image, but the input has more than one frame", "out.png", ""},
    {"a formula that does not compile", {"-g", "g + foo", "@/in.png", "@/out.png"}, 1,
     "formix: the filter's formulas do not compile:\n"
     "green formula:1:5: error: unknown name 'foo'\n"
     "  g + foo\n"
     "      ^~~\n",
     "out.png", ""},
    {"a missing settings file", {"--settings", "@/none.qvs", "@/in.png", "@/out.png"}, 1, "formix: cannot open ",
     "out.png", ""},
    {"slider number out of range", {"--slider", "8=1", "@/in.png", "@/out.png"}, 2,
     "formix: --slider takes J=V with a slider number J from 0 to 7", "out.png", ""},
    {"slider value out of range", {"--slider", "1=256", "@/in.png", "@/out.png"}, 2,
     "formix: --slider 1 takes a value from 0 to 255", "out.png", ""},
    {"slider without a value", {"--slider", "3", "@/in.png", "@/out.png"}, 2, "formix: --slider takes J=V",
     "out.png", ""},
    {"unknown option", {"--colour", "@/in.png", "@/out.png"}, 2, "formix: render: unknown option '--colour'",
     "out.png", ""},
    {"option without its value", {"@/in.png", "@/out.png", "-r"}, 2, "formix: -r needs a value", "out.png", ""},
    {"raw input without a size", {"@/two.raw", "@/out.raw"}, 2, "raw input needs its frame size: --size WxH",
     "out.raw", ""},
    {"a size that is not WxH", {"--size", "2by1", "@/two.raw", "@/out.raw"}, 2, "--size takes WIDTHxHEIGHT",
     "out.raw", ""},
    {"a size for a PNG", {"--size", "3x2", "@/in.png", "@/out.png"}, 2, "--size is for raw input only",
     "out.png", ""},
    {"a time that is not a number", {"--time", "-1", "@/in.png", "@/out.png"}, 2,
     "--time takes a whole number from 0 to 2147483647", "out.png", ""},
    {"a frame that is not a number", {"--frame", "2nd", "@/in.png", "@/out.png"}, 2,
     "--frame takes a whole number from 0 to 2147483647", "out.png", ""},
    {"a frame past the end of a clip", {"--size", "2x1", "--frame", "2", "@/two.raw", "@/out.png"}, 1,
     "two.raw has 2 frames, so --frame takes 0 to 1 (it counts from 0)", "out.png", ""},
    {"a frame past the end of standard input", {"--size", "2x1", "--frame", "5", "-", "@/out.raw"}, 1,
     "formix: --frame 5 is past the end: standard input has 1 frame, so --frame takes 0 only", "out.raw",
     RawClip(1)},
    {"a frame past a still's one frame", {"--frame", "1", "@/in.png", "@/out.png"}, 1,
     "in.png has 1 frame, so --frame takes 0 only (it counts from 0); --frames N makes a still image N frames",
     "out.png", ""},
    {"no output", {"@/in.png"}, 2, "render needs an OUTPUT", "out.png", ""},
    {"a third path", {"@/in.png", "@/out.png", "@/more.png"}, 2, "more.png' is one too many", "out.png", ""},
};

TEST_F(BadRenderTest, EachBadInputHasItsMessageAndExitCodeAndMakesNoFile) {
    WriteInputs();
    // The listing taken before any case runs must hold after every case, so a case that left a
    // file would fail itself and every case after it.
    std::vector<std::string> before = Names();
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        // Every case runs in the same folder with the same inputs, and standard input is empty
        // unless the case gives bytes.
        CommandRun run = RunRender(Resolved(c.words), c.standardInput);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(Names(), before);   // no output, and no temporary file either
    }
}

TEST_F(BadRenderTest, AFailedRenderLeavesAnExistingOutputUntouched) {
    WriteInputs();
    // For each case the output path first holds a file of known text; after the failed run it must
    // keep that text, and the folder must gain or lose no name.
    for (const BadCase& c : kBadCases) {
        SCOPED_TRACE(c.name);
        WriteBytes(Path(c.output), "the old output");
        std::vector<std::string> before = Names();
        CommandRun run = RunRender(Resolved(c.words), c.standardInput);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(ReadBytes(Path(c.output)), "the old output");
        EXPECT_EQ(Names(), before);
        // Removing the old output returns the folder to how it was before the case, so the next
        // case starts the same way.
        std::remove(Path(c.output).c_str());
    }
}

// Read from a pipe, the frame count is unknown when rendering starts, so frames are written before
// the short frame is found; the raw file holding those frames must still be gone afterwards.
TEST_F(RenderTest, RawOutputIsDiscardedWhenTheInputFailsAfterSomeFrames) {
    // Two whole frames are rendered and written before the pipe ends inside
    // the third.
    CommandRun run = RunRenderFromPipe({"--size", "2x1", "-", Path("out.raw")}, RawClip(2) + "abc");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("input ends inside a frame (2 frames, then 3 of a frame's 8 bytes)"), std::string::npos)
        << run.err;
    // This fixture writes no inputs, so the folder must end with no names at all.
    EXPECT_TRUE(Names().empty());
}

// --- the pieces ----------------------------------------------------------

// Settings with these four formulas, blue to alpha, and nothing else set.
FilterSettings SettingsWithFormulas(const char* blue, const char* green, const char* red, const char* alpha) {
    // Zeroing leaves every slider and every other field at 0, so only the formulas differ between
    // the tests that use these settings.
    FilterSettings settings;
    std::memset(&settings, 0, sizeof settings);
    const char* formulas[kFormulaCount] = {blue, green, red, alpha};
    // Indexes 0 to 3 are blue, green, red and alpha, the same order as the bytes of a pixel.
    for (int k = 0; k < kFormulaCount; ++k) std::strcpy(settings.formula[k], formulas[k]);
    return settings;
}

// The formulas write x, y, t and T into blue, green, red and alpha, so each output pixel shows its
// position and the time and total that the call passed.
TEST(FrameFilter, ReopensForANewSizeAndSeesTimeAndTotal) {
    FilterSettings settings = SettingsWithFormulas("x", "y", "t", "T");
    FrameFilter filter;
    StartFrameFilter(&filter, settings);
    // Both buffers hold the larger frame of 3 pixels, so the 1x2 frame uses only their first 8
    // bytes.
    std::vector<uint8_t> source(3 * 4, 0), out(3 * 4, 0);
    std::string error;
    // A 1x2 frame at time 4 with total 6: the pixel first in memory gets y 1 and the second gets y
    // 0, and both get x 0.
    ASSERT_TRUE(FilterFrame(&filter, source.data(), 1, 2, 4, 6, out.data(), &error)) << error;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), (std::vector<uint8_t>{0, 1, 4, 6, 0, 0, 4, 6}));
    // The same filter then takes a 3x1 frame at time 5; y is 0 for all three pixels and x runs
    // from 0 to 2, so the new size is picked up between calls.
    ASSERT_TRUE(FilterFrame(&filter, source.data(), 3, 1, 5, 6, out.data(), &error)) << error;
    EXPECT_EQ(out, (std::vector<uint8_t>{0, 0, 5, 6, 1, 0, 5, 6, 2, 0, 5, 6}));
    StopFrameFilter(&filter);
}

// The host's maps are the caller's buffers while a frame renders: the
// formulas read the caller's source where it lies and write the caller's
// destination, and the maps let go of both afterwards. The source stays as
// it was, even when the host is asked to fetch a frame.
TEST(FrameFilter, RendersFromAndIntoTheCallersBuffers) {
    // Alpha is the right neighbour's alpha.
    FilterSettings settings = SettingsWithFormulas("255-b", "g+x", "src(x,y,2)/2", "src(x+1,y,3)");
    FrameFilter filter;
    StartFrameFilter(&filter, settings);
    // One row of three pixels in B, G, R, A order, where every channel differs from pixel to
    // pixel.
    const std::vector<uint8_t> source = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
    const std::vector<uint8_t> original = source;
    // 0xEE marks any byte the filter did not write, since no expected output byte is 0xEE.
    std::vector<uint8_t> out(source.size(), 0xEE);
    std::string error;
    ASSERT_TRUE(FilterFrame(&filter, source.data(), 3, 1, 0, 0, out.data(), &error)) << error;
    // Blue 255-b gives 245 to 243 and green g+x gives 20, 22 and 24; red src(x,y,2)/2 gives 30/2 =
    // 15, 31/2 = 15 and 32/2 = 16. Alpha src(x+1,y,3) reads 41 and 42 from the right neighbours,
    // and the last pixel, whose neighbour lies past the edge, reads its own 42.
    EXPECT_EQ(out, (std::vector<uint8_t>{245, 20, 15, 41, 244, 22, 15, 42, 243, 24, 16, 42}));
    EXPECT_EQ(source, original);
    // srcBase equal to the caller's pointer shows that the formulas read the source where it lies.
    EXPECT_EQ(State(&filter.host)->srcBase, source.data()) << "the source was copied";
    // Both maps hold no data once FilterFrame returns, and the fetch count of 0 shows that
    // rendering made no fetch.
    EXPECT_EQ(filter.host.source.map.data, nullptr);
    EXPECT_EQ(filter.host.destination.map.data, nullptr);
    EXPECT_EQ(filter.host.fetchCount, 0);

    // The map takes a non-const pointer, so the const is cast away; the check after the fetch
    // shows that the caller's bytes stayed as they were.
    PointPixelMap(&filter.host.source, const_cast<uint8_t*>(source.data()));
    HostFilterRecord* record = Record(&filter.host);
    // A fetch of frame 9 through the record's own callback, with the source map the record holds,
    // must leave the caller's bytes alone and raise the fetch count to 1.
    record->fetchFrame(9, record->sourceMap, *record->sourceMap, record->fetchFrameData);
    EXPECT_EQ(source, original) << "a fetch painted over the caller's frame";
    EXPECT_EQ(filter.host.fetchCount, 1);
    StopFrameFilter(&filter);
}

// Width and height are digits only, joined by a lowercase x, and neither may be 0. 16384 is the
// widest width accepted; 16384x2048, 33554432 pixels, passes while 8192x8192, 67108864 pixels,
// fails, so the pixel limit lies between them.
TEST(FrameSize, TakesWidthByHeightWithinTheLimits) {
    struct Case {
        const char* text;
        bool ok;
        int32_t width, height;
    } cases[] = {
        {"720x576", true, 720, 576}, {"1x1", true, 1, 1}, {"16384x2048", true, 16384, 2048},
        {"0x5", false, 0, 0},        {"5x", false, 0, 0}, {"x5", false, 0, 0},
        {"5X5", false, 0, 0},        {"+5x5", false, 0, 0}, {"5x5x5", false, 0, 0},
        {"16385x1", false, 0, 0},    {"8192x8192", false, 0, 0},   // more pixels than a frame may have
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int32_t width = 0, height = 0;
        std::string error;
        EXPECT_EQ(ParseFrameSize(c.text, &width, &height, &error), c.ok) << error;
        if (c.ok) {
            EXPECT_EQ(width, c.width);
            EXPECT_EQ(height, c.height);
        } else {
            // Every refusal names --size in its message, whichever part was wrong.
            EXPECT_NE(error.find("--size"), std::string::npos);
        }
    }
}

}  // namespace
