// JPEG, WebP, TIFF and BMP images in and out of BGRA frames, through
// FFmpeg's libraries: libavcodec decodes and encodes, libswscale converts
// the pixels.
//
// Reading takes the whole file as one picture for the decoder of the
// format the name says (a file whose content is another format is refused
// as damaged). Whatever pixel format the decoder gives becomes 8-bit BGRA:
// YUV with the matrix and range the file declares, 16-bit samples scaled
// to 8 bits, alpha kept where the file has it (WebP, TIFF, BMP) and 255
// where it has none (JPEG, and images without alpha). Pixels are taken as
// stored: no orientation tag is applied.
//
// Writing:
//   JPEG  4:4:4 full-range YUV (BT.601), quality scale 2; alpha is dropped.
//   WebP  lossless, alpha kept. The encoder stores every pixel of alpha 0
//         as 0,0,0,0 (its colour cannot be seen, so it is not kept).
//   TIFF  8-bit RGBA, LZW compressed.
//   BMP   32-bit BGRA.
//
// Builds without the libraries (the 32-bit Linux build) compile the same
// functions, which fail with a message saying so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame.h"
#include "media/image_format.h"

// False with a message naming the file when it is missing, unreadable,
// damaged, not of its format or larger than the tool takes. Not for PNG.
bool ReadFfmpegImage(const std::string& path, ImageFormat format, Frame* frame, std::string* error);

// The bytes of the image file for frame; path is only for messages. Not
// for PNG.
bool EncodeFfmpegImage(const Frame& frame, ImageFormat format, const std::string& path, std::vector<uint8_t>* bytes,
                       std::string* error);

// True in builds with the libraries; otherwise false with the message the
// functions above give.
bool FfmpegImagesSupported(const std::string& path, ImageFormat format, std::string* error);
