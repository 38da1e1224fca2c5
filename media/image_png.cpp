/*
 * Reads and writes PNG frames with libpng. ReadPng checks the 8-byte signature itself, then
 * DecodePng configures libpng to skip those bytes and enforce the size limit, and ReadGuarded runs
 * ReadSteps, which asks for BGRA output and decodes rows straight into the frame's buffer. Writing
 * goes the same way: EncodePng points a row table at the frame, and WriteGuarded runs WriteSteps.
 * A PngJob carries the frame pointers, the row table and the error text between these functions
 * and the error callback.
 */
#include "media/image_png.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/output_file.h"

// libpng reports errors by longjmp back to the setjmp of the call that
// started the work. Every function a longjmp can leave (the ...Steps
// functions) holds only plain values, so no destructor is skipped; what
// needs one lives in the caller's PngJob.

namespace {

struct PngJob {
    Frame* frame;                 // read into
    const Frame* source;          // written from
    std::vector<png_bytep> rows;
    char message[256];            // libpng's error
};

// The message is copied into the job before jumping because the jump lands in ReadGuarded or
// WriteGuarded, which only return false; the caller builds its error text from job->message, cut
// to 255 characters.
void OnPngError(png_structp png, png_const_charp message) {
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    std::snprintf(job->message, sizeof job->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, odd gamma values) do not stop the read.
void OnPngWarning(png_structp, png_const_charp) {}

// Row y starts y*width*4 bytes into pixels; with width 100, row 2 starts at byte 800. pixels must
// hold height*width*4 bytes.
void PointRowsAt(PngJob* job, png_bytep pixels, int32_t width, int32_t height) {
    job->rows.resize(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y) job->rows[y] = pixels + static_cast<size_t>(y) * width * 4;
}

// Every colour type and depth becomes 8-bit B, G, R, A.
void AskForBgra(png_structp png, png_infop info) {
    png_set_expand(png);   // palette to RGB, gray below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_byte colorType = png_get_color_type(png, info);
    // A 255 filler after each pixel makes an opaque alpha byte only when the file brings none; an
    // alpha channel or a tRNS chunk, expanded above, already gives alpha.
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_bgr(png);
    // Interlaced files need pass handling so that png_read_image delivers the final, complete
    // rows.
    png_set_interlace_handling(png);
    // Applies the transforms to info, so the row size checked in ReadSteps is the size of the BGRA
    // output.
    png_read_update_info(png, info);
}

void ReadSteps(png_structp png, png_infop info, PngJob* job) {
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // png_error longjmps out like any libpng failure, so this message reaches the caller through
    // OnPngError, before any buffer is sized.
    if (!FrameSizeAllowed(width, height)) png_error(png, "image larger than formix takes");
    AskForBgra(png, info);
    // The transforms must give exactly 4 bytes a pixel; any other row size would not match the
    // frame's rows, so the image is refused.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "unexpected pixel layout");
    ResizeFrame(job->frame, static_cast<int32_t>(width), static_cast<int32_t>(height));
    PointRowsAt(job, job->frame->bgra.data(), job->frame->width, job->frame->height);
    png_read_image(png, job->rows.data());
    png_read_end(png, nullptr);
}

bool ReadGuarded(png_structp png, png_infop info, PngJob* job) {
    // A nonzero return means OnPngError jumped back here, and the frame may already be resized and
    // partly filled.
    if (setjmp(png_jmpbuf(png))) return false;
    ReadSteps(png, info, job);
    return true;
}

void WriteSteps(png_structp png, png_infop info, PngJob* job) {
    const Frame& frame = *job->source;
    // The file stores RGBA; png_set_bgr, set after the header is written, makes libpng take the
    // BGRA rows and swap the channels as it writes.
    png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_set_bgr(png);
    png_write_image(png, job->rows.data());
    png_write_end(png, nullptr);
}

bool WriteGuarded(png_structp png, png_infop info, PngJob* job) {
    if (setjmp(png_jmpbuf(png))) return false;
    WriteSteps(png, info, job);
    return true;
}

bool HasPngSignature(std::FILE* file) {
    png_byte signature[8];
    size_t count = std::fread(signature, 1, sizeof signature, file);
    // A file shorter than 8 bytes fails the count check and is reported as not a PNG, unless the
    // read itself failed.
    return count == sizeof signature && png_sig_cmp(signature, 0, sizeof signature) == 0;
}

bool DecodePng(std::FILE* file, const std::string& path, Frame* frame, std::string* error) {
    PngJob job;
    job.frame = frame;
    job.source = nullptr;
    job.message[0] = '\0';
    // The job is libpng's error pointer, which is how OnPngError reaches the message buffer.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        *error = "cannot read " + path + ": out of memory";
        return false;
    }
    png_init_io(png, file);
    // HasPngSignature has already consumed the signature, so libpng is told that 8 bytes are gone.
    png_set_sig_bytes(png, 8);
    // Sides above kMaxFrameSide are refused inside png_read_info, with a libpng error.
    png_set_user_limits(png, kMaxFrameSide, kMaxFrameSide);
    bool read = ReadGuarded(png, info, &job);
    png_destroy_read_struct(&png, &info, nullptr);
    // A truncated file makes libpng fail after the stream reached its end, so EOF separates "too
    // short" from other damage.
    if (!read && std::feof(file))
        *error = path + ": the PNG file ends too soon";
    else if (!read)
        *error = path + ": damaged or unsupported PNG (" + job.message + ")";
    return read;
}

bool EncodePng(std::FILE* stream, const Frame& frame, std::string* message) {
    PngJob job;
    job.frame = nullptr;
    job.source = &frame;
    job.message[0] = '\0';
    // libpng takes rows as non-const pointers but only reads them.
    PointRowsAt(&job, const_cast<png_bytep>(frame.bgra.data()), frame.width, frame.height);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, OnPngError, OnPngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        *message = "out of memory";
        return false;
    }
    png_init_io(png, stream);
    bool written = WriteGuarded(png, info, &job);
    png_destroy_write_struct(&png, &info);
    if (!written) *message = job.message;
    return written;
}

}  // namespace

bool ReadPng(const std::string& path, Frame* frame, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = SystemError("cannot open " + path);
        return false;
    }
    bool read = false;
    // The stream error is checked before the signature result so that an I/O failure is reported
    // as one, not as "not a PNG".
    bool isPng = HasPngSignature(file);
    if (std::ferror(file))
        *error = SystemError("cannot read " + path);
    else if (!isPng)
        *error = path + " is not a PNG file";
    else
        read = DecodePng(file, path, frame, error);
    std::fclose(file);
    return read;
}

bool WritePngTo(OutputFile* file, const Frame& frame, std::string* error) {
    std::string message;
    // The PNG goes straight into the output file's stream, and committing or discarding is left to
    // the caller.
    if (EncodePng(file->stream, frame, &message)) return true;
    *error = "cannot write " + file->target + ": " + message;
    return false;
}

bool WritePng(const std::string& path, const Frame& frame, std::string* error) {
    OutputFile file;
    if (!OpenOutputFile(path, &file, error)) return false;
    if (!WritePngTo(&file, frame, error)) {
        DiscardOutputFile(&file);
        return false;
    }
    return CommitOutputFile(&file, error);
}
