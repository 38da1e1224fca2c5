// What a path given to formix render stands for, by its name alone: an
// image (one file, or a numbered sequence of them named by a pattern such
// as in_%04d.png), raw BGRA frames or a video file. The extension decides,
// whatever its case; a name without one formix knows is refused before
// anything is read or written.
#pragma once

#include <string>
#include <vector>

#include "media/image_format.h"
#include "media/sequence_pattern.h"

enum class MediaKind { Image, Raw, Video };

struct MediaPath {
    MediaKind kind;
    ImageFormat format;        // of the image, or of every image of a sequence
    bool sequence;             // a numbered image sequence, named by `pattern`
    SequencePattern pattern;
};

// False with a message (a usage error) for an extension formix does not
// take, a bad pattern, and a pattern for raw frames or a video.
bool ClassifyMediaPath(const std::string& path, MediaPath* media, std::string* error);

// The extensions of a kind, with their dots, in the order they are listed
// (raw frames: ".raw" and ".bgra"; "-" is raw frames as well).
std::vector<std::string> MediaExtensions(MediaKind kind);

// ".png .jpg ... (images), .raw .bgra - (raw frames), .mp4 ... (video)",
// for messages and the usage text.
std::string TakenExtensions();
