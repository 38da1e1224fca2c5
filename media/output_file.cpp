// 64-bit file offsets in 32-bit builds too, before any system header: a
// file of 2 GiB or more then opens and tells its size, so a reader can
// refuse it as too large rather than fail to open it (or write it).
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "media/output_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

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

bool OpenOutputFile(const std::string& target, OutputFile* file, std::string* error) {
    file->target = target;
    file->stream = nullptr;
    // Hidden, and named after the target, so a file left by a crash shows
    // what it was meant to become.
    std::string pattern = FolderOf(target) + "." + FileNameOf(target) + ".formix-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int descriptor = mkstemp(name.data());
    if (descriptor < 0) {
        *error = SystemError("cannot create " + target);
        return false;
    }
    file->temporary = name.data();
    fchmod(descriptor, NewFileMode());
    file->stream = fdopen(descriptor, "wb");
    if (!file->stream) {
        *error = SystemError("cannot write " + target);
        close(descriptor);
        std::remove(file->temporary.c_str());
        return false;
    }
    return true;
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
    std::remove(file->temporary.c_str());
    file->temporary.clear();
    return false;
}

bool PlaceOutputFile(OutputFile* file, std::string* error) {
    if (std::rename(file->temporary.c_str(), file->target.c_str()) != 0) {
        *error = SystemError("cannot write " + file->target);
        std::remove(file->temporary.c_str());
        file->temporary.clear();
        return false;
    }
    file->temporary.clear();   // nothing left to remove
    return true;
}

bool CommitOutputFile(OutputFile* file, std::string* error) {
    if (file->temporary.empty()) {
        bool flushed = std::fflush(file->stream) == 0;
        file->stream = nullptr;
        if (!flushed) *error = SystemError("cannot write " + file->target);
        return flushed;
    }
    return CompleteOutputFile(file, error) && PlaceOutputFile(file, error);
}

void DiscardOutputFile(OutputFile* file) {
    if (file->temporary.empty()) {
        file->stream = nullptr;
        return;
    }
    if (file->stream) std::fclose(file->stream);
    file->stream = nullptr;
    std::remove(file->temporary.c_str());
}
