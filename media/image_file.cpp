/*
 * Routes each image operation by format, sending PNG to the libpng functions and every other
 * format to the FFmpeg ones, so callers never choose a library themselves.
 */
#include "media/image_file.h"

#include <cstdint>
#include <vector>

#include "media/image_ffmpeg.h"
#include "media/image_png.h"

bool ReadImageFile(const std::string& path, ImageFormat format, Frame* frame, std::string* error) {
    if (format == ImageFormat::Png) return ReadPng(path, frame, error);
    return ReadFfmpegImage(path, format, frame, error);
}

bool WriteImageTo(OutputFile* file, ImageFormat format, const Frame& frame, std::string* error) {
    if (format == ImageFormat::Png) return WritePngTo(file, frame, error);
    std::vector<uint8_t> bytes;
    // Non-PNG images are encoded whole into memory before any byte reaches the file, so an encoder
    // failure writes nothing; file->target only names the destination in messages.
    return EncodeFfmpegImage(frame, format, file->target, &bytes, error) &&
           WriteOutputBytes(file, bytes.data(), bytes.size(), error);
}

bool WriteImageFile(const std::string& path, ImageFormat format, const Frame& frame, std::string* error) {
    OutputFile file;
    if (!OpenOutputFile(path, &file, error)) return false;
    // The output file is discarded on any write failure and committed only after the whole image
    // is in it.
    if (!WriteImageTo(&file, format, frame, error)) {
        DiscardOutputFile(&file);
        return false;
    }
    return CommitOutputFile(&file, error);
}

bool ImageFormatAvailable(ImageFormat format, const std::string& path, std::string* error) {
    return format == ImageFormat::Png || FfmpegImagesSupported(path, format, error);
}
