// One image file of any format formix takes: PNG through libpng
// (media/image_png.h), JPEG, WebP, TIFF and BMP through FFmpeg's libraries
// (media/image_ffmpeg.h, which lists what each is written as).
#pragma once

#include <string>

#include "media/frame.h"
#include "media/image_format.h"
#include "media/output_file.h"

bool ReadImageFile(const std::string& path, ImageFormat format, Frame* frame, std::string* error);

// Into an open output file (its temporary file), leaving committing or
// discarding it to the caller.
bool WriteImageTo(OutputFile* file, ImageFormat format, const Frame& frame, std::string* error);

// Completely or not at all (see media/output_file.h).
bool WriteImageFile(const std::string& path, ImageFormat format, const Frame& frame, std::string* error);

// False, with the message a read or write would give, when this build has
// no support for the format at all (JPEG, WebP, TIFF and BMP without
// FFmpeg's libraries), so a render can be refused before it starts.
bool ImageFormatAvailable(ImageFormat format, const std::string& path, std::string* error);
