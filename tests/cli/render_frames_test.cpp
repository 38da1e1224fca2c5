// formix render with a still image as many frames (--frames) and with
// numbered image sequences in and out: each frame's time and the total, the
// order of a sequence's files, its first number, a gap, frames of another
// size, and that a failed sequence leaves no file of its own and every
// file that was there before as it was. Also what a path names by itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/image_png.h"
#include "media/media_path.h"
#include "media/sequence_pattern.h"
#include "tests/cli/cli_test_support.h"

namespace {

// The pictures are 3 by 2, six pixels, and every sequence in these tests has this size except the
// one frame a test makes wider.
constexpr int kWidth = 3;
constexpr int kHeight = 2;

// Every byte differs from the others of its channel; alpha is never 0.
Frame Picture(int seed) {
    // Blue is seed * 3 + i and red is the seed, so pictures with different seeds differ in blue
    // and red, while green and alpha vary only by pixel; for Picture(7), pixel 5 is 26, 65, 7,
    // 200.
    Frame frame;
    ResizeFrame(&frame, kWidth, kHeight);
    for (int i = 0; i < kWidth * kHeight; ++i) {
        frame.bgra[i * 4 + 0] = static_cast<uint8_t>(seed * 3 + i);
        frame.bgra[i * 4 + 1] = static_cast<uint8_t>(40 + i * 5);
        frame.bgra[i * 4 + 2] = static_cast<uint8_t>(seed);
        frame.bgra[i * 4 + 3] = static_cast<uint8_t>(100 + i * 20);
    }
    return frame;
}

// The frame after "-g t -b T": green is the frame's time, blue the total.
std::string Timed(Frame frame, int time, int total) {
    // The frame arrives by value, so the caller's picture is untouched; blue becomes the total and
    // green the time, while red and alpha stay as they were.
    for (size_t at = 0; at < frame.bgra.size(); at += 4) {
        frame.bgra[at + 0] = static_cast<uint8_t>(total);
        frame.bgra[at + 1] = static_cast<uint8_t>(time);
    }
    return Bytes(frame.bgra);
}

class RenderFramesTest : public ScratchFolderTest {
protected:
    void WritePicture(const std::string& name, const Frame& frame) {
        std::string error;
        ASSERT_TRUE(WritePng(Path(name), frame, &error)) << error;
    }

    Frame ReadPicture(const std::string& name) {
        // The frame stays empty when the read fails. EXPECT is used here, not ASSERT, because
        // gtest's ASSERT cannot be used in a function that returns a value.
        Frame frame = {0, 0, {}};
        std::string error;
        EXPECT_TRUE(ReadPng(Path(name), &frame, &error)) << error;
        return frame;
    }

    // This builds the words without running them: the input and output go last, with "-" kept as
    // standard input or output and any other name resolved in the scratch folder.
    std::vector<std::string> Render(std::vector<std::string> words, const std::string& input,
                                    const std::string& output) {
        words.push_back(input == "-" ? input : Path(input));
        words.push_back(output == "-" ? output : Path(output));
        return words;
    }
};

// --- a still image as frames ------------------------------------------------

TEST_F(RenderFramesTest, EachFrameOfAStillHasItsTimeAndTheTotal) {
    // With --frames N a still is repeated N times, and the total defaults to N - 1. --frame picks
    // one frame, whose time is --time plus its index and whose total is that of all N frames: with
    // --time 3 and --frame 2 of 4 frames, the time is 5 and the total is 3.
    WritePicture("in.png", Picture(7));
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int frames, firstTime, total;
    } cases[] = {
        {"times from 0, the total the last frame's index", {"--frames", "4"}, 4, 0, 3},
        {"times from --time, the total from --total", {"--frames", "3", "--time", "7", "--total", "20"}, 3, 7, 20},
        {"one frame is the image once", {"--frames", "1", "--time", "2"}, 1, 2, 0},
        {"one of the frames, at its time", {"--frames", "4", "--time", "3", "--frame", "2"}, 1, 5, 3},
        {"the still's only frame", {"--frame", "0", "--time", "6"}, 1, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> words = {"-g", "t", "-b", "T"};
        words.insert(words.end(), c.options.begin(), c.options.end());
        CommandRun run = RunRender(Render(words, "in.png", "-"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string expected;
        // The frames are the same picture, each with its own time (firstTime, firstTime + 1 and so
        // on), and all share one total.
        for (int i = 0; i < c.frames; ++i) expected += Timed(Picture(7), c.firstTime + i, c.total);
        EXPECT_EQ(run.out, expected);
        // The summary counts the frames written, which is 1 when --frame picks one.
        EXPECT_TRUE(IsRenderSummary(run.err, c.frames)) << run.err;
    }
}

TEST_F(RenderFramesTest, QuietLeavesOutTheSummary) {
    WritePicture("in.png", Picture(7));
    // -q leaves standard error empty, with not even the summary, while both frames still reach
    // standard output.
    CommandRun run = RunRender(Render({"-q", "--frames", "2"}, "in.png", "-"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.size(), 2 * FrameBytes(kWidth, kHeight));
    EXPECT_EQ(run.err, "");
}

// --- sequences out ------------------------------------------------------------

TEST_F(RenderFramesTest, ASequenceIsWrittenFromOneInOrder) {
    WritePicture("in.png", Picture(7));
    // The output pattern's numbers start at 1, not 0, and %03d pads them to three digits.
    CommandRun run = RunRender(Render({"--frames", "3", "-g", "t", "-b", "T"}, "in.png", "out_%03d.png"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(IsRenderSummary(run.err, 3)) << run.err;
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.png", "out_001.png", "out_002.png", "out_003.png"}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // File out_00(i+1) holds frame i, whose time is i; the total is 2, the last index of three
        // frames.
        EXPECT_EQ(Bytes(ReadPicture("out_00" + std::to_string(i + 1) + ".png").bgra), Timed(Picture(7), i, 2));
    }
}

TEST_F(RenderFramesTest, AFailedSequenceLeavesNoFileOfItsOwnAndTheOldOnesAsTheyWere) {
    // The third frame has another size: two frames are rendered and
    // written before the render fails.
    WritePicture("s_1.png", Picture(1));
    WritePicture("s_2.png", Picture(2));
    Frame wider;
    // The third file is one pixel wider, 4x2, and the message gives sizes as width x height.
    ResizeFrame(&wider, kWidth + 1, kHeight);
    WritePicture("s_3.png", wider);
    // This file already sits at the name the second frame would take; the failed render must leave
    // its text as it was, even though two frames were written.
    WriteBytes(Path("out_2.png"), "an earlier frame");
    std::vector<std::string> before = Names();
    CommandRun run = RunRender(Render({}, "s_%d.png", "out_%d.png"));
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("s_3.png is 4x2, but s_1.png is 3x2: the frames of a sequence have one size"),
              std::string::npos)
        << run.err;
    // The listing is unchanged, so no out_1.png remains and no other new name appears.
    EXPECT_EQ(Names(), before);
    EXPECT_EQ(ReadBytes(Path("out_2.png")), "an earlier frame");
}

// A file numbered one past the last frame written is named in a note on standard error and left
// untouched, and the render still exits with 0.
TEST_F(RenderFramesTest, AFileOfAnEarlierLongerSequenceIsPointedOut) {
    WritePicture("in.png", Picture(7));
    const struct {
        const char* frames;
        const char* leftOver;   // the name after the last frame written
        const char* written;
    } cases[] = {
        {"1", "out_2.png", "the 1 frame written"},
        {"3", "out_4.png", "the 3 frames written"},
    };
    for (const auto& c : cases) {
        // The folder is not cleared between cases: the second run writes out_1 to out_3 over the
        // first case's output and its left-over out_2.png, and its note names out_4.png.
        WriteBytes(Path(c.leftOver), "from an earlier run");
        CommandRun run = RunRender(Render({"--frames", c.frames}, "in.png", "out_%d.png"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The note starts with the pattern as given, names the left-over file by its full path,
        // then counts the frames written, in the singular for one.
        EXPECT_NE(run.err.find("out_%d.png: " + Path(c.leftOver) + " is left from before, after " + c.written + "\n"),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(ReadBytes(Path(c.leftOver)), "from an earlier run");
    }
}

// --- sequences in -------------------------------------------------------------

TEST_F(RenderFramesTest, ASequenceIsReadFromItsSmallestNumberInOrder) {
    // For each pattern the numbered files are written, then files the pattern must not read; the
    // render must return the numbered files in numeric order, with times from 0.
    struct Case {
        const char* pattern;
        std::vector<int> numbers;
        std::vector<std::string> others;   // names the pattern does not make, which must not be read
    } cases[] = {
        // In numeric order, not in the order of the names (f_10 sorts before f_9).
        {"f_%d.png", {9, 10, 11}, {"f_08.png", "g_1.png", "f_12.png.txt"}},
        {"f_%04d.png", {0, 1, 2}, {"f_3.png", "f_00003.png"}},
        // A width pads with zeros, and a longer number is written whole.
        {"f_%3d.png", {998, 999, 1000}, {"f_0997.png", "f_ 997.png"}},
        {"100%%_%02d.png", {5, 6, 7}, {"100%%_04.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SequencePattern pattern;
        std::string error;
        // The pattern is parsed together with its folder, so SequenceFileName returns full paths.
        ASSERT_EQ(ParseSequencePattern(Path(c.pattern), &pattern, &error), PatternResult::Pattern) << error;
        // Cutting off the folder prefix, whose length is that of Path(""), leaves the bare name
        // that WritePicture expects; the seed is taken mod 256, so 1000 gives 232.
        for (int number : c.numbers) WritePicture(SequenceFileName(pattern, number).substr(Path("").size()),
                                                  Picture(number % 256));
        // Each of the other files holds Picture(99), so reading any of them would change the
        // output.
        for (const std::string& other : c.others) WritePicture(other, Picture(99));
        CommandRun run = RunRender(Render({"-g", "t", "-b", "T"}, c.pattern, "-"));
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::string expected;
        for (size_t i = 0; i < c.numbers.size(); ++i)
            expected += Timed(Picture(c.numbers[i] % 256), static_cast<int>(i), static_cast<int>(c.numbers.size()) - 1);
        EXPECT_EQ(run.out, expected);
        EXPECT_TRUE(IsRenderSummary(run.err, static_cast<int64_t>(c.numbers.size()))) << run.err;
        // Every file is removed so the next pattern starts from an empty folder.
        for (const std::string& name : Names()) std::remove(Path(name).c_str());
    }
}

TEST_F(RenderFramesTest, AGapEndsTheSequenceWithANote) {
    // Files 01, 02, 04 and 05 exist, and 03 is missing.
    for (int number : {1, 2, 4, 5}) WritePicture("f_0" + std::to_string(number) + ".png", Picture(number));
    CommandRun run = RunRender(Render({"-g", "t", "-b", "T"}, "f_%02d.png", "-"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the frames before the gap are read, so the total is 1 and files 04 and 05 are never
    // rendered.
    EXPECT_EQ(run.out, Timed(Picture(1), 0, 1) + Timed(Picture(2), 1, 1));
    std::string note = "formix: " + Path("f_%02d.png") + ": no f_03.png after f_02.png; the sequence ends there\n";
    // The note about the gap comes first in the error text, before the summary for two frames.
    ASSERT_EQ(run.err.compare(0, note.size(), note), 0) << run.err;
    EXPECT_TRUE(IsRenderSummary(run.err.substr(note.size()), 2)) << run.err;
}

TEST_F(RenderFramesTest, ASequenceWrittenReadsBackAsItWas) {
    WritePicture("in.png", Picture(7));
    // Green t*50 gives 0, 50, 100 and 150 over the four frames, which are written as seq_1.png to
    // seq_4.png.
    ASSERT_EQ(RunRender(Render({"-q", "--frames", "4", "-g", "t*50"}, "in.png", "seq_%d.png")).exitCode, 0);
    // Reading seq_%d.png starts from its smallest number, 1, and returns the four frames in order.
    CommandRun run = RunRender(Render({"-q"}, "seq_%d.png", "-"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string expected;
    for (int i = 0; i < 4; ++i) {
        Frame frame = Picture(7);
        // Offset 1 of each pixel is green.
        for (size_t at = 1; at < frame.bgra.size(); at += 4) frame.bgra[at] = static_cast<uint8_t>(i * 50);
        expected += Bytes(frame.bgra);
    }
    EXPECT_EQ(run.out, expected);
}

// --- names ----------------------------------------------------------------------

TEST(SequencePattern, NamesEachNumberAsFfmpegDoes) {
    // Without the 0 flag a width still pads with zeros, a number longer than its width is written
    // whole, and %% becomes a single %.
    struct Case {
        const char* pattern;
        int64_t number;
        const char* name;
    } cases[] = {
        {"in_%04d.png", 7, "in_0007.png"},       {"in_%04d.png", 12345, "in_12345.png"},
        {"in_%d.png", 7, "in_7.png"},            {"in_%d.png", 0, "in_0.png"},
        {"in_%4d.png", 7, "in_0007.png"},        // FFmpeg pads with zeros without the 0 flag too
        {"%03d.bmp", 42, "042.bmp"},             {"a%%b/100%%_%02d.tif", 3, "a%b/100%_03.tif"},
        {"dir/x_%02d_y.jpg", 5, "dir/x_05_y.jpg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SequencePattern pattern;
        std::string error;
        // The pattern is parsed without a folder, so the name comes back exactly as the table
        // gives it.
        ASSERT_EQ(ParseSequencePattern(c.pattern, &pattern, &error), PatternResult::Pattern) << error;
        EXPECT_EQ(SequenceFileName(pattern, c.number), c.name);
    }
}

// The extension decides the kind whatever the case of its letters, and "-" counts as raw. A '%'
// makes a sequence only in an image name: in a video name it is a plain character, a %d pattern
// for a video is refused, and a lone '%' in an image name is refused too.
TEST(MediaPath, TheExtensionDecidesWhateverItsCase) {
    struct Case {
        const char* path;
        bool taken;
        MediaKind kind;
        ImageFormat format;
        bool sequence;
    } cases[] = {
        {"photo.JPG", true, MediaKind::Image, ImageFormat::Jpeg, false},
        {"photo.jpeg", true, MediaKind::Image, ImageFormat::Jpeg, false},
        {"a/b.Tiff", true, MediaKind::Image, ImageFormat::Tiff, false},
        {"x.tif", true, MediaKind::Image, ImageFormat::Tiff, false},
        {"x.webp", true, MediaKind::Image, ImageFormat::Webp, false},
        {"x.BMP", true, MediaKind::Image, ImageFormat::Bmp, false},
        {"x.png", true, MediaKind::Image, ImageFormat::Png, false},
        {"f_%03d.WEBP", true, MediaKind::Image, ImageFormat::Webp, true},
        {"-", true, MediaKind::Raw, ImageFormat::Png, false},
        {"frames.BGRA", true, MediaKind::Raw, ImageFormat::Png, false},
        {"clip.MKV", true, MediaKind::Video, ImageFormat::Png, false},
        {"50%.mp4", true, MediaKind::Video, ImageFormat::Png, false},   // a '%' in a video's name is itself
        {"notes.txt", false, MediaKind::Image, ImageFormat::Png, false},
        {"photo.jpg.txt", false, MediaKind::Image, ImageFormat::Png, false},
        {"dir/.png", false, MediaKind::Image, ImageFormat::Png, false},   // a hidden file without extension
        {"clip", false, MediaKind::Image, ImageFormat::Png, false},
        {"c_%d.mp4", false, MediaKind::Image, ImageFormat::Png, false},
        {"50%.png", false, MediaKind::Image, ImageFormat::Png, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        MediaPath media;
        std::string error;
        // A refused path must appear in the error text.
        ASSERT_EQ(ClassifyMediaPath(c.path, &media, &error), c.taken) << error;
        if (!c.taken) {
            EXPECT_NE(error.find(c.path), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(media.kind, c.kind);
        // The format is compared only for image paths.
        if (c.kind == MediaKind::Image) {
            EXPECT_EQ(media.format, c.format);
        }
        EXPECT_EQ(media.sequence, c.sequence);
    }
}

}  // namespace
