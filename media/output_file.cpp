// 64-bit file offsets in 32-bit builds too, before any system header: a
// file of 2 GiB or more then opens and tells its size, so a reader can
// refuse it as too large rather than fail to open it (or write it).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "media/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The folder part of a path, with its slash ("" for a bare name).
std::string FolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// "64 MiB" for a whole number of mebibytes, else the bytes.
std::string SizeText(uint64_t bytes) {
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// The refusal of a file larger than `largest`; `size` is empty when the
// file's size is not known.
std::string TooLarge(const std::string& path, const std::string& size, uint64_t largest, const char* what) {
    return path + " is " + (size.empty() ? "" : size + ", ") + "larger than any " + what + " can be (" +
           SizeText(largest) + " at most)";
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// mkstemp makes files only their owner can read; the output should get the
// permissions any new file of the user gets.
mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

bool ReadFileBytes(const std::string& path, uint64_t largest, const char* what, std::vector<uint8_t>* bytes,
                   std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = SystemError("cannot open " + path);
        return false;
    }
    bytes->clear();
    struct stat status;
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<uint64_t>(status.st_size) > largest) {
        *error = TooLarge(path, std::to_string(status.st_size) + " bytes", largest, what);
        std::fclose(file);
        return false;
    }
    uint8_t chunk[65536];
    size_t count;
    bool ok = true;
    while (ok && (count = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes->size() + count > largest) {
            *error = TooLarge(path, "", largest, what);
            ok = false;
        } else {
            bytes->insert(bytes->end(), chunk, chunk + count);
        }
    }
    if (ok && std::ferror(file)) {
        *error = SystemError("cannot read " + path);   // before fclose, which may change errno
        ok = false;
    }
    std::fclose(file);
    if (!ok) bytes->clear();
    return ok;
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// --- pending files ---------------------------------------------------------

namespace {

// The files of outputs not yet complete. Changed only with the ending
// signals blocked on the changing thread (PendingChange), so a handler of
// them on that thread reads it whole; it allocates and frees nothing.
std::set<std::string> gPendingFiles;

// Blocks SIGINT, SIGTERM and SIGHUP on this thread for as long as it lives.
struct PendingChange {
    sigset_t previous;
    PendingChange() {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGINT);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGHUP);
        pthread_sigmask(SIG_BLOCK, &ending, &previous);
    }
    ~PendingChange() { pthread_sigmask(SIG_SETMASK, &previous, nullptr); }
};

void ForgetPendingFile(const std::string& path) {
    PendingChange change;
    gPendingFiles.erase(path);
}

}  // namespace

void RemovePendingOutputFiles() {
    for (const std::string& path : gPendingFiles) unlink(path.c_str());
}

// --- where an output goes ------------------------------------------------------

namespace {

constexpr int kMostLinks = 40;   // as the kernel follows at most

bool Refuse(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// The kernel's rule for links in sticky folders that others may write, such
// as /tmp: such a link is followed only when it belongs to the user or to
// the folder's owner, so another user cannot plant one that makes the
// user's output replace a file of the user's elsewhere.
bool MayFollowLink(const std::string& link, const struct stat& linkStatus) {
    struct stat folder;
    std::string folderPath = FolderOf(link);
    if (stat(folderPath.empty() ? "." : folderPath.c_str(), &folder) != 0) return true;
    bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
    return !shared || linkStatus.st_uid == geteuid() || linkStatus.st_uid == folder.st_uid;
}

// Follows the links at path to the file they name (or the name where a new
// file goes). False with a message for a link that cannot be followed.
bool FollowLinks(const std::string& target, std::string* path, struct stat* status, bool* exists,
                 std::string* error) {
    *path = target;
    for (int links = 0;; ++links) {
        if (lstat(path->c_str(), status) != 0) {
            if (errno != ENOENT) return Refuse(error, SystemError("cannot write " + target));
            if (*path != target)
                return Refuse(error, "cannot write " + target + ": the symbolic link leads to " + *path +
                                         ", which does not exist (formix writes through a link only to a file "
                                         "that is there)");
            *exists = false;
            return true;
        }
        if (!S_ISLNK(status->st_mode)) {
            *exists = true;
            return true;
        }
        if (links == kMostLinks) return Refuse(error, "cannot write " + target + ": " + std::strerror(ELOOP));
        if (!MayFollowLink(*path, *status))
            return Refuse(error, "cannot write " + target + ": " + (*path == target ? "it" : *path) +
                                     " is another user's symbolic link in a folder that everyone may write, "
                                     "which formix does not follow");
        std::vector<char> text(static_cast<size_t>(status->st_size > 0 ? status->st_size : PATH_MAX) + 1);
        ssize_t length = readlink(path->c_str(), text.data(), text.size());
        if (length < 0 || static_cast<size_t>(length) >= text.size())
            return Refuse(error, SystemError("cannot write " + target));
        std::string named(text.data(), static_cast<size_t>(length));
        *path = named[0] == '/' ? named : FolderOf(*path) + named;
    }
}

}  // namespace

bool FindOutputPlace(const std::string& target, OutputPlace* place, std::string* error) {
    struct stat status;
    bool exists = false;
    if (!FollowLinks(target, &place->path, &status, &exists, error)) return false;
    place->replaces = exists;
    place->mode = NewFileMode();
    place->owner = static_cast<uid_t>(-1);
    place->group = static_cast<gid_t>(-1);
    if (!exists) return true;
    if (S_ISDIR(status.st_mode)) return Refuse(error, "cannot write " + target + ": " + std::strerror(EISDIR));
    if (!S_ISREG(status.st_mode))
        return Refuse(error, "cannot write " + target + ": not a regular file (formix puts an output in place "
                                                        "whole; raw frames go to standard output as -)");
    // The kernel's answer for this user: permission bits, access control
    // lists, a read-only file system; root may write any file.
    if (faccessat(AT_FDCWD, place->path.c_str(), W_OK, AT_EACCESS) != 0) {
        if (errno == EACCES || errno == EPERM)
            return Refuse(error, "cannot replace " + target + ": you may not write to it");
        return Refuse(error, SystemError("cannot replace " + target));
    }
    place->mode = status.st_mode & 0777;
    place->owner = status.st_uid;
    place->group = status.st_gid;
    return true;
}

// --- output files --------------------------------------------------------------

bool OpenOutputFile(const std::string& target, OutputFile* file, std::string* error) {
    file->target = target;
    file->temporary.clear();
    file->stream = nullptr;
    if (!FindOutputPlace(target, &file->place, error)) return false;
    // Hidden, and named after the file it becomes, so a file left by a
    // crash shows what it was meant to become.
    const std::string& place = file->place.path;
    std::string pattern = FolderOf(place) + "." + FileNameOf(place) + ".formix-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor;
    {
        PendingChange change;
        descriptor = mkstemp(name.data());
        if (descriptor >= 0) gPendingFiles.insert(name.data());
    }
    if (descriptor < 0) {
        *error = SystemError("cannot create " + target);
        return false;
    }
    file->temporary = name.data();
    // mkstemp makes files only their owner can read; the output gets its
    // permissions when it is placed, here only what lets the writing go on.
    fchmod(descriptor, NewFileMode());
    file->stream = fdopen(descriptor, "wb");
    if (!file->stream) {
        *error = SystemError("cannot write " + target);
        close(descriptor);
        DiscardOutputFile(file);
        return false;
    }
    return true;
}

bool ReserveOutputFile(const std::string& target, OutputFile* file, std::string* error) {
    if (!OpenOutputFile(target, file, error)) return false;
    if (std::fclose(file->stream) == 0) {
        file->stream = nullptr;
        return true;
    }
    file->stream = nullptr;
    *error = SystemError("cannot create " + target);
    DiscardOutputFile(file);
    return false;
}

void OpenOutputStream(std::FILE* stream, const std::string& name, OutputFile* file) {
    file->target = name;
    file->temporary.clear();
    file->stream = stream;
}

bool WriteOutputBytes(OutputFile* file, const void* bytes, size_t count, std::string* error) {
    if (std::fwrite(bytes, 1, count, file->stream) == count) return true;
    *error = SystemError("cannot write " + file->target);
    return false;
}

bool CompleteOutputFile(OutputFile* file, std::string* error) {
    // A full disk may only show when the last buffer is flushed or closed.
    bool written = std::fflush(file->stream) == 0 && fsync(fileno(file->stream)) == 0;
    written = std::fclose(file->stream) == 0 && written;
    file->stream = nullptr;
    if (written) return true;
    *error = SystemError("cannot write " + file->target);
    DiscardOutputFile(file);
    return false;
}

// Gives the temporary file the permission bits of its place and, for a
// file it replaces, that file's owner and group where the user may: root
// both, others a group of theirs; what cannot be kept stays the user's. The
// bits come last, as a change of owner may clear some. Through a
// descriptor, so nothing else in the folder can be given them instead.
void KeepWhatItReplaces(const OutputFile& file) {
    int descriptor = open(file.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) return;   // the rename then says why
    const OutputPlace& place = file.place;
    if (place.replaces && fchown(descriptor, place.owner, place.group) != 0 &&
        fchown(descriptor, static_cast<uid_t>(-1), place.group) != 0) {
        // Neither: the file is the user's, in the user's group.
    }
    fchmod(descriptor, place.mode);
    close(descriptor);
}

bool PlaceOutputFile(OutputFile* file, std::string* error) {
    KeepWhatItReplaces(*file);
    bool placed;
    {
        PendingChange change;
        placed = std::rename(file->temporary.c_str(), file->place.path.c_str()) == 0;
        // Until it is settled, the placed file is what an ending process
        // must take back.
        if (placed) {
            gPendingFiles.erase(file->temporary);
            gPendingFiles.insert(file->place.path);
        }
    }
    if (!placed) {
        *error = SystemError("cannot write " + file->target);
        DiscardOutputFile(file);
        return false;
    }
    file->temporary.clear();   // nothing left to remove
    return true;
}

void SettleOutputFile(OutputFile* file) { ForgetPendingFile(file->place.path); }

void RemovePlacedOutputFile(OutputFile* file) {
    PendingChange change;
    std::remove(file->place.path.c_str());
    gPendingFiles.erase(file->place.path);
}

bool CommitOutputFile(OutputFile* file, std::string* error) {
    if (file->temporary.empty()) {
        bool flushed = std::fflush(file->stream) == 0;
        file->stream = nullptr;
        if (!flushed) *error = SystemError("cannot write " + file->target);
        return flushed;
    }
    if (!CompleteOutputFile(file, error) || !PlaceOutputFile(file, error)) return false;
    SettleOutputFile(file);
    return true;
}

void DiscardOutputFile(OutputFile* file) {
    if (file->stream && !file->temporary.empty()) std::fclose(file->stream);
    file->stream = nullptr;
    if (file->temporary.empty()) return;
    PendingChange change;
    std::remove(file->temporary.c_str());
    gPendingFiles.erase(file->temporary);
    file->temporary.clear();
}
