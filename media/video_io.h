// Video files in and out, as BGRA frames, through FFmpeg's libraries
// (libavformat, libavcodec, libswscale, libavutil).
//
// Builds without those libraries (the 32-bit Linux build) compile the same
// functions, which then fail with "this build of formix has no video
// support"; FORMIX_HAVE_VIDEO (1 or 0, defined by the build for everything
// that links formix_media) tells callers which kind of build they are in.
//
// Frames are width*height*4 bytes, B G R A per pixel, rows top to bottom
// with no padding between rows.
#pragma once

#include <cstdint>
#include <string>

#ifndef FORMIX_HAVE_VIDEO
#error "FORMIX_HAVE_VIDEO is defined by media/CMakeLists.txt: link formix_media"
#endif

struct VideoReader;

struct VideoInfo {
    int width;
    int height;
    double framesPerSecond;   // 0 when the file does not say
    int64_t frameCount;       // -1 when the container does not store it (.mkv, .webm)
};

// Opens a video file for reading its first video stream. False with a
// message naming the file when it is missing, is not a video, has no video
// stream, uses a codec this build cannot decode, or has frames larger than
// formix takes (media/frame.h).
bool OpenVideoReader(const char* path, VideoReader** reader, VideoInfo* info, std::string* error);

// Reads the next frame into bgra (info.width*info.height*4 bytes). Frames
// of another size (streams may change size) are scaled to the opened size.
// Alpha is 255 unless the file itself stores alpha (FFV1 from .mkv does).
// Returns 1 for a frame, 0 at the end (and again on every later call), -1
// on an error, with a message.
int ReadVideoFrame(VideoReader* reader, uint8_t* bgra, std::string* error);

// Frees the reader; null is allowed.
void CloseVideoReader(VideoReader* reader);

struct VideoWriter;

// Creates a video file; the extension chooses the container and codec (the
// first encoder this build has, in order):
//   .mkv         FFV1, lossless, all four bytes kept (alpha too); any size.
//                Falls back to H.264 or MPEG-4 like .mp4.
//   .mp4 .mov    H.264 (libx264, quality 18), else MPEG-4 (the mpeg4 encoder); yuv420p.
//   .avi         MPEG-4 (mpeg4), else MJPEG; yuv420p.
//   .webm        VP9, else VP8; yuv420p.
//   other        what libavformat guesses from the name, with its default
//                codec; an error when it cannot guess.
// Formats with halved chroma (yuv420p) need an even width and height: an odd
// size is refused with a message rather than silently padded or cropped, so
// what is read back always has the size that was written (use .mkv for odd
// sizes). The file is an output file of media/output_file.h: written under
// a hidden temporary name beside path (".NAME.formix-XXXXXX") and renamed to
// path by FinishVideoWriter, so a failed or interrupted write never leaves a
// partial file at path (a killed process may leave the temporary file); an
// existing file at path is replaced as output_file.h says, or refused. On
// false nothing is created.
bool OpenVideoWriter(const char* path, int width, int height, double framesPerSecond, VideoWriter** writer,
                     std::string* error);

// Encodes one frame (width*height*4 bytes). After a false every later call
// fails too; end with AbortVideoWriter (or FinishVideoWriter, which then
// fails and cleans up).
bool WriteVideoFrame(VideoWriter* writer, const uint8_t* bgra, std::string* error);

// Flushes the encoder, writes the trailer and renames the file into place.
// Frees the writer. False (and no new file at path) on failure.
bool FinishVideoWriter(VideoWriter* writer, std::string* error);

// Abandons the output: removes the temporary file and frees the writer;
// whatever was at path before stays untouched. Null is allowed.
void AbortVideoWriter(VideoWriter* writer);
