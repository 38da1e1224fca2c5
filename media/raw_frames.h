// Raw video: BGRA frames of one size back to back with nothing between
// them, as other video tools read and write them through pipes ("-" is
// standard input or output).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "media/output_file.h"

// "WxH", both from 1, within the largest frame the tool takes.
bool ParseFrameSize(const char* text, int32_t* width, int32_t* height, std::string* error);

struct RawReader {
    std::FILE* stream;
    bool ownsStream;       // false for standard input
    std::string name;      // for messages
    size_t frameBytes;
    int64_t frameCount;    // -1 when not known beforehand (a pipe)
    int64_t framesRead;
};

// Opens path ("-": standardInput). A regular file is checked up front: it
// must hold a whole number of frames, at least one.
bool OpenRawReader(const std::string& path, std::FILE* standardInput, int32_t width, int32_t height,
                   RawReader* reader, std::string* error);

// 1 for a frame, 0 at the end, -1 with a message when the input ends inside
// a frame, holds no frame at all or cannot be read.
int ReadRawFrame(RawReader* reader, uint8_t* bgra, std::string* error);

void CloseRawReader(RawReader* reader);

// The output for raw frames: a file written completely or not at all, or
// standardOutput for "-".
bool OpenRawOutput(const std::string& path, std::FILE* standardOutput, OutputFile* file, std::string* error);
