/*
 * Reads and writes whole files as byte vectors for the resource generator, and appends 16-bit
 * values low byte first.
 */
#include "resource_files.h"

#include <cstdio>

bool WriteWholeFile(const std::string& path, const Bytes& bytes) {
    std::string temporary = path + ".part";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The fclose result counts too, since buffered bytes can fail to reach the file only at close;
    // either failure stops the rename.
    written = (std::fclose(file) == 0) && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

bool ReadWholeFile(const std::string& path, Bytes* bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    // Cleared only after the open succeeds, so a missing file leaves the caller's bytes as they
    // were.
    bytes->clear();
    uint8_t chunk[4096];
    size_t count;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes->insert(bytes->end(), chunk, chunk + count);
    bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

void AppendLittleEndian16(Bytes* bytes, uint16_t value) {
    bytes->push_back(static_cast<uint8_t>(value & 0xFF));
    bytes->push_back(static_cast<uint8_t>(value >> 8));
}
