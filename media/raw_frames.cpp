/*
 * Reads raw BGRA frames of one fixed size from a file or standard input, and opens the matching
 * output. OpenRawReader sets the frame size and, for a regular file, checks and counts the frames
 * from its size before any read. ReadRawFrame then reads one frame per call until it reports the
 * end or an error, and CloseRawReader closes the stream only when the reader opened it.
 * OpenRawOutput sends "-" to the caller's standard output and any other path to an output file
 * that appears only once it is fully written.
 */
#include "media/raw_frames.h"

#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "media/frame.h"

namespace {

// Digits only: strtol would also take a sign or leading blanks.
bool ParseDimension(const std::string& text, int64_t* value) {
    // Six digits at most, so the value stays far inside int64_t before FrameSizeAllowed judges it.
    if (text.empty() || text.size() > 6) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// "input ends inside a frame (2 frames, then 100 of a frame's 1200 bytes)"
std::string EndsInsideFrame(int64_t wholeFrames, int64_t extraBytes, int64_t frameBytes) {
    return "input ends inside a frame (" + FrameCountText(wholeFrames) + ", then " + std::to_string(extraBytes) +
           " of a frame's " + std::to_string(frameBytes) + " bytes)";
}

// A regular file's size tells the frame count before anything is read.
bool CheckRawFileSize(RawReader* reader, std::string* error) {
    struct stat status;
    // When fstat fails or the input is not a regular file (a pipe, a device), this succeeds and
    // leaves frameCount at -1, so ReadRawFrame finds the end while reading.
    if (fstat(fileno(reader->stream), &status) != 0 || !S_ISREG(status.st_mode)) return true;
    int64_t size = status.st_size;
    if (size == 0) {
        *error = reader->name + " is empty: no frames";
        return false;
    }
    int64_t frameBytes = static_cast<int64_t>(reader->frameBytes);
    // For a 2500-byte file of 1200-byte frames, the message says 2 whole frames, then 100 bytes of
    // a third.
    if (size % frameBytes != 0) {
        *error = reader->name + ": " + EndsInsideFrame(size / frameBytes, size % frameBytes, frameBytes);
        return false;
    }
    reader->frameCount = size / frameBytes;
    return true;
}

}  // namespace

bool ParseFrameSize(const char* text, int32_t* width, int32_t* height, std::string* error) {
    std::string size = text;
    size_t x = size.find('x');
    int64_t w = 0, h = 0;
    // For "720x576", the split at 'x' gives "720" and "576"; a second 'x' leaves a non-digit in
    // the height, which is refused. The checks w < 1 and h < 1 refuse "0x576".
    if (x == std::string::npos || !ParseDimension(size.substr(0, x), &w) || !ParseDimension(size.substr(x + 1), &h) ||
        w < 1 || h < 1) {
        *error = "--size takes WIDTHxHEIGHT, such as 720x576: '" + size + "'";
        return false;
    }
    if (!FrameSizeAllowed(w, h)) {
        *error = "--size " + size + " is larger than formix takes (at most " + std::to_string(kMaxFrameSide) +
                 " a side and " + std::to_string(kMaxFramePixels) + " pixels)";
        return false;
    }
    *width = static_cast<int32_t>(w);
    *height = static_cast<int32_t>(h);
    return true;
}

bool OpenRawReader(const std::string& path, std::FILE* standardInput, int32_t width, int32_t height,
                   RawReader* reader, std::string* error) {
    reader->frameBytes = FrameBytes(width, height);
    reader->frameCount = -1;
    reader->framesRead = 0;
    // "-" takes the caller's standardInput, which CloseRawReader leaves open.
    reader->ownsStream = path != "-";
    reader->name = reader->ownsStream ? path : "standard input";
    reader->stream = reader->ownsStream ? std::fopen(path.c_str(), "rb") : standardInput;
    if (!reader->stream) {
        *error = SystemError("cannot open " + path);
        return false;
    }
    // When the size check fails, the stream opened above is closed before returning false.
    if (CheckRawFileSize(reader, error)) return true;
    CloseRawReader(reader);
    return false;
}

int ReadRawFrame(RawReader* reader, uint8_t* bgra, std::string* error) {
    size_t count = std::fread(bgra, 1, reader->frameBytes, reader->stream);
    if (count == reader->frameBytes) {
        ++reader->framesRead;
        return 1;
    }
    // A short read is either an error or the end of the input; ferror tells which.
    if (std::ferror(reader->stream)) {
        *error = SystemError("cannot read " + reader->name);
        return -1;
    }
    if (count > 0) {
        *error = reader->name + ": " + EndsInsideFrame(reader->framesRead, count, reader->frameBytes);
        return -1;
    }
    // An empty pipe is caught here; an empty regular file was already refused when it was opened.
    if (reader->framesRead == 0) {
        *error = reader->name + " is empty: no frames";
        return -1;
    }
    return 0;
}

void CloseRawReader(RawReader* reader) {
    if (reader->ownsStream && reader->stream) std::fclose(reader->stream);
    reader->stream = nullptr;
}

bool OpenRawOutput(const std::string& path, std::FILE* standardOutput, OutputFile* file, std::string* error) {
    if (path != "-") return OpenOutputFile(path, file, error);
    OpenOutputStream(standardOutput, "standard output", file);
    return true;
}
