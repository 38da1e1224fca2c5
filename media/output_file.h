// Output files that are written completely or not at all: the bytes go to
// a temporary file beside the target, which is renamed over the target only
// when everything was written. A failed or abandoned output removes the
// temporary file and leaves whatever was at the target untouched.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

struct OutputFile {
    std::string target;
    std::string temporary;   // empty when writing to a stream of the caller's
    std::FILE* stream;       // null once committed or discarded
};

// Creates the temporary file beside target (same folder, so the rename
// stays on one file system). False with a message when it cannot.
bool OpenOutputFile(const std::string& target, OutputFile* file, std::string* error);

// Writes to a stream the caller owns (standard output): nothing to rename,
// and nothing to take back on failure.
void OpenOutputStream(std::FILE* stream, const std::string& name, OutputFile* file);

bool WriteOutputBytes(OutputFile* file, const void* bytes, size_t count, std::string* error);

// Flushes and closes the temporary file and renames it to the target (or
// flushes the caller's stream). False with a message, and no file at the
// target that was not there before, when that fails.
bool CommitOutputFile(OutputFile* file, std::string* error);

// CommitOutputFile in two steps, for outputs of several files that are all
// written before any is put in place: CompleteOutputFile flushes and closes
// the temporary file and keeps it (false with a message, and the temporary
// file removed, when that fails); PlaceOutputFile then renames it to the
// target (false with a message, and the temporary file removed, when that
// fails). DiscardOutputFile still removes a completed temporary file.
bool CompleteOutputFile(OutputFile* file, std::string* error);
bool PlaceOutputFile(OutputFile* file, std::string* error);

// Abandons the output: closes and removes the temporary file.
void DiscardOutputFile(OutputFile* file);

// The file's own name: what follows the path's last slash.
std::string FileNameOf(const std::string& path);

// Reads a whole file of at most `largest` bytes; false with a message
// saying why when it cannot be opened or read, or when it is larger: then
// "PATH is N bytes, larger than any WHAT can be (LIMIT at most)", said
// before a byte is read when the file's size is known, and as soon as the
// reading passes the limit when it is not (a pipe, a device).
bool ReadFileBytes(const std::string& path, uint64_t largest, const char* what, std::vector<uint8_t>* bytes,
                   std::string* error);

// "what: strerror(errno)", for messages about a file.
std::string SystemError(const std::string& what);

// The permissions a new file of the user gets (0666 less the umask).
mode_t NewFileMode();
