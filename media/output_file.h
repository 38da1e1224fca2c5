// Output files that are written completely or not at all: the bytes go to
// a temporary file beside the target, which is renamed over the target only
// when everything was written. A failed or abandoned output removes the
// temporary file and leaves whatever was at the target untouched.
//
// An existing target is replaced as cp replaces it: a symbolic link is
// written through to the file it names (the temporary file goes beside that
// file, and the link stays a link), the file's permission bits are kept
// (and its owner and group where the user may give them), and a file the
// user may not write is refused before anything is written (root may
// write any).
//
// The files of outputs not yet complete are known, so that a process ended
// by a signal can remove them (RemovePendingOutputFiles). Outputs are made
// on one thread: the one whose signal handler removes them.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

// Where an output goes, and what it keeps of a file that is there.
struct OutputPlace {
    std::string path;   // the target, or the file a symbolic link there names
    bool replaces;      // a file is there
    mode_t mode;        // the permission bits the output gets: the file's, or a new file's
    uid_t owner;        // the file's owner and group, kept where the user may
    gid_t group;
};

// Decides where an output named target goes. False, with a message that
// names target, when it may not go there: the target (or the file a link
// names) is a folder or not a regular file, the user may not write it, a
// link names nothing or runs in a loop, or a link sits in a sticky folder
// that others may write and belongs neither to the user nor to the folder's
// owner (a link planted by another user, which the kernel would not follow
// either).
bool FindOutputPlace(const std::string& target, OutputPlace* place, std::string* error);

struct OutputFile {
    std::string target;      // the name the output was asked for, used in messages
    OutputPlace place;
    std::string temporary;   // empty when writing to a stream of the caller's, and once placed
    std::FILE* stream;       // null once completed or discarded, and for a reserved file
};

// Creates the temporary file beside the output's place (same folder, so the
// rename stays on one file system). False with a message when it cannot.
bool OpenOutputFile(const std::string& target, OutputFile* file, std::string* error);

// OpenOutputFile for a writer that opens the file by name itself (the
// video libraries): the temporary file is created, empty, and closed; the
// writer opens file->temporary. Then PlaceOutputFile and SettleOutputFile,
// or DiscardOutputFile.
bool ReserveOutputFile(const std::string& target, OutputFile* file, std::string* error);

// Writes to a stream the caller owns (standard output): nothing to rename,
// and nothing to take back on failure.
void OpenOutputStream(std::FILE* stream, const std::string& name, OutputFile* file);

bool WriteOutputBytes(OutputFile* file, const void* bytes, size_t count, std::string* error);

// Flushes and closes the temporary file and renames it to the target (or
// flushes the caller's stream). False with a message, and no file at the
// target that was not there before, when that fails.
bool CommitOutputFile(OutputFile* file, std::string* error);

// CommitOutputFile in steps, for outputs of several files that are all
// written before any is put in place: CompleteOutputFile flushes and closes
// the temporary file and keeps it (false with a message, and the temporary
// file removed, when that fails); PlaceOutputFile then gives it the
// permissions it keeps and renames it to its place (false with a message,
// and the temporary file removed, when that fails). A placed file still
// belongs to an unfinished output until SettleOutputFile, so an ending
// process removes it; RemovePlacedOutputFile takes it back.
// DiscardOutputFile still removes a completed temporary file.
bool CompleteOutputFile(OutputFile* file, std::string* error);
bool PlaceOutputFile(OutputFile* file, std::string* error);
void SettleOutputFile(OutputFile* file);
void RemovePlacedOutputFile(OutputFile* file);

// Abandons the output: closes and removes the temporary file.
void DiscardOutputFile(OutputFile* file);

// Removes every file of an output not yet complete: temporary files, and
// placed files not yet settled. Safe in a signal handler of SIGINT, SIGTERM
// or SIGHUP on the thread that makes the outputs: the list is changed only
// with those signals blocked there, so a handler never finds it half
// changed. For a process about to end.
void RemovePendingOutputFiles();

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
