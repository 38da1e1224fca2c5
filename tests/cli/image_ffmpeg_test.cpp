// JPEG, WebP, TIFF and BMP through formix render, held to the ffmpeg
// program: what formix reads from a file is what ffmpeg decodes from it to
// BGRA, for the files formix writes and for files ffmpeg writes in other
// pixel layouts; the lossless formats give back what was written, alpha
// included. Image sequences pass between formix and ffmpeg both ways, a
// still becomes an animation, and every video extension formix takes
// writes a clip that reads back. Builds without FFmpeg's libraries refuse
// these formats without making a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/image_png.h"
#include "media/media_path.h"
#include "tests/cli/cli_test_support.h"

namespace {

constexpr int kWidth = 13;   // odd, so halved chroma has a column and a row of its own to get right
constexpr int kHeight = 7;

// Smooth ramps, which JPEG keeps closely, and alpha from 30 to 246 (never
// 0: WebP drops the colour of invisible pixels).
Frame Picture() {
    Frame frame;
    ResizeFrame(&frame, kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            uint8_t* pixel = &frame.bgra[(y * kWidth + x) * 4];
            pixel[0] = static_cast<uint8_t>(20 + x * 15);
            pixel[1] = static_cast<uint8_t>(200 - y * 20);
            pixel[2] = static_cast<uint8_t>(60 + x * 5 + y * 10);
            pixel[3] = static_cast<uint8_t>(30 + (x + y * kWidth) * 24 % 217);
        }
    return frame;
}

class FfmpegImageTest : public ScratchFolderTest {
protected:
    void WritePicture(const std::string& name, const Frame& frame) {
        std::string error;
        ASSERT_TRUE(WritePng(Path(name), frame, &error)) << error;
    }

    // Standard output of a shell command, and whether it exited with 0.
    static bool Capture(const std::string& command, std::string* out) {
        std::FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) return false;
        out->clear();
        char buffer[65536];
        for (size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out->append(buffer, count);
        return pclose(pipe) == 0;
    }

    static bool HaveFfmpegProgram() { return std::system("ffmpeg -version > /dev/null 2>&1") == 0; }

    // What ffmpeg decodes from a file (any input options first), as BGRA.
    std::string FfmpegDecodes(const std::string& input) {
        std::string out;
        EXPECT_TRUE(Capture("ffmpeg -nostdin -v error " + input + " -f rawvideo -pix_fmt bgra -", &out)) << input;
        return out;
    }

    // Raw BGRA frames of the picture's size made into a file by ffmpeg.
    void FfmpegWrites(const std::string& raw, const std::string& options, const std::string& name) {
        std::string command = "ffmpeg -nostdin -v error -y -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) +
                              "x" + std::to_string(kHeight) + " -i '" + Path(raw) + "' " + options + " '" +
                              Path(name) + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    // What formix reads from a file, as raw frames on standard output.
    std::string FormixReads(const std::string& name) {
        CommandRun run = RunRender({"-q", Path(name), "-"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return run.out;
    }
};

#if FORMIX_HAVE_VIDEO

// The mean and the largest difference of the colour bytes.
struct ColourDifference {
    double mean;
    int largest;
};

ColourDifference DifferenceOfColours(const std::string& a, const std::vector<uint8_t>& b) {
    ColourDifference difference = {0, 0};
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (i % 4 == 3) continue;
        int d = std::abs(static_cast<uint8_t>(a[i]) - b[i]);
        difference.mean += d;
        if (d > difference.largest) difference.largest = d;
    }
    difference.mean /= static_cast<double>(b.size() / 4 * 3);
    return difference;
}

bool AllAlphaIs(const std::string& bgra, uint8_t alpha) {
    for (size_t i = 3; i < bgra.size(); i += 4)
        if (static_cast<uint8_t>(bgra[i]) != alpha) return false;
    return true;
}

TEST_F(FfmpegImageTest, EachFormatWrittenReadsBackAsFfmpegDecodesIt) {
    if (!HaveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program is not installed";
    WritePicture("in.png", Picture());
    struct Case {
        const char* name;
        bool lossless;   // what was written comes back, alpha included; else alpha 255 and colours close
    } cases[] = {
        {"out.jpg", false}, {"out.JPEG", false}, {"out.webp", true},
        {"out.tif", true},  {"out.TIFF", true},  {"out.bmp", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandRun run = RunRender({Path("in.png"), Path(c.name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(IsRenderSummary(run.err, 1)) << run.err;
        std::string read = FormixReads(c.name);
        EXPECT_EQ(read, FfmpegDecodes("-i '" + Path(c.name) + "'"));
        if (c.lossless) {
            EXPECT_EQ(read, Bytes(Picture().bgra));
        } else {
            EXPECT_TRUE(AllAlphaIs(read, 255));
            ColourDifference difference = DifferenceOfColours(read, Picture().bgra);
            EXPECT_LT(difference.mean, 2.0);
            EXPECT_LT(difference.largest, 12);
        }
    }
}

TEST_F(FfmpegImageTest, FilesOfOtherPixelLayoutsReadAsFfmpegDecodesThem) {
    if (!HaveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program is not installed";
    WriteBytes(Path("in.raw"), Bytes(Picture().bgra));
    struct Case {
        const char* name;
        const char* options;   // how ffmpeg writes it
    } cases[] = {
        {"chroma420.jpg", "-pix_fmt yuvj420p"},   {"chroma422.jpg", "-pix_fmt yuvj422p"},
        {"lossy.webp", "-pix_fmt yuva420p"},      {"opaque.webp", "-pix_fmt yuv420p"},
        {"deep.tif", "-pix_fmt rgba64le"},        {"gray.tif", "-pix_fmt gray"},
        {"colour.tif", "-pix_fmt rgb24"},         {"palette.bmp", "-pix_fmt pal8"},
        {"colour.bmp", "-pix_fmt bgr24"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegWrites("in.raw", c.options, c.name);
        std::string read = FormixReads(c.name);
        EXPECT_EQ(read.size(), FrameBytes(kWidth, kHeight));
        EXPECT_EQ(read, FfmpegDecodes("-i '" + Path(c.name) + "'"));
    }
}

TEST_F(FfmpegImageTest, SequencesPassBetweenFormixAndFfmpeg) {
    if (!HaveFfmpegProgram()) GTEST_SKIP() << "the ffmpeg program is not installed";
    // Twelve frames, each a shade of its own: the numbers pass 9 and 10, so
    // an order by name rather than by number would show.
    std::string clip;
    for (int i = 0; i < 12; ++i) {
        Frame frame = Picture();
        for (size_t at = 2; at < frame.bgra.size(); at += 4) frame.bgra[at] = static_cast<uint8_t>(i * 20);
        clip += Bytes(frame.bgra);
    }
    WriteBytes(Path("clip.raw"), clip);
    // ffmpeg's names (from 1, %3d padded with zeros) read by formix.
    FfmpegWrites("clip.raw", "-pix_fmt bgra", "theirs_%3d.bmp");
    ASSERT_TRUE(Exists(Path("theirs_012.bmp")));
    EXPECT_EQ(FormixReads("theirs_%3d.bmp"), clip);
    // formix's names read by ffmpeg, which looks for the first from 0 to 4.
    CommandRun run = RunRender({"-q", "--size", "13x7", Path("clip.raw"), Path("ours_%03d.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(FfmpegDecodes("-i '" + Path("ours_%03d.png") + "'"), clip);
}

// The README's example: a still that loops over its frames.
TEST_F(FfmpegImageTest, AStillBecomesAnAnimation) {
    WritePicture("photo.png", Picture());
    CommandRun run = RunRender({"--frames", "5", "-r", "t*40", Path("photo.png"), Path("loop.mkv")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(IsRenderSummary(run.err, 5)) << run.err;
    std::string read = FormixReads("loop.mkv");
    std::string expected;
    for (int i = 0; i < 5; ++i) {
        Frame frame = Picture();
        for (size_t at = 2; at < frame.bgra.size(); at += 4) frame.bgra[at] = static_cast<uint8_t>(i * 40);
        expected += Bytes(frame.bgra);
    }
    EXPECT_EQ(read, expected);   // .mkv is lossless and keeps alpha
}

TEST_F(FfmpegImageTest, EveryVideoExtensionWritesAClipThatReadsBack) {
    constexpr int kSide = 32;
    constexpr int kFrames = 3;
    WriteBytes(Path("clip.raw"), std::string(static_cast<size_t>(kFrames) * FrameBytes(kSide, kSide), '\x60'));
    for (const std::string& extension : MediaExtensions(MediaKind::Video)) {
        SCOPED_TRACE(extension);
        std::string name = "out" + extension;
        CommandRun run = RunRender({"-q", "--size", "32x32", Path("clip.raw"), Path(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(FormixReads(name).size(), kFrames * FrameBytes(kSide, kSide));
        EXPECT_EQ(Names(), (std::vector<std::string>{"clip.raw", name}));
        std::remove(Path(name).c_str());
    }
}

#else

TEST_F(FfmpegImageTest, TheFormatsAreRefusedWithoutFfmpegsLibraries) {
    WritePicture("in.png", Picture());
    WriteBytes(Path("in.jpg"), "a picture, as far as the name says");
    struct Case {
        const char* input;
        const char* output;
        const char* message;
    } cases[] = {
        {"in.png", "out.jpg", "out.jpg: this build of formix has no JPEG support"},
        {"in.png", "out.webp", "out.webp: this build of formix has no WebP support"},
        {"in.png", "out.TIF", "out.TIF: this build of formix has no TIFF support"},
        {"in.png", "out_%03d.bmp", "out_%03d.bmp: this build of formix has no BMP support"},
        {"in.jpg", "out.png", "in.jpg: this build of formix has no JPEG support"},
    };
    std::vector<std::string> before = Names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        CommandRun run = RunRender({Path(c.input), Path(c.output)});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(Names(), before);
    }
}

#endif

}  // namespace
