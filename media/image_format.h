// The still image formats formix reads and writes: PNG through libpng in
// every build, the others through FFmpeg's libraries where the build has
// them (FORMIX_HAVE_VIDEO).
#pragma once

enum class ImageFormat { Png, Jpeg, Webp, Tiff, Bmp };

inline const char* ImageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Webp: return "WebP";
        case ImageFormat::Tiff: return "TIFF";
        case ImageFormat::Bmp: return "BMP";
    }
    return "?";
}
