// Reading a 32-bit Windows module file (PE32) held in memory: its headers,
// sections, exports and resources. Every offset and size taken from the
// file is checked against the byte span before anything is read through it,
// so a malformed file gives a failure result, never a read outside the span.
// The module writer uses it to find the places it patches in a copied
// module; tests use it to check the built module.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint16_t kMzSignature = 0x5A4D;   // "MZ"
constexpr uint16_t kNeSignature = 0x454E;   // "NE"
constexpr uint16_t kLeSignature = 0x454C;   // "LE"
constexpr uint16_t kPeSignature = 0x4550;   // "PE\0\0"
constexpr uint16_t kMachineI386 = 0x14C;
constexpr int kMaxPeSections = 96;          // the loader refuses more

struct PeSection {
    char name[9];              // NUL-terminated
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawOffset;        // file offset of the section's data
    uint32_t rawSize;
};

struct PeImage {
    uint32_t fileSize;         // size of the span the image was read from
    uint32_t peOffset;         // offset of "PE\0\0"
    uint16_t machine;          // kMachineI386 for i386
    uint32_t checksum;         // optional header CheckSum
    uint32_t exportRva, exportSize;       // data directory 0
    uint32_t resourceRva, resourceSize;   // data directory 2
    int sectionCount;
    PeSection sections[kMaxPeSections];
};

// 0 when the span does not start with "MZ"; kNeSignature or kLeSignature
// when the new header (offset read at 60) starts with "NE" or "LE";
// kPeSignature when it starts with "PE\0\0"; otherwise kMzSignature, also
// when the new-header offset or the header lies outside the span.
uint16_t ImageSignature(const uint8_t* data, size_t size);

// Headers and section table of a PE32 image (optional header magic 0x10B).
// False for anything else, and when a header, the section table or a
// section's raw data lies outside the span.
bool ReadPeImage(const uint8_t* data, size_t size, PeImage* image);

// Index of the section whose memory range holds rva; -1 when none does.
int SectionIndexOfRva(const PeImage& image, uint32_t rva);

// File offset of rva through the section that holds it. False unless the
// byte (for the range form: all `length` bytes) lies within that section's
// raw data and the file.
bool RvaToFileOffset(const PeImage& image, uint32_t rva, uint32_t* fileOffset);
bool RvaRangeToFileOffset(const PeImage& image, uint32_t rva, uint64_t length, uint32_t* fileOffset);

struct PeExport {
    uint16_t ordinal;
    char name[64];             // empty for an export by ordinal only
};

struct PeExports {
    char dllName[64];
    uint32_t dllNameFileOffset;
    int count;
    PeExport entries[16];      // by ordinal
};

// The export directory: the module's own name and every export with a
// non-zero address. False when there is no export directory, when it is
// malformed, and when a name is longer than 63 characters or there are more
// than 16 exports.
bool ReadPeExports(const uint8_t* data, size_t size, const PeImage& image, PeExports* exports);

struct ResourceEntry {
    char typeName[8];          // NUL-terminated
    int32_t id;                // -1 when the resource has a name, not an id
    uint16_t language;
    uint32_t dataRva;
    uint32_t fileOffset;
    uint32_t size;
};

// Every resource whose type is a name (the host's own types), in directory
// order: type by type, id by id, language by language. fileOffset is the
// data's RVA through the resource section, which must hold the data. Fills
// at most `capacity` entries and sets *count to how many it filled. False on
// any malformed directory, on a type name longer than 7 characters or not
// ASCII, and when there are more than `capacity` such resources.
bool ListNamedResources(const uint8_t* data, size_t size, const PeImage& image, ResourceEntry* list,
                        int capacity, int* count);

// A resource type or name: a string (compared without regard to ASCII
// case) or, when name is null, a number.
struct ResourceKey {
    const char* name;
    uint16_t id;
};

// The first language of one resource. Named for the file format so it does
// not meet the Windows API's macro of the plain name.
bool FindPeResource(const uint8_t* data, size_t size, const PeImage& image, ResourceKey type, ResourceKey name,
                    uint32_t* fileOffset, uint32_t* dataSize, uint16_t* language);
