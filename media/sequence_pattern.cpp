/*
 * Turns a path holding one printf-style frame number (%d, %04d) into a folder, a prefix, a
 * zero-padded width and a suffix, and builds file names from them. FindSequenceRun lists the
 * folder and keeps only names the pattern writes exactly. It sorts their numbers and reports the
 * first unbroken run from the smallest, plus the first number after a gap. SequenceGapNote names
 * the missing file where that run ends.
 */
#include "media/sequence_pattern.h"
#include "media/output_file.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kLargestWidth = 9;   // the digits of kLargestSequenceNumber

// The conversion after a '%' at `at`: an optional 0 flag and width
// digits, then 'd'. Its length (without the '%'), or 0 when there is none;
// the width is -1 when it is wider than any number is written.
size_t ConversionLength(const std::string& path, size_t at, int* width) {
    // For "%04d", end stops on 'd' three places past the '%', so the length is 3; the caller adds
    // it, which leaves the loop on the 'd'.
    size_t end = at + 1;
    while (end < path.size() && path[end] >= '0' && path[end] <= '9') ++end;
    if (end >= path.size() || path[end] != 'd') return 0;
    // This skips the 0 flag; "%d" and "%0d" both leave no width digits, which means width 0. More
    // than two digits is refused before atoi, and a width from 10 to 99 is refused as well.
    size_t widthStart = path.find_first_not_of('0', at + 1);   // past the 0 flag
    std::string digits = path.substr(widthStart, end - widthStart);
    *width = digits.empty() ? 0 : digits.size() > 2 ? -1 : std::atoi(digits.c_str());
    if (*width > kLargestWidth) *width = -1;
    return end - at;
}

std::string Refusal(const std::string& path, const std::string& why) { return path + ": " + why; }

// The number a name of the folder stands for, when the pattern names it
// exactly that way (in_007.png is not a name %04d makes); -1 otherwise.
int64_t NumberOfName(const SequencePattern& pattern, const std::string& name) {
    size_t fixed = pattern.prefix.size() + pattern.suffix.size();
    // A name must be longer than prefix plus suffix, so at least one digit lies between them.
    if (name.size() <= fixed || name.compare(0, pattern.prefix.size(), pattern.prefix) != 0 ||
        name.compare(name.size() - pattern.suffix.size(), pattern.suffix.size(), pattern.suffix) != 0)
        return -1;
    std::string digits = name.substr(pattern.prefix.size(), name.size() - fixed);
    if (digits.size() > static_cast<size_t>(kLargestWidth) ||
        digits.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    int64_t number = std::strtoll(digits.c_str(), nullptr, 10);
    // The name must come back unchanged: with width 4, "in_007.png" becomes "in_0007.png" and is
    // dropped; with width 0, "in_07.png" becomes "in_7.png" and is dropped too. So no two names
    // share a number.
    return SequenceFileName(pattern, number) == pattern.folder + name ? number : -1;
}

bool ListNumbers(const SequencePattern& pattern, std::vector<int64_t>* numbers, std::string* error) {
    // An empty folder part means the current directory.
    std::string folder = pattern.folder.empty() ? "." : pattern.folder;
    DIR* listing = opendir(folder.c_str());
    if (!listing) {
        *error = "cannot read the folder of " + pattern.text + ": " + std::strerror(errno);
        return false;
    }
    while (dirent* entry = readdir(listing)) {
        int64_t number = NumberOfName(pattern, entry->d_name);
        if (number >= 0) numbers->push_back(number);
    }
    closedir(listing);
    // The numbers are sorted so that FindSequenceRun can walk up from the smallest.
    std::sort(numbers->begin(), numbers->end());
    return true;
}

}  // namespace

PatternResult ParseSequencePattern(const std::string& path, SequencePattern* pattern, std::string* error) {
    // A path with no '%' is an ordinary file name, not an error.
    if (path.find('%') == std::string::npos) return PatternResult::NotAPattern;
    pattern->text = path;
    pattern->width = 0;
    std::string before, after;
    bool numbered = false;
    for (size_t at = 0; at < path.size(); ++at) {
        std::string& part = numbered ? after : before;
        if (path[at] != '%') {
            part += path[at];
            continue;
        }
        // "%%" stands for one literal '%' and does not start a frame number.
        if (at + 1 < path.size() && path[at + 1] == '%') {
            part += '%';
            ++at;
            continue;
        }
        int width = 0;
        size_t length = ConversionLength(path, at, &width);
        if (length == 0) {
            *error = Refusal(path, "a '%' starts the frame number (%d, %04d), or is written %% for itself");
            return PatternResult::Bad;
        }
        if (numbered) {
            *error = Refusal(path, "a sequence's names have one frame number, not two");
            return PatternResult::Bad;
        }
        if (width < 0) {
            *error = Refusal(path, "a frame number has at most " + std::to_string(kLargestWidth) + " digits");
            return PatternResult::Bad;
        }
        numbered = true;
        pattern->width = width;
        at += length;
    }
    if (!numbered) {
        *error = Refusal(path, "a pattern without a frame number (such as %04d)");
        return PatternResult::Bad;
    }
    if (after.find('/') != std::string::npos) {
        *error = Refusal(path, "the frame number belongs in the file's name, not in a folder's");
        return PatternResult::Bad;
    }
    // For "out/in_%04d.png", before is "out/in_", so the folder is "out/", the prefix "in_", the
    // suffix ".png" and the width 4.
    size_t slash = before.rfind('/');
    pattern->folder = slash == std::string::npos ? "" : before.substr(0, slash + 1);
    pattern->prefix = before.substr(pattern->folder.size());
    pattern->suffix = after;
    return PatternResult::Pattern;
}

std::string SequenceFileName(const SequencePattern& pattern, int64_t number) {
    std::string digits = std::to_string(number);
    // A number wider than the width is written whole: 12345 with width 4 gives "12345".
    if (static_cast<int>(digits.size()) < pattern.width) digits.insert(0, pattern.width - digits.size(), '0');
    return pattern.folder + pattern.prefix + digits + pattern.suffix;
}

bool FindSequenceRun(const SequencePattern& pattern, SequenceRun* run, std::string* error) {
    std::vector<int64_t> numbers;
    if (!ListNumbers(pattern, &numbers, error)) return false;
    if (numbers.empty()) {
        *error = "no file is named by " + pattern.text + " (such as " + SequenceFileName(pattern, 1) + ")";
        return false;
    }
    run->first = numbers[0];
    run->count = 1;
    run->nextAfterGap = -1;
    // The loop stops at the first gap. For 3, 4, 5, 8, 9 the run is first 3 and count 3, with
    // nextAfterGap 8; without a gap, nextAfterGap stays -1.
    for (size_t i = 1; i < numbers.size() && run->nextAfterGap < 0; ++i) {
        if (numbers[i] == run->first + run->count)
            ++run->count;
        else
            run->nextAfterGap = numbers[i];
    }
    return true;
}

std::string SequenceGapNote(const SequencePattern& pattern, const SequenceRun& run) {
    // For the run 3 to 5, the note says there is no in_0006.png after in_0005.png, giving file
    // names without their folder.
    int64_t last = run.first + run.count - 1;
    return pattern.text + ": no " + FileNameOf(SequenceFileName(pattern, last + 1)) + " after " +
           FileNameOf(SequenceFileName(pattern, last)) + "; the sequence ends there";
}
