// PNG files: what ReadPng makes of each kind of PNG, that WritePng writes
// 8-bit RGBA that reads back the same, and that failures name the file and
// leave nothing behind.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "media/image_png.h"
#include "tests/media/media_test_support.h"

namespace {

class PngTest : public ScratchFolderTest {};

// A PNG of one of libpng's simplified formats, from its samples.
struct PngKind {
    const char* name;
    png_uint_32 format;
    std::vector<png_uint_16> samples;   // 8- or 16-bit, per the format
    std::vector<uint8_t> colormap;      // for the colormap formats: RGB or RGBA entries
    std::vector<uint8_t> expected;      // BGRA of the two pixels read back
};

bool WriteSimplePng(const std::string& path, const PngKind& kind) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = kind.format;
    std::vector<uint8_t> bytes(kind.samples.begin(), kind.samples.end());
    const void* buffer = bytes.data();
    if (kind.format & PNG_FORMAT_FLAG_LINEAR) buffer = kind.samples.data();
    if (kind.format & PNG_FORMAT_FLAG_COLORMAP)
        image.colormap_entries = static_cast<png_uint_32>(kind.colormap.size() / PNG_IMAGE_SAMPLE_CHANNELS(kind.format));
    const void* colormap = kind.colormap.empty() ? nullptr : kind.colormap.data();
    return png_image_write_to_file(&image, path.c_str(), 0, buffer, 0, colormap) != 0;
}

// The colour type byte of the IHDR chunk, and the bit depth before it.
uint8_t ColourType(const std::string& png) { return static_cast<uint8_t>(png[25]); }
uint8_t BitDepth(const std::string& png) { return static_cast<uint8_t>(png[24]); }

TEST_F(PngTest, EveryKindOfPngReadsAsEightBitBgra) {
    const PngKind kinds[] = {
        {"gray", PNG_FORMAT_GRAY, {7, 200}, {}, {7, 7, 7, 255, 200, 200, 200, 255}},
        {"gray and alpha", PNG_FORMAT_GA, {7, 100, 200, 0}, {}, {7, 7, 7, 100, 200, 200, 200, 0}},
        {"rgb", PNG_FORMAT_RGB, {1, 2, 3, 250, 251, 252}, {}, {3, 2, 1, 255, 252, 251, 250, 255}},
        {"rgba", PNG_FORMAT_RGBA, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {3, 2, 1, 4, 7, 6, 5, 8}},
        {"palette", PNG_FORMAT_RGB_COLORMAP, {1, 0}, {10, 20, 30, 40, 50, 60}, {60, 50, 40, 255, 30, 20, 10, 255}},
        {"palette with transparency", PNG_FORMAT_RGBA_COLORMAP, {0, 1}, {10, 20, 30, 99, 40, 50, 60, 255},
         {30, 20, 10, 99, 60, 50, 40, 255}},
        // 16-bit samples scale to 8 bits as stored: the linear format's
        // gamma chunk is not applied.
        {"16-bit gray", PNG_FORMAT_LINEAR_Y, {0x8080, 0xFFFF}, {}, {128, 128, 128, 255, 255, 255, 255, 255}},
    };
    for (const PngKind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        std::string path = Path("kind.png");
        ASSERT_TRUE(WriteSimplePng(path, kind));
        Frame frame;
        std::string error;
        ASSERT_TRUE(ReadPng(path, &frame, &error)) << error;
        EXPECT_EQ(frame.width, 2);
        EXPECT_EQ(frame.height, 1);
        EXPECT_EQ(frame.bgra, kind.expected);
    }
}

TEST_F(PngTest, WrittenPngIsEightBitRgbaAndReadsBackTheSame) {
    // Alpha differs per pixel, and blue differs from red everywhere, so a
    // swapped channel order or a dropped alpha shows.
    Frame frame = MakeFrame(3, 2, {1, 2, 3, 4, 10, 20, 30, 0, 50, 60, 70, 255,
                                   100, 110, 120, 130, 200, 210, 220, 230, 0, 255, 0, 128});
    std::string error;
    ASSERT_TRUE(WritePng(Path("out.png"), frame, &error)) << error;
    std::string png = ReadBytes(Path("out.png"));
    EXPECT_EQ(BitDepth(png), 8);
    EXPECT_EQ(ColourType(png), PNG_COLOR_TYPE_RGBA);
    Frame back;
    ASSERT_TRUE(ReadPng(Path("out.png"), &back, &error)) << error;
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.bgra, frame.bgra);
    EXPECT_EQ(Names(), std::vector<std::string>{"out.png"});
}

TEST_F(PngTest, UnreadableFilesGetAMessageNamingThem) {
    Frame frame = MakeFrame(1, 1, {1, 2, 3, 4});
    std::string error;
    ASSERT_TRUE(WritePng(Path("good.png"), frame, &error));
    std::string good = ReadBytes(Path("good.png"));
    WriteBytes(Path("text.png"), "this is not a picture\n");
    WriteBytes(Path("cut.png"), good.substr(0, good.size() - 20));
    std::string flipped = good;
    flipped[45] ^= 0x55;   // inside the image data: its checksum fails
    WriteBytes(Path("damaged.png"), flipped);
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.png", "cannot open "},
        {"text.png", "text.png is not a PNG file"},
        {"cut.png", "cut.png: the PNG file ends too soon"},
        {"damaged.png", "damaged.png: damaged or unsupported PNG"},
        {"", "cannot read "},   // the folder itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        error.clear();
        EXPECT_FALSE(ReadPng(Path(c.file), &frame, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST_F(PngTest, FailedWriteLeavesNoFileAndKeepsTheOldOne) {
    Frame frame = MakeFrame(1, 1, {1, 2, 3, 4});
    std::string error;
    // The temporary file cannot be made: no folder.
    EXPECT_FALSE(WritePng(Path("none/out.png"), frame, &error));
    EXPECT_NE(error.find("cannot create "), std::string::npos) << error;
    // The rename fails: a folder holds the name. It stays, and no
    // temporary file is left beside it.
    ASSERT_EQ(mkdir(Path("taken.png").c_str(), 0755), 0);
    error.clear();
    EXPECT_FALSE(WritePng(Path("taken.png"), frame, &error));
    EXPECT_NE(error.find("cannot write "), std::string::npos) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"taken.png"});
}

}  // namespace
