/*
 * Builds numbered image sequences from the single-image functions. The reader finds the run and
 * decodes its first file when opened, hands that frame out on the first read, and on each later
 * read decodes the next number and compares its size with the first. The writer keeps each frame's
 * completed OutputFile in files. FinishSequenceWriter places them in order, tracking progress in
 * placed, and settles them only once every one is placed.
 */
#include "media/image_sequence.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "media/image_file.h"

namespace {

std::string SizeText(int32_t width, int32_t height) { return std::to_string(width) + "x" + std::to_string(height); }

bool IsFolder(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

bool OpenSequenceReader(const SequencePattern& pattern, ImageFormat format, SequenceReader* reader,
                        std::string* error) {
    reader->pattern = pattern;
    reader->format = format;
    reader->framesRead = 0;
    if (!FindSequenceRun(pattern, &reader->run, error) ||
        !ReadImageFile(SequenceFileName(pattern, reader->run.first), format, &reader->first, error))
        return false;
    reader->width = reader->first.width;
    reader->height = reader->first.height;
    return true;
}

int ReadSequenceFrame(SequenceReader* reader, Frame* frame, std::string* error) {
    // framesRead counts frames handed out, so a run of 3 gives 1, 1, 1 and then 0.
    if (reader->framesRead == reader->run.count) return 0;
    if (reader->framesRead == 0) {
        // Swapping hands over the already decoded first frame without copying its pixels;
        // reader->first takes whatever frame held.
        std::swap(*frame, reader->first);
        reader->framesRead = 1;
        return 1;
    }
    // With a run starting at 7 and framesRead 2, this reads number 9.
    std::string name = SequenceFileName(reader->pattern, reader->run.first + reader->framesRead);
    if (!ReadImageFile(name, reader->format, frame, error)) return -1;
    if (frame->width != reader->width || frame->height != reader->height) {
        *error = name + " is " + SizeText(frame->width, frame->height) + ", but " +
                 FileNameOf(SequenceFileName(reader->pattern, reader->run.first)) + " is " +
                 SizeText(reader->width, reader->height) + ": the frames of a sequence have one size";
        return -1;
    }
    ++reader->framesRead;
    return 1;
}

void OpenSequenceWriter(const SequencePattern& pattern, ImageFormat format, SequenceWriter* writer) {
    writer->pattern = pattern;
    writer->format = format;
    writer->files.clear();
    writer->placed = 0;
}

bool WriteSequenceFrame(SequenceWriter* writer, const Frame& frame, std::string* error) {
    // The number follows the count of frames written: the first frame is 1 and the third is 3.
    int64_t number = kFirstWrittenNumber + static_cast<int64_t>(writer->files.size());
    if (number > kLargestSequenceNumber) {
        *error = writer->pattern.text + ": more frames than a sequence's numbers go to (" +
                 std::to_string(kLargestSequenceNumber) + ")";
        return false;
    }
    std::string name = SequenceFileName(writer->pattern, number);
    // A folder in the way would only show when the files are renamed, after
    // every frame was rendered.
    if (IsFolder(name)) {
        *error = "cannot write " + name + ": Is a directory";
        return false;
    }
    OutputFile file;
    if (!OpenOutputFile(name, &file, error)) return false;
    // A frame is kept only once CompleteOutputFile has succeeded, so files never holds an
    // unfinished file; a failed frame is discarded at once.
    if (!WriteImageTo(&file, writer->format, frame, error) || !CompleteOutputFile(&file, error)) {
        DiscardOutputFile(&file);
        return false;
    }
    writer->files.push_back(file);
    return true;
}

bool FinishSequenceWriter(SequenceWriter* writer, std::string* error) {
    // Files are placed in number order and placed counts the successes, so on failure exactly the
    // first placed files are the ones to remove.
    for (; writer->placed < writer->files.size(); ++writer->placed) {
        if (PlaceOutputFile(&writer->files[writer->placed], error)) continue;
        for (size_t i = 0; i < writer->placed; ++i) RemovePlacedOutputFile(&writer->files[i]);
        // Discards every file not yet placed and resets the writer.
        AbortSequenceWriter(writer);
        return false;
    }
    // Only now is the sequence whole.
    for (OutputFile& file : writer->files) SettleOutputFile(&file);
    return true;
}

void AbortSequenceWriter(SequenceWriter* writer) {
    for (OutputFile& file : writer->files) DiscardOutputFile(&file);
    writer->files.clear();
    writer->placed = 0;
}

std::string FileAfterSequence(const SequenceWriter& writer) {
    std::string name =
        SequenceFileName(writer.pattern, kFirstWrittenNumber + static_cast<int64_t>(writer.files.size()));
    struct stat status;
    // Any existing entry of that name counts, whatever its kind; if stat fails for any reason the
    // result is empty.
    return stat(name.c_str(), &status) == 0 ? name : std::string();
}
