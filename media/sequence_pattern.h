// The names of a numbered image sequence, given as a printf-style pattern
// the way FFmpeg names them: "in_%04d.png" stands for in_0000.png,
// in_0001.png, ... One frame number, written %d or with a width, %4d or
// %04d (both pad with zeros to the width, as FFmpeg does; a longer number
// is written whole), and %% for a percent sign. The number is in the
// file's name, not in a folder's.
#pragma once

#include <cstdint>
#include <string>

struct SequencePattern {
    std::string text;     // as given, for messages
    std::string folder;   // with its slash; "" for the current folder
    std::string prefix;   // of the file's name before the number, %% undoubled
    std::string suffix;   // after it
    int width;            // the least number of digits (0 for %d)
};

enum class PatternResult { NotAPattern, Pattern, Bad };

// A path without '%' is not a pattern. A '%' that is not part of a frame
// number or of %%, a second frame number, a pattern without one and a
// number in a folder's name are Bad, with a message.
PatternResult ParseSequencePattern(const std::string& path, SequencePattern* pattern, std::string* error);

// The path of the file numbered `number`, folder included.
std::string SequenceFileName(const SequencePattern& pattern, int64_t number);

// The numbers up to which files are looked for and written.
constexpr int64_t kLargestSequenceNumber = 999999999;

// The files of a sequence on disk: from the smallest number any file of
// the pattern has, on while the numbers follow one another.
struct SequenceRun {
    int64_t first;
    int64_t count;
    int64_t nextAfterGap;   // the smallest number past the gap that ends the run; -1 when none
};

// Lists the folder once. False with a message when it cannot be read or
// no file there is named by the pattern.
bool FindSequenceRun(const SequencePattern& pattern, SequenceRun* run, std::string* error);

// "in_%04d.png: no in_0007.png after in_0006.png; the sequence ends there",
// for a run with a gap after it.
std::string SequenceGapNote(const SequencePattern& pattern, const SequenceRun& run);
