/*
 * Reads a PE32 module from its file bytes without loading it: the headers and section table, the
 * export directory and the resource tree. ReadPeImage must succeed first, because the PeImage it
 * fills (file size, sections, export and resource RVAs) is what RVA translation, ReadPeExports,
 * ListNamedResources and FindPeResource work from. An RVA becomes a file offset through the first
 * section whose memory range holds it, limited to the bytes that are both in the file and in that
 * range. Resource walks go through a ResourceArea, which bounds every offset to the resource
 * directory's span and carries an entry budget shared by the whole walk. Any read outside its
 * bounds makes the call return false rather than read past the data.
 */
#include "generator/pe_image.h"

#include <cstring>

namespace {

// Offsets are computed in 64 bits so that no sum of two 32-bit file values
// can wrap around and pass a bounds check.
bool InSpan(size_t size, uint64_t offset, uint64_t length) {
    // Testing offset <= size first keeps size - offset from wrapping; e.g. size 100, offset 98,
    // length 4 fails because 4 > 2, and offset 120 fails on the first test.
    return offset <= size && length <= size - offset;
}

// Little-endian: bytes 0x34 0x12 give 0x1234; a null data pointer fails like a short buffer.
bool Read16(const uint8_t* data, size_t size, uint64_t offset, uint16_t* value) {
    if (!data || !InSpan(size, offset, 2)) return false;
    *value = static_cast<uint16_t>(data[offset] | data[offset + 1] << 8);
    return true;
}

// Each byte is widened to uint32_t before its shift, so the top byte's shift by 24 happens on an
// unsigned value and not on a promoted int.
bool Read32(const uint8_t* data, size_t size, uint64_t offset, uint32_t* value) {
    if (!data || !InSpan(size, offset, 4)) return false;
    *value = static_cast<uint32_t>(data[offset]) | static_cast<uint32_t>(data[offset + 1]) << 8 |
             static_cast<uint32_t>(data[offset + 2]) << 16 | static_cast<uint32_t>(data[offset + 3]) << 24;
    return true;
}

// The MZ header's field holding the file offset of the new header; ImageSignature and ReadPeImage
// both read it.
constexpr uint64_t kNewHeaderOffsetField = 60;
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint32_t kCoffHeaderSize = 20;
// Also the smallest optional header accepted, since the checksum at 64 and the directory count at
// 92 lie within it.
constexpr uint32_t kDirectoriesInOptionalHeader = 96;   // PE32: fields before the data directories
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kExportDirectorySize = 40;

// The memory a section occupies; a zero virtual size means the raw size.
uint32_t SectionExtent(const PeSection& section) {
    return section.virtualSize ? section.virtualSize : section.rawSize;
}

// Bytes from rva to the end of what the file supplies for it: the raw data
// that is also inside the section's memory range.
bool FileBytesAt(const PeImage& image, uint32_t rva, uint32_t* fileOffset, uint32_t* available) {
    // The section is found by its memory extent; the file offset comes from its rawOffset plus the
    // distance into it.
    int index = SectionIndexOfRva(image, rva);
    if (index < 0) return false;
    const PeSection& section = image.sections[index];
    uint32_t delta = rva - section.virtualAddress;
    // Only bytes inside both the raw data and the memory extent count: past rawSize nothing is in
    // the file, and raw bytes past the virtual size belong to no RVA. E.g. virtualAddress 0x1000,
    // virtualSize 0x300, rawSize 0x200, rawOffset 0x400 and rva 0x1180 give delta 0x180, extent
    // 0x200 and offset 0x580 with 0x80 bytes available.
    uint32_t extent = SectionExtent(section) < section.rawSize ? SectionExtent(section) : section.rawSize;
    if (delta >= extent) return false;
    uint64_t offset = static_cast<uint64_t>(section.rawOffset) + delta;
    if (offset >= image.fileSize) return false;
    uint64_t inFile = image.fileSize - offset;
    *fileOffset = static_cast<uint32_t>(offset);
    *available = extent - delta < inFile ? extent - delta : static_cast<uint32_t>(inFile);
    return true;
}

// A NUL-terminated 8-bit string at rva, which must end within its section.
bool ReadCString(const uint8_t* data, size_t size, const PeImage& image, uint32_t rva, char* out, int capacity,
                 uint32_t* fileOffset) {
    // On success out is NUL-terminated; on failure it may hold unterminated bytes.
    uint32_t offset, available;
    if (!FileBytesAt(image, rva, &offset, &available)) return false;
    // Stops at whichever comes first, the section's file bytes or the buffer, so a string needing
    // more than capacity bytes with its NUL fails instead of being cut: capacity 8 takes at most 7
    // characters.
    for (uint32_t i = 0; i < available && i < static_cast<uint32_t>(capacity); ++i) {
        if (!InSpan(size, offset + static_cast<uint64_t>(i), 1)) return false;
        out[i] = static_cast<char>(data[offset + i]);
        if (out[i] == '\0') {
            // The offset of the string's first byte, not of its NUL; PatchModule overwrites the
            // export name starting here.
            if (fileOffset) *fileOffset = offset;
            return true;
        }
    }
    return false;
}

// Reads the name and the four fields used: virtual size at 8, virtual address at 12, raw size at
// 16 and raw offset at 20.
bool ReadSectionHeader(const uint8_t* data, size_t size, uint64_t offset, PeSection* section) {
    if (!InSpan(size, offset, kSectionHeaderSize)) return false;
    std::memcpy(section->name, data + offset, 8);
    // The 8-byte name field need not end in a NUL, so one is added after it.
    section->name[8] = '\0';
    return Read32(data, size, offset + 8, &section->virtualSize) &&
           Read32(data, size, offset + 12, &section->virtualAddress) &&
           Read32(data, size, offset + 16, &section->rawSize) && Read32(data, size, offset + 20, &section->rawOffset);
}

// --- Exports ---------------------------------------------------------------

struct ExportDirectory {
    uint32_t nameRva, ordinalBase, functionCount, nameCount;
    uint32_t functionsOffset, namesOffset, ordinalsOffset;   // file offsets of the three arrays
};

bool ReadExportDirectory(const uint8_t* data, size_t size, const PeImage& image, ExportDirectory* directory) {
    uint32_t offset, functionsRva, namesRva, ordinalsRva;
    // The directory's 40 bytes must lie in the file bytes of the one section holding its RVA.
    if (image.exportRva == 0 || !RvaRangeToFileOffset(image, image.exportRva, kExportDirectorySize, &offset)) {
        return false;
    }
    // Name RVA at 12, ordinal base at 16, the two counts at 20 and 24, then the RVAs of the
    // function, name and ordinal arrays.
    if (!Read32(data, size, offset + 12, &directory->nameRva) ||
        !Read32(data, size, offset + 16, &directory->ordinalBase) ||
        !Read32(data, size, offset + 20, &directory->functionCount) ||
        !Read32(data, size, offset + 24, &directory->nameCount) || !Read32(data, size, offset + 28, &functionsRva) ||
        !Read32(data, size, offset + 32, &namesRva) || !Read32(data, size, offset + 36, &ordinalsRva)) {
        return false;
    }
    // An empty array keeps offset 0 and is never read, because every loop over it is bounded by
    // its count.
    directory->functionsOffset = directory->namesOffset = directory->ordinalsOffset = 0;
    // Lengths are taken in 64 bits, so a count such as 0x40000001 times 4 cannot wrap to a small
    // length that passes.
    if (directory->functionCount &&
        !RvaRangeToFileOffset(image, functionsRva, 4ull * directory->functionCount, &directory->functionsOffset)) {
        return false;
    }
    // The name and ordinal arrays run in parallel, so both are sized by nameCount.
    if (directory->nameCount &&
        (!RvaRangeToFileOffset(image, namesRva, 4ull * directory->nameCount, &directory->namesOffset) ||
         !RvaRangeToFileOffset(image, ordinalsRva, 2ull * directory->nameCount, &directory->ordinalsOffset))) {
        return false;
    }
    return true;
}

// The name of the export at function index `function`: the first name whose
// ordinal index is it, or an empty name.
bool ReadExportName(const uint8_t* data, size_t size, const PeImage& image, const ExportDirectory& directory,
                    uint32_t function, char* name, int capacity) {
    // A function exported only by ordinal matches no entry and keeps this empty name, which is
    // still success.
    name[0] = '\0';
    for (uint32_t i = 0; i < directory.nameCount; ++i) {
        uint16_t index;
        uint32_t nameRva;
        if (!Read16(data, size, directory.ordinalsOffset + 2ull * i, &index)) return false;
        // index is 16-bit, so a function index of 65536 or more never matches and gets the empty
        // name.
        if (index != function) continue;
        if (!Read32(data, size, directory.namesOffset + 4ull * i, &nameRva)) return false;
        // The first matching entry decides; a name that does not end within its section or the
        // buffer fails the whole export read.
        return ReadCString(data, size, image, nameRva, name, capacity, nullptr);
    }
    return true;
}

// A name that refers to no function means a damaged directory.
bool EveryNameHasAFunction(const uint8_t* data, size_t size, const ExportDirectory& directory) {
    for (uint32_t i = 0; i < directory.nameCount; ++i) {
        uint16_t index;
        if (!Read16(data, size, directory.ordinalsOffset + 2ull * i, &index)) return false;
        // An ordinal index that names no function marks the directory as damaged.
        if (index >= directory.functionCount) return false;
    }
    return true;
}

// --- Resources -------------------------------------------------------------

// The resource data: the span the directory's offsets are relative to and
// must stay within, and the section that holds it and every resource's data.
struct ResourceArea {
    const uint8_t* data;
    size_t size;
    // Offsets inside the tree are relative to this start, not to the file.
    uint32_t start;            // file offset of the root directory
    // The resource directory's declared size, which bounds every in-area offset.
    uint32_t length;
    // The section holding the resource RVA; every resource's data must lie within it too.
    const PeSection* section;
    // Each directory entry occupies 8 bytes of its own, so a walk that
    // visits more entries than fit in the area is going round shared or
    // looping directories; the budget ends such a walk.
    uint32_t entryBudget;
};

// Both flags are the high bit, but of different fields: the subdirectory flag of the data field
// and the name flag of the name field.
constexpr uint32_t kSubdirectoryFlag = 0x80000000u;
constexpr uint32_t kNameFlag = 0x80000000u;
// A directory has a 16-byte header with its named and id counts at 12 and 14, then 8-byte entries;
// a data entry holds its RVA and size in its first 8 of 16 bytes.
constexpr uint32_t kDirectoryHeaderSize = 16;
constexpr uint32_t kEntrySize = 8;
constexpr uint32_t kDataEntrySize = 16;

bool OpenResourceArea(const uint8_t* data, size_t size, const PeImage& image, ResourceArea* area) {
    uint32_t start;
    // The whole declared span must lie in one section's file bytes, so everything read through the
    // area comes from a single contiguous run of the file.
    if (image.resourceRva == 0 || image.resourceSize < kDirectoryHeaderSize ||
        !RvaRangeToFileOffset(image, image.resourceRva, image.resourceSize, &start) ||
        !InSpan(size, start, image.resourceSize)) {
        return false;
    }
    // RvaRangeToFileOffset has just found a section for this RVA, so the index here is never -1.
    const PeSection* section = &image.sections[SectionIndexOfRva(image, image.resourceRva)];
    *area = ResourceArea{data, size, start, image.resourceSize, section, image.resourceSize / kEntrySize};
    return true;
}

// Bounds are checked against the area here, and the AreaRead functions check the file again
// through Read16 and Read32.
bool InArea(const ResourceArea& area, uint64_t offset, uint64_t length) {
    return InSpan(area.length, offset, length);
}

bool AreaRead16(const ResourceArea& area, uint64_t offset, uint16_t* value) {
    return InArea(area, offset, 2) && Read16(area.data, area.size, area.start + offset, value);
}

bool AreaRead32(const ResourceArea& area, uint64_t offset, uint32_t* value) {
    return InArea(area, offset, 4) && Read32(area.data, area.size, area.start + offset, value);
}

struct ResourceDirectory {
    uint32_t offset;           // from the area's start
    uint16_t namedCount, idCount;
};

bool ReadResourceDirectory(const ResourceArea& area, uint32_t offset, ResourceDirectory* directory) {
    directory->offset = offset;
    // The header and the whole entry array must fit in the area; e.g. 2 named and 3 id entries
    // need 16 + 40 = 56 bytes from offset.
    if (!AreaRead16(area, offset + 12ull, &directory->namedCount) ||
        !AreaRead16(area, offset + 14ull, &directory->idCount)) {
        return false;
    }
    uint64_t entries = static_cast<uint64_t>(directory->namedCount) + directory->idCount;
    return InArea(area, offset, kDirectoryHeaderSize + kEntrySize * entries);
}

struct DirectoryEntry {
    uint32_t nameField;        // kNameFlag | string offset, or an id
    uint32_t dataField;        // kSubdirectoryFlag | directory offset, or a data entry offset
};

bool IsNamed(const DirectoryEntry& entry) { return (entry.nameField & kNameFlag) != 0; }
bool IsSubdirectory(const DirectoryEntry& entry) { return (entry.dataField & kSubdirectoryFlag) != 0; }
// The offset of a subdirectory or of a data entry, relative to the area's start.
uint32_t TargetOffset(const DirectoryEntry& entry) { return entry.dataField & ~kSubdirectoryFlag; }

// The area is taken by pointer because each read spends budget; it is spent before the read, so a
// failing read still uses an entry.
bool ReadDirectoryEntry(ResourceArea* area, const ResourceDirectory& directory, int index, DirectoryEntry* entry) {
    if (area->entryBudget == 0) return false;
    --area->entryBudget;
    uint64_t offset = directory.offset + kDirectoryHeaderSize + kEntrySize * static_cast<uint64_t>(index);
    return AreaRead32(*area, offset, &entry->nameField) && AreaRead32(*area, offset + 4, &entry->dataField);
}

// A name string: a 16-bit count, then that many UTF-16 units.
struct ResourceName {
    uint32_t unitsOffset;      // from the area's start
    uint16_t length;
};

bool ReadResourceName(const ResourceArea& area, const DirectoryEntry& entry, ResourceName* name) {
    // The offset is relative to the area; a length of 4 needs the 2-byte count and 8 more bytes of
    // units inside it.
    uint32_t offset = entry.nameField & ~kNameFlag;
    if (!AreaRead16(area, offset, &name->length)) return false;
    name->unitsOffset = offset + 2;
    return InArea(area, name->unitsOffset, 2ull * name->length);
}

bool NameToAscii(const ResourceArea& area, const ResourceName& name, char* out, int capacity) {
    // Room must be left for the NUL: with an 8-byte buffer, type names have at most 7 units.
    if (name.length >= capacity) return false;
    for (int i = 0; i < name.length; ++i) {
        uint16_t unit;
        // Only units 1 to 127 are taken; a NUL or any other unit inside the name fails the whole
        // listing.
        if (!AreaRead16(area, name.unitsOffset + 2ull * i, &unit) || unit == 0 || unit >= 128) return false;
        out[i] = static_cast<char>(unit);
    }
    out[name.length] = '\0';
    return true;
}

// Takes a 16-bit unit, so units are compared without being cut to 8 bits; only a to z are changed.
char AsciiUpper(uint16_t c) {
    return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

bool NameEquals(const ResourceArea& area, const ResourceName& name, const char* text) {
    if (std::strlen(text) != name.length) return false;
    for (int i = 0; i < name.length; ++i) {
        uint16_t unit;
        if (!AreaRead16(area, name.unitsOffset + 2ull * i, &unit)) return false;
        // Case-insensitive, and a unit of 128 or more never matches.
        if (unit >= 128 || AsciiUpper(unit) != AsciiUpper(static_cast<unsigned char>(text[i]))) return false;
    }
    return true;
}

// A subdirectory entry's directory; false for a data entry.
bool OpenSubdirectory(const ResourceArea& area, const DirectoryEntry& entry, ResourceDirectory* directory) {
    return IsSubdirectory(entry) && ReadResourceDirectory(area, TargetOffset(entry), directory);
}

struct ResourceData {
    uint32_t rva, size, fileOffset;
};

// A data entry's data, which must lie in the resource section.
bool ReadResourceData(const ResourceArea& area, const DirectoryEntry& entry, ResourceData* found) {
    // A subdirectory entry here means a tree one level too shallow.
    if (IsSubdirectory(entry)) return false;
    if (!AreaRead32(area, TargetOffset(entry), &found->rva) ||
        !AreaRead32(area, TargetOffset(entry) + 4ull, &found->size) ||
        !InArea(area, TargetOffset(entry), kDataEntrySize)) {
        return false;
    }
    const PeSection& section = *area.section;
    // The same rule as in FileBytesAt: data must be both in the section's memory extent and in its
    // raw bytes.
    uint32_t extent = SectionExtent(section) < section.rawSize ? SectionExtent(section) : section.rawSize;
    if (found->rva < section.virtualAddress) return false;
    uint64_t delta = found->rva - section.virtualAddress;
    // delta is 64-bit, so the sum cannot wrap; e.g. virtualAddress 0x5000, extent 0x800, rva
    // 0x5700 and size 0x200 give 0x900, which fails.
    if (delta + found->size > extent) return false;
    uint64_t offset = section.rawOffset + delta;
    if (!InSpan(area.size, offset, found->size)) return false;
    found->fileOffset = static_cast<uint32_t>(offset);
    return true;
}

// The entry of `directory` that `key` names.
bool FindDirectoryEntry(ResourceArea* area, const ResourceDirectory& directory, ResourceKey key,
                        DirectoryEntry* found) {
    // Named entries come first in a directory and id entries after them, so a key searches only
    // its own half.
    int first = key.name ? 0 : directory.namedCount;
    int end = key.name ? directory.namedCount : directory.namedCount + directory.idCount;
    for (int i = first; i < end; ++i) {
        if (!ReadDirectoryEntry(area, directory, i, found)) return false;
        if (key.name) {
            ResourceName name;
            if (!IsNamed(*found) || !ReadResourceName(*area, *found, &name)) return false;
            if (NameEquals(*area, name, key.name)) return true;
        } else {
            if (IsNamed(*found)) return false;
            // Only the low 16 bits of an id entry hold the id.
            if ((found->nameField & 0xFFFF) == key.id) return true;
        }
    }
    return false;
}

// Appends every language of one resource (a language directory).
bool ListLanguages(ResourceArea* area, const ResourceDirectory& languages, const ResourceEntry& resource,
                   ResourceEntry* list, int capacity, int* count) {
    for (int i = 0; i < languages.namedCount + languages.idCount; ++i) {
        DirectoryEntry entry;
        ResourceData found;
        // Each language must be an id entry that leads straight to data.
        if (!ReadDirectoryEntry(area, languages, i, &entry) || IsNamed(entry) ||
            !ReadResourceData(*area, entry, &found)) {
            return false;
        }
        // A full list fails the whole walk instead of dropping entries; this is the "more than 8
        // named resources" refusal of the module patcher.
        if (*count >= capacity) return false;
        ResourceEntry& listed = list[(*count)++];
        listed = resource;
        // Each language gets its own entry, carrying the type and id of its resource.
        listed.language = static_cast<uint16_t>(entry.nameField & 0xFFFF);
        listed.dataRva = found.rva;
        listed.fileOffset = found.fileOffset;
        listed.size = found.size;
    }
    return true;
}

// Appends every resource of one type (a name directory).
bool ListResourcesOfType(ResourceArea* area, const ResourceDirectory& names, const char* typeName,
                         ResourceEntry* list, int capacity, int* count) {
    for (int i = 0; i < names.namedCount + names.idCount; ++i) {
        DirectoryEntry entry;
        ResourceDirectory languages;
        // Every name entry must lead to a language directory.
        if (!ReadDirectoryEntry(area, names, i, &entry) || !OpenSubdirectory(*area, entry, &languages)) return false;
        ResourceEntry resource{};
        std::memcpy(resource.typeName, typeName, sizeof resource.typeName);
        // A resource with a string name is listed with id -1.
        resource.id = IsNamed(entry) ? -1 : static_cast<int32_t>(entry.nameField & 0xFFFF);
        if (!ListLanguages(area, languages, resource, list, capacity, count)) return false;
    }
    return true;
}

}  // namespace

uint16_t ImageSignature(const uint8_t* data, size_t size) {
    uint16_t mz, newSignature;
    uint32_t newHeader, peSignature;
    // 0 means not even an MZ file; kMzSignature means an MZ file with no recognised new header.
    if (!Read16(data, size, 0, &mz) || mz != kMzSignature) return 0;
    // A new-header offset that points outside the data still leaves a valid MZ file.
    if (!Read32(data, size, kNewHeaderOffsetField, &newHeader) || !Read16(data, size, newHeader, &newSignature)) {
        return kMzSignature;
    }
    if (newSignature == kNeSignature || newSignature == kLeSignature) return newSignature;
    // The PE signature is checked as 32 bits, the NE and LE ones as 16.
    if (Read32(data, size, newHeader, &peSignature) && peSignature == kPeSignature) return kPeSignature;
    return kMzSignature;
}

bool ReadPeImage(const uint8_t* data, size_t size, PeImage* image) {
    // Zeroing first means a failed read leaves sectionCount 0, so no later RVA lookup can find a
    // section in a half-read table.
    std::memset(image, 0, sizeof *image);
    // Offsets in the file are 32-bit: a larger span cannot be one image.
    if (static_cast<uint64_t>(size) >> 32 != 0 || ImageSignature(data, size) != kPeSignature) return false;
    image->fileSize = static_cast<uint32_t>(size);
    // Unchecked because ImageSignature has just read this same field successfully.
    Read32(data, size, kNewHeaderOffsetField, &image->peOffset);

    // The COFF header follows the 4-byte signature: machine at 0, section count at 2 and optional
    // header size at 16.
    uint64_t coff = image->peOffset + 4ull;
    uint64_t optional = coff + kCoffHeaderSize;
    uint16_t sectionCount, optionalSize, magic;
    uint32_t directoryCount;
    // The optional header as declared must lie in the file, be PE32 and be at least 96 bytes long.
    if (!Read16(data, size, coff, &image->machine) || !Read16(data, size, coff + 2, &sectionCount) ||
        !Read16(data, size, coff + 16, &optionalSize) || !InSpan(size, optional, optionalSize) ||
        !Read16(data, size, optional, &magic) || magic != kPe32Magic ||
        optionalSize < kDirectoriesInOptionalHeader || !Read32(data, size, optional + 64, &image->checksum) ||
        !Read32(data, size, optional + 92, &directoryCount)) {
        return false;
    }
    // The loader reads at most 16 directories; those it reads must fit.
    if (directoryCount > 16) directoryCount = 16;
    // The directories that are read must fit the declared size: 16 directories need 96 + 128 = 224
    // bytes.
    if (kDirectoriesInOptionalHeader + 8 * directoryCount > optionalSize) return false;
    uint64_t directories = optional + kDirectoriesInOptionalHeader;
    // The export directory is entry 0 and the resource directory entry 2, each as an RVA and a
    // size; an image with too few directories keeps zeros, which the export and resource readers
    // refuse.
    if (directoryCount > 0 && (!Read32(data, size, directories, &image->exportRva) ||
                               !Read32(data, size, directories + 4, &image->exportSize))) {
        return false;
    }
    if (directoryCount > 2 && (!Read32(data, size, directories + 16, &image->resourceRva) ||
                               !Read32(data, size, directories + 20, &image->resourceSize))) {
        return false;
    }

    // The section table begins where the declared optional header ends, whatever the directory
    // count.
    uint64_t table = optional + optionalSize;
    if (sectionCount > kMaxPeSections || !InSpan(size, table, static_cast<uint64_t>(kSectionHeaderSize) * sectionCount)) {
        return false;
    }
    for (int i = 0; i < sectionCount; ++i) {
        PeSection& section = image->sections[i];
        if (!ReadSectionHeader(data, size, table + static_cast<uint64_t>(kSectionHeaderSize) * i, &section)) {
            return false;
        }
        // A section's raw data must lie in the file; a section with no raw data keeps whatever
        // rawOffset it holds.
        if (section.rawSize && !InSpan(size, section.rawOffset, section.rawSize)) return false;
    }
    // Set only once every header has passed.
    image->sectionCount = sectionCount;
    return true;
}

// The first section whose memory extent holds the RVA wins; with overlapping sections the earlier
// one is used.
int SectionIndexOfRva(const PeImage& image, uint32_t rva) {
    for (int i = 0; i < image.sectionCount && i < kMaxPeSections; ++i) {
        const PeSection& section = image.sections[i];
        if (rva >= section.virtualAddress &&
            rva - static_cast<uint64_t>(section.virtualAddress) < SectionExtent(section)) {
            return i;
        }
    }
    return -1;
}

bool RvaRangeToFileOffset(const PeImage& image, uint32_t rva, uint64_t length, uint32_t* fileOffset) {
    uint32_t offset, available;
    // The whole range must lie in the file bytes of the single section holding rva; it may not run
    // on into the next section.
    if (!FileBytesAt(image, rva, &offset, &available) || length > available) return false;
    *fileOffset = offset;
    return true;
}

bool RvaToFileOffset(const PeImage& image, uint32_t rva, uint32_t* fileOffset) {
    return RvaRangeToFileOffset(image, rva, 1, fileOffset);
}

bool ReadPeExports(const uint8_t* data, size_t size, const PeImage& image, PeExports* exports) {
    // Zeroing first makes count start at 0.
    std::memset(exports, 0, sizeof *exports);
    ExportDirectory directory;
    // Order matters: the directory gives the name RVA and array offsets, the module name comes
    // with its file offset for patching, and names are checked against functions before any is
    // listed.
    if (!ReadExportDirectory(data, size, image, &directory) ||
        !ReadCString(data, size, image, directory.nameRva, exports->dllName, sizeof exports->dllName,
                     &exports->dllNameFileOffset) ||
        !EveryNameHasAFunction(data, size, directory)) {
        return false;
    }
    for (uint32_t i = 0; i < directory.functionCount; ++i) {
        uint32_t address;
        if (!Read32(data, size, directory.functionsOffset + 4ull * i, &address)) return false;
        if (address == 0) continue;   // an unused ordinal
        // A full entry table fails the read instead of dropping exports.
        if (exports->count == static_cast<int>(sizeof exports->entries / sizeof exports->entries[0])) return false;
        // The ordinal must fit 16 bits; the sum is 64-bit so a base near 2^32 cannot wrap, e.g.
        // base 1 and index 4 give ordinal 5.
        if (directory.ordinalBase + static_cast<uint64_t>(i) > 0xFFFF) return false;
        PeExport& entry = exports->entries[exports->count++];
        entry.ordinal = static_cast<uint16_t>(directory.ordinalBase + i);
        if (!ReadExportName(data, size, image, directory, i, entry.name, sizeof entry.name)) return false;
    }
    return true;
}

bool ListNamedResources(const uint8_t* data, size_t size, const PeImage& image, ResourceEntry* list,
                        int capacity, int* count) {
    *count = 0;
    ResourceArea area;
    ResourceDirectory root;
    if (!OpenResourceArea(data, size, image, &area) || !ReadResourceDirectory(area, 0, &root)) return false;
    // Only the root's named types are walked; types with numeric ids are never listed.
    for (int i = 0; i < root.namedCount; ++i) {
        DirectoryEntry entry;
        ResourceName name;
        ResourceDirectory names;
        char typeName[8] = {};
        // The single area spends its budget over the whole walk, through all types, names and
        // languages.
        if (!ReadDirectoryEntry(&area, root, i, &entry) || !IsNamed(entry) ||
            !ReadResourceName(area, entry, &name) || !NameToAscii(area, name, typeName, sizeof typeName) ||
            !OpenSubdirectory(area, entry, &names) ||
            !ListResourcesOfType(&area, names, typeName, list, capacity, count)) {
            return false;
        }
    }
    return true;
}

bool FindPeResource(const uint8_t* data, size_t size, const PeImage& image, ResourceKey type, ResourceKey name,
                    uint32_t* fileOffset, uint32_t* dataSize, uint16_t* language) {
    ResourceArea area;
    ResourceDirectory root, names, languages;
    DirectoryEntry typeEntry, nameEntry, languageEntry;
    ResourceData found;
    // The path is type, then name, then the first language only; an empty language directory
    // fails, and the language found is returned with the data.
    if (!OpenResourceArea(data, size, image, &area) || !ReadResourceDirectory(area, 0, &root) ||
        !FindDirectoryEntry(&area, root, type, &typeEntry) || !OpenSubdirectory(area, typeEntry, &names) ||
        !FindDirectoryEntry(&area, names, name, &nameEntry) || !OpenSubdirectory(area, nameEntry, &languages) ||
        languages.namedCount + languages.idCount == 0 || !ReadDirectoryEntry(&area, languages, 0, &languageEntry) ||
        IsNamed(languageEntry) || !ReadResourceData(area, languageEntry, &found)) {
        return false;
    }
    *fileOffset = found.fileOffset;
    *dataSize = found.size;
    *language = static_cast<uint16_t>(languageEntry.nameField & 0xFFFF);
    return true;
}
