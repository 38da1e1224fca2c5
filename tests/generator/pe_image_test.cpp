// The PE image reader on small synthetic images: a valid one built here,
// and damaged copies of it that must fail without reading outside the span.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "generator/pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian store. at() throws on an offset outside the vector instead of writing past it, so
// a builder mistake fails loudly.
void Put16(Bytes& bytes, size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

// Two little-endian halves, low half first: 0x12345678 is stored as 78 56 34 12.
void Put32(Bytes& bytes, size_t at, uint32_t value) {
    Put16(bytes, at, static_cast<uint16_t>(value));
    Put16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

// The top byte is cast to uint32_t before the 24-bit shift, because an int-promoted byte of 0x80
// or more shifted that far would overflow int. The lower three bytes fit in int.
uint32_t Get32(const Bytes& bytes, size_t at) {
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}

// Copies the characters without a terminator; callers add '\0' to the text where a NUL is wanted.
void PutString(Bytes& bytes, size_t at, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) bytes.at(at + i) = static_cast<uint8_t>(text[i]);
}

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The fixture's file layout: headers, then an export section and a resource
// section, each 0x200 bytes of file. The export section claims more memory
// than it has file data, so some of its RVAs have no file offset.
constexpr uint32_t kPeOffset = 0x40;
// The COFF header follows the 4-byte "PE\0\0" signature. The optional header follows the 20-byte
// COFF header. Its directories start 96 bytes in, and the section table follows the 0xE0-byte
// optional header, the size written at kCoff + 16.
constexpr uint32_t kCoff = kPeOffset + 4;
constexpr uint32_t kOptional = kCoff + 20;
constexpr uint32_t kDirectories = kOptional + 96;
constexpr uint32_t kSectionTable = kOptional + 0xE0;
// The export section has 0x200 file bytes at file offset 0x200 but 0x300 bytes in memory, so RVAs
// 0x1200 to 0x12FF lie in the section but have no file offset.
constexpr uint32_t kExportRva = 0x1000, kExportFile = 0x200, kExportRaw = 0x200, kExportVirtual = 0x300;
// The resource section's virtual size is set to the resource area's size in BuildImage, which is
// less than its 0x400 file bytes.
constexpr uint32_t kResourceRva = 0x2000, kResourceFile = 0x400, kResourceRaw = 0x400;
// The image ends exactly at the end of the resource section's file data, 0x800 bytes, so a span
// cut anywhere loses part of a section.
constexpr uint32_t kImageSize = kResourceFile + kResourceRaw;
constexpr uint32_t kChecksum = 0x12345678;

// Fills one 40-byte section header: name at 0, virtual size at 8, RVA at 12, raw size at 16 and
// raw offset at 20.
void PutSection(Bytes& image, int index, const char* name, uint32_t rva, uint32_t virtualSize, uint32_t file,
                uint32_t raw) {
    size_t at = kSectionTable + 40 * index;
    PutString(image, at, name);
    Put32(image, at + 8, virtualSize);
    Put32(image, at + 12, rva);
    Put32(image, at + 16, raw);
    Put32(image, at + 20, file);
}

// The export area must fit in 0x200 bytes and the resource area in 0x400, the raw sizes the
// section table declares. std::copy writes into the fixed 0x800-byte image without a bounds check.
Bytes BuildImage(const Bytes& exportArea, const Bytes& resourceArea) {
    Bytes image(kImageSize, 0);
    PutString(image, 0, "MZ");
    Put32(image, 60, kPeOffset);
    PutString(image, kPeOffset, std::string("PE\0\0", 4));
    Put16(image, kCoff, kMachineI386);
    // Two sections, and an optional header of 0xE0 bytes, which places the section table at
    // kSectionTable.
    Put16(image, kCoff + 2, 2);
    Put16(image, kCoff + 16, 0xE0);
    Put16(image, kOptional, 0x10B);
    Put32(image, kOptional + 64, kChecksum);
    // Sixteen data directories. The export directory is the first 8-byte pair and the resource
    // directory is the third, at kDirectories + 16.
    Put32(image, kOptional + 92, 16);
    Put32(image, kDirectories, kExportRva);
    Put32(image, kDirectories + 4, static_cast<uint32_t>(exportArea.size()));
    Put32(image, kDirectories + 16, kResourceRva);
    Put32(image, kDirectories + 20, static_cast<uint32_t>(resourceArea.size()));
    PutSection(image, 0, ".edata", kExportRva, kExportVirtual, kExportFile, kExportRaw);
    PutSection(image, 1, ".rsrc", kResourceRva, static_cast<uint32_t>(resourceArea.size()), kResourceFile,
               kResourceRaw);
    std::copy(exportArea.begin(), exportArea.end(), image.begin() + kExportFile);
    std::copy(resourceArea.begin(), resourceArea.end(), image.begin() + kResourceFile);
    return image;
}

// Export directory at the start of the export section: ordinals 1 to 5 from
// base 1, where ordinal 4 is unused and ordinal 5 has no name.
constexpr uint32_t kFunctionsAt = 40, kNamesAt = kFunctionsAt + 20, kOrdinalsAt = kNamesAt + 12,
                   kStringsAt = kOrdinalsAt + 8;

// Layout inside the area: the 40-byte directory, five function RVAs at 40, three name RVAs at 60,
// three 16-bit indexes at 72, and the strings from 80. The names are in ascending byte order,
// because upper-case letters sort before 'x'.
Bytes BuildExportArea() {
    Bytes area(0x100, 0);
    // An RVA of 0 leaves ordinal 4 unused. The fifth function, ordinal 5, gets no name because no
    // index below points at it.
    const uint32_t functions[] = {0x1100, 0x1110, 0x1120, 0, 0x1130};
    const struct { const char* name; uint16_t index; } names[] = {
        {"MakeDlgProc", 2}, {"QuorvelDlgProc", 1}, {"xFilter", 0}};
    uint32_t strings = kStringsAt;
    // Offset 12 holds the RVA of the module name; its 12 bytes include the NUL.
    Put32(area, 12, kExportRva + strings);
    PutString(area, strings, std::string("FormixL.qlm", 12));
    strings += 12;
    // Ordinal base 1, then five functions and three names. The three array RVAs follow at 28, 32
    // and 36.
    Put32(area, 16, 1);
    Put32(area, 20, 5);
    Put32(area, 24, 3);
    Put32(area, 28, kExportRva + kFunctionsAt);
    Put32(area, 32, kExportRva + kNamesAt);
    Put32(area, 36, kExportRva + kOrdinalsAt);
    for (int i = 0; i < 5; ++i) Put32(area, kFunctionsAt + 4 * i, functions[i]);
    for (int i = 0; i < 3; ++i) {
        Put32(area, kNamesAt + 4 * i, kExportRva + strings);
        // The index is into the function array, not the ordinal: the ordinal is the base plus the
        // index, so "xFilter" with index 0 is ordinal 1.
        Put16(area, kOrdinalsAt + 2 * i, names[i].index);
        PutString(area, strings, std::string(names[i].name) + '\0');
        // Moves past the name and its NUL, so the next string starts right after it.
        strings += static_cast<uint32_t>(std::strlen(names[i].name) + 1);
    }
    return area;
}

// One resource for the resource builder; an empty name means the id.
struct TestResource {
    // A type given by its name unless the name is empty, in which case typeId is used; name and
    // nameId work the same way.
    std::string type;
    uint16_t typeId;
    std::string name;
    uint16_t nameId;
    uint16_t language;
    Bytes data;
};

// The resource tree: types hold names, names hold languages. data points into the TestResource, so
// the resource list must outlive the grouping.
struct Language { uint16_t id; const Bytes* data; };
struct Name { std::string name; uint16_t id; std::vector<Language> languages; };
struct Type { std::string name; uint16_t id; std::vector<Name> names; };

// Groups consecutive resources of one type and name; named before numbered
// in each directory, as the loader expects.
std::vector<Type> GroupResources(const std::vector<TestResource>& resources) {
    std::vector<Type> types;
    for (const TestResource& r : resources) {
        // Only consecutive resources merge into one group; the same type listed twice apart would
        // give two type groups.
        if (types.empty() || types.back().name != r.type || types.back().id != r.typeId) {
            types.push_back(Type{r.type, r.typeId, {}});
        }
        std::vector<Name>& names = types.back().names;
        if (names.empty() || names.back().name != r.name || names.back().id != r.nameId) {
            names.push_back(Name{r.name, r.nameId, {}});
        }
        names.back().languages.push_back(Language{r.language, &r.data});
    }
    auto named = [](const auto& group) { return !group.name.empty(); };
    // stable_partition moves named groups ahead and keeps each class in its input order. For
    // StandardResources the types become FLTD, PARM, TEXT, LIMITER, 10, 6, and within TEXT the
    // order becomes NOTE, 1000, 1001.
    std::stable_partition(types.begin(), types.end(), named);
    for (Type& type : types) std::stable_partition(type.names.begin(), type.names.end(), named);
    return types;
}

// Where the builder put things, as offsets from the resource area's start.
struct ResourceLayout {
    // Offsets used by the damage cases to reach the first of each structure.
    uint32_t firstTypeDirectory, firstLanguageDirectory, firstDataEntry, firstTypeName;
};

// A directory header is 16 bytes: the named-entry count is at 12 and the id count at 14. Its
// 8-byte entries follow from offset 16.
void PutDirectoryHeader(Bytes& area, uint32_t at, uint16_t named, uint16_t ids) {
    Put16(area, at + 12, named);
    Put16(area, at + 14, ids);
}

// The layout resource compilers use: every directory, then the data
// entries, the name strings and the data.
Bytes BuildResourceArea(const std::vector<TestResource>& resources, ResourceLayout* layout) {
    // First every offset is reserved: the root, each type directory, each language directory, then
    // one 16-byte data entry per resource. The name strings and data are then appended at next in
    // the order the walk writes them.
    std::vector<Type> types = GroupResources(resources);
    Bytes area(kResourceRaw, 0);
    // next is the first free byte: after the root's 16-byte header and one 8-byte entry per type.
    uint32_t next = 16 + 8 * static_cast<uint32_t>(types.size());
    std::vector<uint32_t> typeDirectories, languageDirectories, dataEntries;
    for (const Type& type : types) {
        typeDirectories.push_back(next);
        next += 16 + 8 * static_cast<uint32_t>(type.names.size());
    }
    for (const Type& type : types) {
        for (const Name& name : type.names) {
            languageDirectories.push_back(next);
            next += 16 + 8 * static_cast<uint32_t>(name.languages.size());
        }
    }
    // One data entry per resource. They are handed out in walk order, not list order, so each one
    // is only a slot.
    for (const TestResource& r : resources) {
        (void)r;
        dataEntries.push_back(next);
        next += 16;
    }
    // Writes a length, then each character widened to a 16-bit unit, padded to a multiple of 4.
    // "FLTD" takes 2 + 8 = 10 bytes, rounded to 12. The high bit in the returned value marks the
    // entry as named.
    auto putName = [&](const std::string& name) {
        uint32_t at = next;
        Put16(area, at, static_cast<uint16_t>(name.size()));
        for (size_t i = 0; i < name.size(); ++i) Put16(area, at + 2 + 2 * i, static_cast<uint8_t>(name[i]));
        next += (2 + 2 * static_cast<uint32_t>(name.size()) + 3) & ~3u;
        return 0x80000000u | at;
    };
    // A named entry allocates its string at next as it is written, so strings and data interleave
    // in walk order.
    auto putEntry = [&](uint32_t directory, int index, const std::string& name, uint16_t id, uint32_t target) {
        Put32(area, directory + 16 + 8 * index, name.empty() ? id : putName(name));
        Put32(area, directory + 20 + 8 * index, target);
    };
    auto countNamed = [](const auto& groups) {
        return static_cast<uint16_t>(std::count_if(groups.begin(), groups.end(),
                                                   [](const auto& g) { return !g.name.empty(); }));
    };
    PutDirectoryHeader(area, 0, countNamed(types), static_cast<uint16_t>(types.size() - countNamed(types)));
    size_t languageDirectory = 0, dataEntry = 0;
    for (size_t t = 0; t < types.size(); ++t) {
        const Type& type = types[t];
        // A target with the high bit set is a subdirectory. Language entries point to data entries
        // without that bit.
        putEntry(0, static_cast<int>(t), type.name, type.id, 0x80000000u | typeDirectories[t]);
        PutDirectoryHeader(area, typeDirectories[t], countNamed(type.names),
                           static_cast<uint16_t>(type.names.size() - countNamed(type.names)));
        for (size_t n = 0; n < type.names.size(); ++n) {
            const Name& name = type.names[n];
            uint32_t languages = languageDirectories[languageDirectory++];
            putEntry(typeDirectories[t], static_cast<int>(n), name.name, name.id, 0x80000000u | languages);
            PutDirectoryHeader(area, languages, 0, static_cast<uint16_t>(name.languages.size()));
            for (size_t l = 0; l < name.languages.size(); ++l) {
                uint32_t entry = dataEntries[dataEntry++];
                putEntry(languages, static_cast<int>(l), "", name.languages[l].id, entry);
                // Data starts on an 8-byte boundary. Its entry holds the RVA, which is the section
                // RVA plus the area offset, and the size.
                next = (next + 7) & ~7u;
                Put32(area, entry, kResourceRva + next);
                Put32(area, entry + 4, static_cast<uint32_t>(name.languages[l].data->size()));
                std::copy(name.languages[l].data->begin(), name.languages[l].data->end(), area.begin() + next);
                next += static_cast<uint32_t>(name.languages[l].data->size());
            }
        }
    }
    *layout = ResourceLayout{typeDirectories[0], languageDirectories[0], dataEntries[0],
                             Get32(area, 16) & 0x7FFFFFFF};
    // Drops the unused tail, so the resource directory size written by BuildImage equals what was
    // written.
    area.resize(next);
    return area;
}

// A static list, built once, so the data pointers kept by GroupResources stay valid across calls.
// LIMITER, with seven characters, is the longest type name. The types 10 and 6 are given by id,
// and TEXT 1000 has two languages.
const std::vector<TestResource>& StandardResources() {
    static const std::vector<TestResource> resources = {
        {"FLTD", 0, "", 1, 0x0407, Bytes(50, 0xF1)},
        {"PARM", 0, "", 16000, 0x0407, BytesOf("working settings")},
        {"TEXT", 0, "", 1000, 0x0407, BytesOf("abc")},
        {"TEXT", 0, "", 1000, 0x0409, BytesOf("def")},
        {"TEXT", 0, "", 1001, 0x0407, BytesOf("ghi")},
        {"TEXT", 0, "NOTE", 0, 0x0407, BytesOf("note")},
        {"LIMITER", 0, "", 2, 0x0409, BytesOf("seven")},   // the longest type name
        {"", 10, "COSINE", 0, 0x0407, BytesOf("cosine table")},
        {"", 6, "", 65, 0x0407, BytesOf("string block")},
    };
    return resources;
}

struct Fixture {
    Bytes bytes;
    ResourceLayout resources;   // offsets from the resource area's start
};

Fixture StandardImage() {
    Fixture fixture;
    Bytes resourceArea = BuildResourceArea(StandardResources(), &fixture.resources);
    fixture.bytes = BuildImage(BuildExportArea(), resourceArea);
    return fixture;
}

// Uses EXPECT, because gtest's ASSERT macros return from the function and need a void return type.
// A failure is still recorded, and the image comes back as the reader left it.
PeImage ReadImage(const Bytes& bytes) {
    PeImage image;
    EXPECT_TRUE(ReadPeImage(bytes.data(), bytes.size(), &image));
    return image;
}

// --- Signatures and headers --------------------------------------------------

// An "MZ" file of `size` bytes whose new-header offset is `newHeader` and
// which holds `signature` there.
Bytes MzFile(size_t size, uint32_t newHeader, const std::string& signature) {
    Bytes bytes(size, 0);
    PutString(bytes, 0, "MZ");
    // With fewer than 64 bytes there is no room for the offset at 60 to 63, so MzFile(63, 0, "")
    // has none. The signature is written only if it fits.
    if (size >= 64) Put32(bytes, 60, newHeader);
    if (newHeader + signature.size() <= size) PutString(bytes, newHeader, signature);
    return bytes;
}

// The result is 0 without "MZ". It stays kMzSignature when the new header is missing, out of
// range, cut short or unknown. "NE" and "LE" need only two bytes, while PE needs all four bytes
// "PE\0\0". An offset of 0xFFFFFFFF must not wrap around in the bound check.
TEST(ImageSignature, TellsTheKindOfFile) {
    const std::string pe("PE\0\0", 4);
    const struct { const char* what; Bytes bytes; uint16_t expected; } cases[] = {
        {"empty", {}, 0},
        {"one byte", BytesOf("M"), 0},
        {"not MZ", BytesOf("ZM" + std::string(126, '\0')), 0},
        {"MZ alone", BytesOf("MZ"), kMzSignature},
        {"MZ without the new-header offset", MzFile(63, 0, ""), kMzSignature},
        {"new header beyond the file", MzFile(128, 4096, ""), kMzSignature},
        {"new-header offset wraps around", MzFile(128, 0xFFFFFFFF, ""), kMzSignature},
        {"NE", MzFile(128, 64, "NE"), kNeSignature},
        {"LE", MzFile(128, 64, "LE"), kLeSignature},
        {"NE in the last two bytes", MzFile(128, 126, "NE"), kNeSignature},
        {"PE", MzFile(128, 64, pe), kPeSignature},
        {"PE cut short after two bytes", MzFile(128, 126, "PE"), kMzSignature},
        {"PE without its zero bytes", MzFile(128, 64, "PEPE"), kMzSignature},
        {"some other header", MzFile(128, 64, "XX"), kMzSignature},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImageSignature(c.bytes.data(), c.bytes.size()), c.expected) << c.what;
    }
    // A null span of size 0 is read as no file at all.
    EXPECT_EQ(ImageSignature(nullptr, 0), 0);
}

TEST(ReadPeImage, ReadsHeadersDirectoriesAndSections) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    EXPECT_EQ(image.peOffset, kPeOffset);
    EXPECT_EQ(image.machine, kMachineI386);
    EXPECT_EQ(image.checksum, kChecksum);
    EXPECT_EQ(image.exportRva, kExportRva);
    // 0x100 is the size of BuildExportArea's area, written as the export directory size.
    EXPECT_EQ(image.exportSize, 0x100u);
    EXPECT_EQ(image.resourceRva, kResourceRva);
    // The resource size depends on the builder's layout, so it is read back from the directory
    // rather than restated.
    EXPECT_EQ(image.resourceSize, Get32(fixture.bytes, kDirectories + 20));
    ASSERT_EQ(image.sectionCount, 2);
    EXPECT_STREQ(image.sections[0].name, ".edata");
    EXPECT_EQ(image.sections[0].virtualAddress, kExportRva);
    EXPECT_EQ(image.sections[0].virtualSize, kExportVirtual);
    EXPECT_EQ(image.sections[0].rawOffset, kExportFile);
    EXPECT_EQ(image.sections[0].rawSize, kExportRaw);
    EXPECT_STREQ(image.sections[1].name, ".rsrc");
    EXPECT_EQ(image.sections[1].rawOffset, kResourceFile);
}

TEST(ReadPeImage, DirectoriesBeyondTheDeclaredCountAreAbsent) {
    Fixture fixture = StandardImage();
    Put32(fixture.bytes, kOptional + 92, 2);   // export and import directories only
    PeImage image = ReadImage(fixture.bytes);
    EXPECT_EQ(image.exportRva, kExportRva);
    EXPECT_EQ(image.resourceRva, 0u);
    EXPECT_EQ(image.resourceSize, 0u);
    // Without a resource directory the listing fails.
    ResourceEntry list[8];
    int count;
    EXPECT_FALSE(ListNamedResources(fixture.bytes.data(), fixture.bytes.size(), image, list, 8, &count));
}

// RVAs 0x1000 to 0x11FF map to file offsets 0x200 to 0x3FF. From 0x1200 to 0x12FF,
// SectionIndexOfRva still gives section 0 but RvaToFileOffset fails. The resource section ends in
// memory before its file data, so resourceEnd lies in no section.
TEST(RvaToFileOffset, MapsThroughTheSectionHoldingTheRva) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    // Taken from the parsed virtual size, because the resource area's size depends on the builder.
    const uint32_t resourceEnd = kResourceRva + image.sections[1].virtualSize;
    const uint32_t none = 0xFFFFFFFF;
    const struct { const char* what; uint32_t rva; int section; uint32_t fileOffset; } cases[] = {
        {"headers", 0x10, -1, none},
        {"first byte of a section", kExportRva, 0, kExportFile},
        {"last byte of its file data", kExportRva + kExportRaw - 1, 0, kExportFile + kExportRaw - 1},
        {"in memory only, past the file data", kExportRva + kExportRaw, 0, none},
        {"last byte in memory", kExportRva + kExportVirtual - 1, 0, none},
        {"between sections", kExportRva + kExportVirtual, -1, none},
        {"second section", kResourceRva + 8, 1, kResourceFile + 8},
        {"last byte of the second section", resourceEnd - 1, 1, kResourceFile + resourceEnd - 1 - kResourceRva},
        // The file holds more bytes of the section than its memory does.
        {"past the memory of the second section", resourceEnd, -1, none},
        {"top of the address space", 0xFFFFFFFF, -1, none},
    };
    for (const auto& c : cases) {
        // Preset to none and compared only when the mapping succeeds.
        uint32_t fileOffset = none;
        EXPECT_EQ(SectionIndexOfRva(image, c.rva), c.section) << c.what;
        EXPECT_EQ(RvaToFileOffset(image, c.rva, &fileOffset), c.fileOffset != none) << c.what;
        if (c.fileOffset != none) {
            EXPECT_EQ(fileOffset, c.fileOffset) << c.what;
        }
    }
}

// The whole range must lie inside one section's file data. lastRaw + 16 ends exactly at offset
// 0x400 and is taken; one byte more is refused. 64-bit lengths of 2^32 and of the maximum must
// fail rather than wrap.
TEST(RvaToFileOffset, RangesMustEndWithinTheFileData) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    const uint32_t lastRaw = kExportRva + kExportRaw - 16;
    const struct { uint32_t rva; uint64_t length; bool expected; } cases[] = {
        {lastRaw, 16, true},
        {lastRaw, 17, false},
        {kExportRva, kExportRaw, true},
        {kExportRva, 0x100000000ull, false},
        {kExportRva, 0xFFFFFFFFFFFFFFFFull, false},
    };
    for (const auto& c : cases) {
        uint32_t fileOffset;
        EXPECT_EQ(RvaRangeToFileOffset(image, c.rva, c.length, &fileOffset), c.expected)
            << std::hex << c.rva << " + " << c.length;
    }
}

// --- Exports -----------------------------------------------------------------

TEST(ReadPeExports, ListsEveryUsedOrdinalWithItsName) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    PeExports exports;
    ASSERT_TRUE(ReadPeExports(fixture.bytes.data(), fixture.bytes.size(), image, &exports));
    EXPECT_STREQ(exports.dllName, "FormixL.qlm");
    // Twelve bytes, so the NUL must also be at the reported file offset.
    EXPECT_EQ(std::memcmp(fixture.bytes.data() + exports.dllNameFileOffset, "FormixL.qlm", 12), 0);
    const struct { uint16_t ordinal; const char* name; } expected[] = {
        {1, "xFilter"}, {2, "QuorvelDlgProc"}, {3, "MakeDlgProc"}, {5, ""}};
    ASSERT_EQ(exports.count, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(exports.entries[i].ordinal, expected[i].ordinal) << i;
        EXPECT_STREQ(exports.entries[i].name, expected[i].name) << i;
    }
}

// --- Resources ---------------------------------------------------------------

TEST(ListNamedResources, ListsNamedTypesInDirectoryOrder) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    ResourceEntry list[16];
    int count = 0;
    ASSERT_TRUE(ListNamedResources(fixture.bytes.data(), fixture.bytes.size(), image, list, 16, &count));
    const struct { const char* type; int32_t id; uint16_t language; std::string data; } expected[] = {
        {"FLTD", 1, 0x0407, std::string(50, '\xF1')},
        {"PARM", 16000, 0x0407, "working settings"},
        {"TEXT", -1, 0x0407, "note"},
        {"TEXT", 1000, 0x0407, "abc"},
        {"TEXT", 1000, 0x0409, "def"},
        {"TEXT", 1001, 0x0407, "ghi"},
        {"LIMITER", 2, 0x0409, "seven"},
    };
    ASSERT_EQ(count, 7);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(list[i].typeName, expected[i].type);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].language, expected[i].language);
        ASSERT_EQ(list[i].size, expected[i].data.size());
        // Worked example: the data at RVA 0x2000 + n lies at file offset 0x400 + n.
        EXPECT_EQ(list[i].fileOffset, list[i].dataRva - kResourceRva + kResourceFile);
        EXPECT_EQ(std::string(fixture.bytes.begin() + list[i].fileOffset,
                              fixture.bytes.begin() + list[i].fileOffset + list[i].size),
                  expected[i].data);
    }
}

// Only a capacity of 7 holds every named resource, so only then is the result true. count is the
// number of slots filled even on failure. A null list is passed for capacity 0.
TEST(ListNamedResources, NeverFillsMoreThanTheCapacity) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    for (int capacity : {0, 1, 6, 7}) {
        SCOPED_TRACE(capacity);
        ResourceEntry list[8];
        std::memset(list, 0xA5, sizeof list);
        int count = -1;
        bool listed = ListNamedResources(fixture.bytes.data(), fixture.bytes.size(), image,
                                         capacity ? list : nullptr, capacity, &count);
        EXPECT_EQ(listed, capacity == 7);
        EXPECT_EQ(count, capacity);
        // The 0xA5 fill marks the slot right after the capacity. Its id must still read
        // 0xA5A5A5A5, showing nothing was written there.
        EXPECT_EQ(list[capacity].id, static_cast<int32_t>(0xA5A5A5A5));
    }
}

// String keys match case-insensitively ("parm", "Note", "cosine") but only at full length, so
// "FLT" and "FLTDX" fail. A numeric key finds no named entry, so type 10 with id 1 fails. The
// first language is returned, so TEXT 1000 gives "abc", not "def".
TEST(FindPeResource, FindsByNameOrNumberAtEachLevel) {
    Fixture fixture = StandardImage();
    PeImage image = ReadImage(fixture.bytes);
    const struct { ResourceKey type, name; const char* data; } cases[] = {
        {{"PARM", 0}, {nullptr, 16000}, "working settings"},
        {{"parm", 0}, {nullptr, 16000}, "working settings"},
        {{"TEXT", 0}, {nullptr, 1000}, "abc"},   // the first language
        {{"TEXT", 0}, {"Note", 0}, "note"},
        {{nullptr, 10}, {"cosine", 0}, "cosine table"},
        {{nullptr, 6}, {nullptr, 65}, "string block"},
        {{"FLTD", 0}, {nullptr, 2}, nullptr},
        {{"FLT", 0}, {nullptr, 1}, nullptr},
        {{"FLTDX", 0}, {nullptr, 1}, nullptr},
        {{nullptr, 11}, {nullptr, 1}, nullptr},
        {{nullptr, 10}, {nullptr, 1}, nullptr},
        {{nullptr, 10}, {"COSINES", 0}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type.name ? c.type.name : std::to_string(c.type.id)) + " " +
                     (c.name.name ? c.name.name : std::to_string(c.name.id)));
        uint32_t fileOffset, size;
        uint16_t language;
        bool found = FindPeResource(fixture.bytes.data(), fixture.bytes.size(), image, c.type, c.name,
                                    &fileOffset, &size, &language);
        ASSERT_EQ(found, c.data != nullptr);
        if (!found) continue;
        EXPECT_EQ(language, 0x0407);
        EXPECT_EQ(std::string(fixture.bytes.begin() + fileOffset, fixture.bytes.begin() + fileOffset + size), c.data);
    }
}

// Every entry of the root leads to one shared directory whose entries all
// lead to one empty language directory: few bytes, but a walk that visits
// every path would visit thousands of entries.
TEST(ListNamedResources, RefusesDirectoriesSharedBeyondWhatTheAreaHolds) {
    // The root has 50 named entries. The string "FLTD" sits at 416 and takes 12 bytes. The shared
    // directory at 428 has 50 id entries, all pointing to the empty language directory at 844. The
    // 860-byte area fits the 0x400-byte section but yields 2500 paths.
    const uint16_t fanOut = 50;
    const uint32_t name = 16 + 8 * fanOut, shared = name + 12, languages = shared + 16 + 8 * fanOut;
    Bytes area(languages + 16, 0);
    PutDirectoryHeader(area, 0, fanOut, 0);
    PutDirectoryHeader(area, shared, 0, fanOut);
    Put16(area, name, 4);
    for (int i = 0; i < 4; ++i) Put16(area, name + 2 + 2 * i, static_cast<uint8_t>("FLTD"[i]));
    for (uint32_t i = 0; i < fanOut; ++i) {
        Put32(area, 16 + 8 * i, 0x80000000u | name);
        Put32(area, 20 + 8 * i, 0x80000000u | shared);
        // Ids 1 to 50, so the shared directory's entries differ only in their ids.
        Put32(area, shared + 16 + 8 * i, i + 1);
        Put32(area, shared + 20 + 8 * i, 0x80000000u | languages);
    }
    Bytes bytes = BuildImage(BuildExportArea(), area);
    PeImage image = ReadImage(bytes);
    ResourceEntry list[4];
    int count;
    // The reader must refuse this directory sharing outright, not return an empty list.
    EXPECT_FALSE(ListNamedResources(bytes.data(), bytes.size(), image, list, 4, &count));
}

// --- Damaged images ----------------------------------------------------------

enum class FailsAt { kImage, kExports, kResources };

struct DamagedCase {
    const char* what;
    FailsAt failsAt;
    // Damages the image in place, given the builder's offsets from the resource area's start.
    void (*damage)(Bytes& bytes, const ResourceLayout& at);
};

// File offsets of the resource builder's parts.
uint32_t Res(uint32_t areaOffset) { return kResourceFile + areaOffset; }
// The first 8-byte entry after a directory's 16-byte header, as a file offset.
uint32_t FirstEntry(uint32_t directory) { return Res(directory + 16); }

const DamagedCase kDamagedCases[] = {
    // Headers and section table.
    {"not MZ", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { b[0] = 'Z'; }},
    {"new header beyond the file", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { Put32(b, 60, 0x10000); }},
    {"new-header offset wraps around", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put32(b, 60, 0xFFFFFFFE); }},
    {"NE header", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { PutString(b, kPeOffset, "NE"); }},
    {"LE header", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { PutString(b, kPeOffset, "LE"); }},
    {"damaged PE signature", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { b[kPeOffset + 2] = 1; }},
    {"PE32+ optional header", FailsAt::kImage, [](Bytes& b, const ResourceLayout&) { Put16(b, kOptional, 0x20B); }},
    {"optional header too small for its directories", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put16(b, kCoff + 16, 96 + 8); }},
    {"optional header beyond the file", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put16(b, kCoff + 16, 0xFFFF); }},
    {"more sections than the loader takes", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put16(b, kCoff + 2, kMaxPeSections + 1); }},
    {"more sections than the loader takes, all in the file", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) {
         // The table sits after an optional header of the largest size, 0xFFFF. The file is grown
         // to hold all kMaxPeSections + 1 entries, so only the section limit can refuse the image.
         // The copy brings along the two real 40-byte section headers.
         const uint32_t table = kOptional + 0xFFFF;
         b.resize(table + 40 * (kMaxPeSections + 1));
         std::copy(b.begin() + kSectionTable, b.begin() + kSectionTable + 80, b.begin() + table);
         Put16(b, kCoff + 16, 0xFFFF);
         Put16(b, kCoff + 2, kMaxPeSections + 1);
     }},
    {"section table beyond the file", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put16(b, kCoff + 2, 60); }},
    {"section raw data beyond the file", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kSectionTable + 40 + 16, kResourceRaw + 1); }},
    {"section raw offset wraps around", FailsAt::kImage,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kSectionTable + 20, 0xFFFFFF00); }},

    // Export directory.
    {"export directory in no section", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kDirectories, 0x9000); }},
    {"export directory runs past its file data", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kDirectories, kExportRva + kExportRaw - 20); }},
    {"module name without its end", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) {
         // The last file byte of the export section is not a NUL, and the name starts there, so it
         // has no end within the section's file data.
         b[kExportFile + kExportRaw - 1] = 'A';
         Put32(b, kExportFile + 12, kExportRva + kExportRaw - 1);
     }},
    {"module name longer than 63 characters", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) {
         // The 64 letters and NUL at offset 0x100 lie inside the section's 0x200 file bytes, so
         // only the length limit can refuse them.
         PutString(b, kExportFile + 0x100, std::string(64, 'A') + '\0');
         Put32(b, kExportFile + 12, kExportRva + 0x100);
     }},
    {"function array beyond the section", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kExportFile + 20, 0x40000000); }},
    {"name arrays beyond the section", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kExportFile + 24, 0x1000); }},
    {"name of a function that is not there", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put16(b, kExportFile + kOrdinalsAt, 5); }},
    {"ordinal beyond 16 bits", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kExportFile + 16, 0xFFFE); }},
    {"more than 16 exports", FailsAt::kExports,
     [](Bytes& b, const ResourceLayout&) {
         // Seventeen function RVAs, all in the section's file data at offset 0x100, so only the
         // count limit can refuse them.
         std::fill(b.begin() + kExportFile + 0x100, b.begin() + kExportFile + 0x100 + 17 * 4, 0x11);
         Put32(b, kExportFile + 20, 17);
         Put32(b, kExportFile + 28, kExportRva + 0x100);
     }},

    // Resource directory.
    {"resource directory in no section", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kDirectories + 16, 0x9000); }},
    {"resource directory larger than its section", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put32(b, kDirectories + 20, kResourceRaw + 1); }},
    {"root entries beyond the resource data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put16(b, Res(12), 0x1000); }},
    {"type name beyond the resource data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put32(b, FirstEntry(0), 0x80000000u | 0xFFF0); }},
    {"type name running past the resource data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put16(b, Res(at.firstTypeName), 0xFFFF); }},
    {"type name of 8 characters", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) {
         // Eight characters, one more than LIMITER, the longest name that is accepted.
         Put16(b, Res(at.firstTypeName), 8);
         for (int i = 0; i < 8; ++i) Put16(b, Res(at.firstTypeName) + 2 + 2 * i, "LONGNAME"[i]);
     }},
    // A unit whose low byte is the letter it replaces.
    {"type name not ASCII", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put16(b, Res(at.firstTypeName) + 2, 0x100 + 'F'); }},
    {"type entry leads to data, not a directory", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put32(b, FirstEntry(0) + 4, at.firstTypeDirectory); }},
    {"type directory is the root", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put32(b, FirstEntry(0) + 4, 0x80000000u); }},
    {"name directory leads to itself", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) {
         // The first name entry of the first type directory points back to that directory.
         Put32(b, FirstEntry(at.firstTypeDirectory) + 4, 0x80000000u | at.firstTypeDirectory);
     }},
    {"subdirectory beyond the resource data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout&) { Put32(b, FirstEntry(0) + 4, 0x80000000u | 0x7FFFFFF0); }},
    {"language entry leads to a directory", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) {
         // A language entry must point to a data entry; here it points to its own directory.
         Put32(b, FirstEntry(at.firstLanguageDirectory) + 4, 0x80000000u | at.firstLanguageDirectory);
     }},
    {"language given by a name", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) {
         // A language must be given by id; here its entry uses the name bit and the first type's
         // string.
         Put32(b, FirstEntry(at.firstLanguageDirectory), 0x80000000u | at.firstTypeName);
     }},
    {"data entry beyond the resource data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put32(b, FirstEntry(at.firstLanguageDirectory) + 4, 0xFFF8); }},
    {"data outside the resource section", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put32(b, Res(at.firstDataEntry), kExportRva); }},
    {"data running past the resource section's memory, not its file data", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) {
         // end is the first RVA past the section's memory. The size makes the data run exactly one
         // byte beyond it while still inside the 0x400 file bytes.
         uint32_t end = kResourceRva + Get32(b, kSectionTable + 40 + 8);
         Put32(b, Res(at.firstDataEntry) + 4, end - Get32(b, Res(at.firstDataEntry)) + 1);
     }},
    {"data running past the file", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put32(b, Res(at.firstDataEntry) + 4, kResourceRaw); }},
    {"data size wraps around", FailsAt::kResources,
     [](Bytes& b, const ResourceLayout& at) { Put32(b, Res(at.firstDataEntry) + 4, 0xFFFFFFFF); }},
};

// Each damage is caught by the reader of the damaged part, and only there.
TEST(DamagedImages, FailCleanlyWhereTheDamageIs) {
    // Each case starts from a fresh image. When ReadPeImage fails nothing else is checked.
    // Otherwise the export and resource readers must each fail only for their own case. FLTD id 1
    // is the first type, first name and first language of the walk.
    for (const DamagedCase& c : kDamagedCases) {
        SCOPED_TRACE(c.what);
        Fixture fixture = StandardImage();
        c.damage(fixture.bytes, fixture.resources);
        const Bytes& bytes = fixture.bytes;
        PeImage image;
        bool readImage = ReadPeImage(bytes.data(), bytes.size(), &image);
        EXPECT_EQ(readImage, c.failsAt != FailsAt::kImage);
        if (!readImage) continue;
        PeExports exports;
        EXPECT_EQ(ReadPeExports(bytes.data(), bytes.size(), image, &exports), c.failsAt != FailsAt::kExports);
        ResourceEntry list[16];
        int count;
        EXPECT_EQ(ListNamedResources(bytes.data(), bytes.size(), image, list, 16, &count),
                  c.failsAt != FailsAt::kResources);
        // Every resource damage lies on the way to this resource.
        uint32_t fileOffset, size;
        uint16_t language;
        EXPECT_EQ(FindPeResource(bytes.data(), bytes.size(), image, {"FLTD", 0}, {nullptr, 1}, &fileOffset, &size,
                                 &language),
                  c.failsAt != FailsAt::kResources);
    }
}

// A span cut short anywhere: the image cannot be read from it, and readers
// handed the whole file's image but the short span report nothing beyond it.
TEST(DamagedImages, TruncatedSpansAreNeverReadPast) {
    // The last byte of the image belongs to the resource section's file data. So every shorter
    // span cuts off part of a section, and ReadPeImage must fail for each of them.
    Fixture fixture = StandardImage();
    PeImage whole = ReadImage(fixture.bytes);
    for (size_t size = 0; size < fixture.bytes.size(); ++size) {
        SCOPED_TRACE(size);
        // Exactly `size` bytes on the heap, so a memory checker sees any
        // read past the span.
        const Bytes cut(fixture.bytes.begin(), fixture.bytes.begin() + size);
        // The result is not checked; the call only has to stay inside the span.
        ImageSignature(cut.data(), cut.size());
        PeImage image;
        ASSERT_FALSE(ReadPeImage(cut.data(), cut.size(), &image));

        PeExports exports;
        // The readers are handed the image parsed from the whole file. Whatever they still report
        // must end inside the short span.
        if (ReadPeExports(cut.data(), cut.size(), whole, &exports)) {
            // The module name and its NUL must both lie inside the span.
            EXPECT_LE(exports.dllNameFileOffset + std::strlen(exports.dllName) + 1, size);
        }
        ResourceEntry list[16];
        int count;
        if (ListNamedResources(cut.data(), cut.size(), whole, list, 16, &count)) {
            for (int i = 0; i < count; ++i) EXPECT_LE(uint64_t{list[i].fileOffset} + list[i].size, size);
        }
        uint32_t fileOffset, dataSize;
        uint16_t language;
        // The lookup walks to TEXT 1001, whose data lies past that of the other TEXT entries, and
        // the data found must end inside the span.
        if (FindPeResource(cut.data(), cut.size(), whole, {"TEXT", 0}, {nullptr, 1001}, &fileOffset, &dataSize,
                           &language)) {
            EXPECT_LE(uint64_t{fileOffset} + dataSize, size);
        }
    }
}

}  // namespace
