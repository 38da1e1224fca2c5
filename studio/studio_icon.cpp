#include "studio/studio_icon.h"

#include <cstdint>

namespace {

constexpr int kSize = 16;

struct Bar {
    int left, top;   // two pixels wide, down to the row above the bottom edge
    uint8_t blue, green, red;
};
const Bar kBars[] = {{3, 6, 0xf0, 0x80, 0x30}, {7, 3, 0x50, 0xd0, 0x40}, {11, 8, 0x40, 0x50, 0xe8}};
constexpr int kBarBottom = 12;

// Pixel (x, y), y counted from the top, as blue, green, red, alpha.
uint32_t IconPixel(int x, int y) {
    int fromEdgeX = x < kSize / 2 ? x : kSize - 1 - x;
    int fromEdgeY = y < kSize / 2 ? y : kSize - 1 - y;
    if (fromEdgeX + fromEdgeY < 2) return 0;   // a cut corner: transparent
    for (const Bar& bar : kBars)
        if (x >= bar.left && x < bar.left + 2 && y >= bar.top && y <= kBarBottom)
            return uint32_t(bar.blue) | uint32_t(bar.green) << 8 | uint32_t(bar.red) << 16 | 0xffu << 24;
    return 0x30 | 0x26 << 8 | 0x20 << 16 | 0xffu << 24;   // the square
}

void Append16(std::string* bytes, uint32_t value) {
    bytes->push_back(static_cast<char>(value & 0xff));
    bytes->push_back(static_cast<char>(value >> 8 & 0xff));
}

void Append32(std::string* bytes, uint32_t value) {
    Append16(bytes, value & 0xffff);
    Append16(bytes, value >> 16);
}

// The image: a bitmap header with double height (colour rows, then the
// mask), 32-bit colour rows bottom-up, and a mask of zeros (alpha says
// what shows), each mask row padded to 4 bytes.
std::string IconImage() {
    std::string image;
    Append32(&image, 40);          // header size
    Append32(&image, kSize);       // width
    Append32(&image, 2 * kSize);   // height of colour and mask together
    Append16(&image, 1);           // planes
    Append16(&image, 32);          // bits per pixel
    for (int i = 0; i < 6; ++i) Append32(&image, 0);   // no compression, sizes, colours
    for (int y = kSize - 1; y >= 0; --y)
        for (int x = 0; x < kSize; ++x) Append32(&image, IconPixel(x, y));
    image.append(kSize * 4, '\0');
    return image;
}

}  // namespace

std::string StudioIconFile() {
    std::string image = IconImage();
    std::string file;
    Append16(&file, 0);   // reserved
    Append16(&file, 1);   // type: icon
    Append16(&file, 1);   // one image
    file.push_back(kSize);
    file.push_back(kSize);
    file.push_back(0);    // not a palette image
    file.push_back(0);
    Append16(&file, 1);   // planes
    Append16(&file, 32);  // bits per pixel
    Append32(&file, static_cast<uint32_t>(image.size()));
    Append32(&file, 6 + 16);   // where the image starts
    return file + image;
}
