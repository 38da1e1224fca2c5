// Settings files on disk: the codec over stdio, and a file replaced only by
// a complete new one.
#include "dialog/settings_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "dialog/settings_codec.h"

#ifdef _WIN32
#include <io.h>   // _commit, the C runtime's fsync
#else
#include <unistd.h>
#endif

namespace {

// A stdio file with the first error it met, for the message.
struct OpenFile {
    std::FILE* file;
    int error;
};

int ReadFileByte(void* context, unsigned char* byte) {
    OpenFile* open = static_cast<OpenFile*>(context);
    int c = std::fgetc(open->file);
    if (c != EOF) {
        *byte = static_cast<unsigned char>(c);
        return 1;
    }
    if (!std::ferror(open->file)) return 0;
    open->error = errno;
    return -1;
}

bool WriteFileBytes(void* context, const char* bytes, size_t count) {
    OpenFile* open = static_cast<OpenFile*>(context);
    if (std::fwrite(bytes, 1, count, open->file) == count) return true;
    if (!open->error) open->error = errno;
    return false;
}

std::string Reason(int error) { return error ? std::string(": ") + std::strerror(error) : std::string(); }

// A name beside path that no file has yet: path.tmp, path.tmp1, ... The
// temporary file is in the target's directory, so the rename that replaces
// the target never crosses file systems.
bool FindTemporaryName(const std::string& path, std::string* temporary) {
    for (int n = 0; n < 100; ++n) {
        *temporary = path + ".tmp" + (n ? std::to_string(n) : "");
        std::error_code error;
        if (std::filesystem::symlink_status(*temporary, error).type() == std::filesystem::file_type::not_found)
            return true;
    }
    return false;
}

// Flushes the file's bytes to the disk before the rename makes them the
// target, so a crash cannot leave a renamed but empty file.
bool FlushToDisk(OpenFile* open) {
    if (std::fflush(open->file) != 0) {
        open->error = errno;
        return false;
    }
#ifdef _WIN32
    int synced = _commit(_fileno(open->file));
#else
    int synced = fsync(fileno(open->file));
#endif
    if (synced != 0 && errno != EINVAL) {   // EINVAL: a file that cannot be synced, such as a pipe
        open->error = errno;
        return false;
    }
    return true;
}

bool WriteSettingsContent(ByteSink* file, const void* settings) {
    return WriteSettings(file, *static_cast<const FilterSettings*>(settings));
}

}  // namespace

bool WriteFileCompletely(const char* path, bool (*writeContent)(ByteSink* file, const void* content),
                         const void* content, std::string* error) {
    std::string temporary;
    if (!FindTemporaryName(path, &temporary)) {
        *error = std::string("cannot write ") + path + ": no free temporary name beside it";
        return false;
    }
    OpenFile open{std::fopen(temporary.c_str(), "wb"), 0};
    if (!open.file) {
        *error = std::string("cannot write ") + path + Reason(errno);
        return false;
    }
    ByteSink sink{&open, WriteFileBytes};
    bool written = writeContent(&sink, content) && FlushToDisk(&open);
    if (std::fclose(open.file) != 0 && written) {
        written = false;
        open.error = errno;
    }
    if (written) {
        // Replaces an existing target in one step, on Windows too, where the
        // C library's rename refuses an existing target.
        std::error_code renameError;
        std::filesystem::rename(temporary, path, renameError);
        if (!renameError) return true;
        *error = std::string("cannot replace ") + path + ": " + renameError.message();
    } else {
        *error = std::string("cannot write ") + path + Reason(open.error);
    }
    std::remove(temporary.c_str());
    return false;
}

bool WriteSettingsFile(const char* path, const FilterSettings& settings, std::string* error) {
    return WriteFileCompletely(path, WriteSettingsContent, &settings, error);
}

// Reads into a copy and takes it only when the whole file was read, so a
// failed read leaves the record as it was.
bool ReadSettingsFile(const char* path, FilterSettings* settings, std::string* error) {
    OpenFile open{std::fopen(path, "rb"), 0};
    if (!open.file) {
        *error = std::string("cannot open ") + path + Reason(errno);
        return false;
    }
    FilterSettings loaded = *settings;
    std::string failure;
    bool read = ReadSettings(ByteSource{&open, ReadFileByte}, &loaded, &failure);
    std::fclose(open.file);
    if (!read) {
        *error = std::string(path) + ": " + failure + Reason(open.error);
        return false;
    }
    *settings = loaded;
    return true;
}
