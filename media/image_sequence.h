// Numbered image sequences as frames (names: media/sequence_pattern.h).
//
// Reading starts at the smallest number any file of the pattern has and
// goes on while the next number's file is there; every frame must have the
// first one's size.
//
// Writing numbers the frames from 1, as FFmpeg's image2 muxer does. The
// sequence is written completely or not at all: each frame goes to a
// hidden temporary file beside its name, and only when the last frame is
// written are they renamed, in order, to their names; a failure or an
// abandoned output removes every file this run made, and files that were
// there before keep their bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame.h"
#include "media/image_format.h"
#include "media/output_file.h"
#include "media/sequence_pattern.h"

struct SequenceReader {
    SequencePattern pattern;
    ImageFormat format;
    SequenceRun run;
    Frame first;            // read when opened, to know the size; handed out by the first read
    int32_t width;          // the first frame's, which every frame must have
    int32_t height;
    int64_t framesRead;
};

// Finds the run of files and reads the first one. False with a message
// when there is no file of the pattern or the first cannot be read.
bool OpenSequenceReader(const SequencePattern& pattern, ImageFormat format, SequenceReader* reader,
                        std::string* error);

// 1 for a frame, 0 past the last of the run, -1 with a message when a file
// cannot be read or has another size than the first.
int ReadSequenceFrame(SequenceReader* reader, Frame* frame, std::string* error);

constexpr int64_t kFirstWrittenNumber = 1;

struct SequenceWriter {
    SequencePattern pattern;
    ImageFormat format;
    std::vector<OutputFile> files;   // each frame's, complete under its temporary name until finished
    size_t placed;                   // files renamed to their names so far
};

void OpenSequenceWriter(const SequencePattern& pattern, ImageFormat format, SequenceWriter* writer);

bool WriteSequenceFrame(SequenceWriter* writer, const Frame& frame, std::string* error);

// Renames every frame's file to its name. On failure every file of this
// run is removed, the ones already renamed too.
bool FinishSequenceWriter(SequenceWriter* writer, std::string* error);

// Removes every temporary file.
void AbortSequenceWriter(SequenceWriter* writer);

// The name after the last one written, when a file of that name is there
// (left by an earlier, longer run, it would read as part of the sequence);
// empty otherwise.
std::string FileAfterSequence(const SequenceWriter& writer);
