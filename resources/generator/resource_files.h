#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Writes the whole file or nothing: the bytes go to a temporary name beside
// it, which is renamed over the target only when every byte was written.
bool WriteWholeFile(const std::string& path, const Bytes& bytes);
bool ReadWholeFile(const std::string& path, Bytes* bytes);

// Values stored least significant byte first.
void AppendLittleEndian16(Bytes* bytes, uint16_t value);
