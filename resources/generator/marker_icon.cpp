#include "marker_icon.h"

namespace {

constexpr int kSize = 32;
constexpr int kTriangleWidth = 16;
constexpr int kTriangleHeight = 15;
constexpr uint8_t kBlack = 0;
constexpr uint8_t kYellow = 11;   // in the usual 16-colour palette below
constexpr int kTransparent = -1;

const uint8_t kPalette[16][3] = {   // red, green, blue
    {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
    {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
    {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};

// Colour index of pixel (x, y), y counted from the top, or kTransparent.
// The triangle widens by one pixel on each side every other row, from a
// two-pixel tip to the full 16 pixels on row 14, with a black rim.
int MarkerPixel(int x, int y) {
    if (x >= kTriangleWidth || y >= kTriangleHeight) return kTransparent;
    int halfWidth = 1 + (y * 7) / (kTriangleHeight - 1);   // 1 .. 8
    int left = kTriangleWidth / 2 - halfWidth;
    int right = kTriangleWidth / 2 + halfWidth - 1;
    if (x < left || x > right) return kTransparent;
    if (x == left || x == right || y == kTriangleHeight - 1) return kBlack;
    bool stroke = (x == 7 || x == 8) && y >= 4 && y <= 9;
    bool dot = (x == 7 || x == 8) && (y == 11 || y == 12);
    return (stroke || dot) ? kBlack : kYellow;
}

void Append32(Bytes* bytes, uint32_t value) {
    AppendLittleEndian16(bytes, static_cast<uint16_t>(value & 0xFFFF));
    AppendLittleEndian16(bytes, static_cast<uint16_t>(value >> 16));
}

// The icon image: a bitmap header with double height (colour rows, then
// the transparency mask), the palette, 4-bit colour rows and 1-bit mask
// rows, both bottom-up. 40 + 64 + 512 + 128 = 744 bytes.
Bytes IconImage() {
    Bytes image;
    Append32(&image, 40);            // header size
    Append32(&image, kSize);         // width
    Append32(&image, 2 * kSize);     // height of colour and mask together
    AppendLittleEndian16(&image, 1);   // planes
    AppendLittleEndian16(&image, 4);   // bits per pixel
    for (int i = 0; i < 6; ++i) Append32(&image, 0);   // no compression, sizes, colours
    for (const auto& colour : kPalette) {
        image.push_back(colour[2]);
        image.push_back(colour[1]);
        image.push_back(colour[0]);
        image.push_back(0);
    }
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 2) {
            int a = MarkerPixel(x, y), b = MarkerPixel(x + 1, y);
            image.push_back(static_cast<uint8_t>((a < 0 ? 0 : a) << 4 | (b < 0 ? 0 : b)));
        }
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; x += 8) {
            uint8_t bits = 0;
            for (int i = 0; i < 8; ++i)
                if (MarkerPixel(x + i, y) == kTransparent) bits |= static_cast<uint8_t>(0x80 >> i);
            image.push_back(bits);
        }
    return image;
}

}  // namespace

Bytes MarkerIconFile() {
    Bytes image = IconImage();
    Bytes file;
    AppendLittleEndian16(&file, 0);   // reserved
    AppendLittleEndian16(&file, 1);   // type: icon
    AppendLittleEndian16(&file, 1);   // one image
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(16);               // colours
    file.push_back(0);
    AppendLittleEndian16(&file, 1);   // planes
    AppendLittleEndian16(&file, 4);   // bits per pixel
    Append32(&file, static_cast<uint32_t>(image.size()));
    Append32(&file, 6 + 16);          // where the image starts
    file.insert(file.end(), image.begin(), image.end());
    return file;
}
