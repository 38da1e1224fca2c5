// The built module file as the host and the module writer see it: headers,
// exports, and the resources the host reads or the writer patches.
// Usage: module_file_tests MODULE-FILE [gtest options]
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "generator/pe_image.h"

namespace {

using Bytes = std::vector<uint8_t>;

// main fills gModule and gImage once, before RUN_ALL_TESTS, and the tests only read them through
// Module() and Image(). Because no test changes them, the tests can run in any order or be
// filtered.
Bytes gModule;   // the whole file, read once by main
PeImage gImage;

const Bytes& Module() { return gModule; }
const PeImage& Image() { return gImage; }

// The file is read in binary mode so no newline translation alters the bytes. An unopenable file
// and an empty file both return false, so main treats both as unreadable and an empty buffer never
// reaches ReadPeImage.
bool ReadWholeFile(const char* path, Bytes* bytes) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    bytes->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !bytes->empty();
}

// A resource's bytes; empty (and a test failure) when it is not there.
Bytes Resource(ResourceKey type, ResourceKey name, uint16_t* language = nullptr) {
    // FindPeResource reports where the match lies in the file, its size and its language. The copy
    // returned is the file bytes from fileOffset to fileOffset + size. For example, type {"FLTD",
    // 0} looks the type up by name, and name {nullptr, 1} looks the name up by id.
    uint32_t fileOffset, size;
    uint16_t found;
    if (!FindPeResource(Module().data(), Module().size(), Image(), type, name, &fileOffset, &size, &found)) {
        ADD_FAILURE() << "no resource " << (type.name ? type.name : std::to_string(type.id)) << " "
                      << (name.name ? name.name : std::to_string(name.id));
        return {};
    }
    // The language is written only on success. Callers start it at 0, so when the resource is
    // missing, their language check fails along with the lookup.
    if (language) *language = found;
    return Bytes(Module().begin() + fileOffset, Module().begin() + fileOffset + size);
}

// Values are little-endian, so bytes {0x6C, 0x20} give 0x206C. bytes.at throws std::out_of_range
// on short data, and gtest reports that as a test failure instead of the read running past the
// end.
uint16_t Get16(const Bytes& bytes, size_t at) { return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8); }

uint32_t Get32(const Bytes& bytes, size_t at) {
    // The low half is read at `at` and the high half at at + 2. For example, PARM's leading bytes
    // 6C 20 00 00 give 0x206C, which is 8300.
    return Get16(bytes, at) | static_cast<uint32_t>(Get16(bytes, at + 2)) << 16;
}

// The range counts as held only when both its first and last byte map to the given section. For
// example, rva 0x3000 with size 0x100 checks 0x3000 and 0x30FF. A zero size is rejected, so an
// empty directory fails.
bool SectionHoldsRange(const PeImage& image, int section, uint32_t rva, uint32_t size) {
    return size > 0 && SectionIndexOfRva(image, rva) == section &&
           SectionIndexOfRva(image, rva + size - 1) == section;
}

// The sum is computed in 64 bits so offset plus size cannot wrap. The range must start at or after
// rawOffset and end at or before rawOffset + rawSize.
bool SectionHoldsFileRange(const PeSection& section, uint64_t fileOffset, uint64_t size) {
    return fileOffset >= section.rawOffset && fileOffset + size <= uint64_t{section.rawOffset} + section.rawSize;
}

// This is the Windows language id that every language check in the tests compares against.
constexpr uint16_t kGerman = 0x0407;

TEST(ModuleFile, IsA32BitI386ImageWithoutChecksum) {
    EXPECT_EQ(ImageSignature(Module().data(), Module().size()), kPeSignature);
    EXPECT_EQ(Image().machine, kMachineI386);
    EXPECT_EQ(Image().checksum, 0u);   // the writer patches the copy and leaves it unsummed
}

// The three entries must appear in ordinal order 1, 2, 3. The count is asserted first, so
// entries[0..2] are indexed only when there are exactly three.
TEST(ModuleFile, ExportsTheThreeEntryPointsUnderItsTemplateName) {
    PeExports exports;
    ASSERT_TRUE(ReadPeExports(Module().data(), Module().size(), Image(), &exports));
    const struct { uint16_t ordinal; const char* name; } expected[] = {
        {1, "xFilter"}, {2, "QuorvelDlgProc"}, {3, "MakeDlgProc"}};
    ASSERT_EQ(exports.count, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(exports.entries[i].ordinal, expected[i].ordinal) << i;
        EXPECT_STREQ(exports.entries[i].name, expected[i].name) << i;
    }
    // The writer overwrites the name in place with another of 7 characters.
    EXPECT_STREQ(exports.dllName, "FormixL.qlm");
    // The 12 bytes are the 11-character name plus its terminating zero. Checking the raw file
    // bytes, not just the parsed string, confirms that dllNameFileOffset really points at the name
    // the writer overwrites.
    ASSERT_LE(exports.dllNameFileOffset + 12ull, Module().size());
    EXPECT_EQ(std::memcmp(Module().data() + exports.dllNameFileOffset, "FormixL.qlm", 12), 0);
}

// The export directory, the DLL name string and every named resource are each checked to lie
// wholly in one section, and the two sections must differ.
TEST(ModuleFile, ExportsAndResourcesEachLieInTheirOwnSection) {
    const PeImage& image = Image();
    int exportSection = SectionIndexOfRva(image, image.exportRva);
    int resourceSection = SectionIndexOfRva(image, image.resourceRva);
    ASSERT_GE(exportSection, 0);
    ASSERT_GE(resourceSection, 0);
    EXPECT_NE(exportSection, resourceSection);
    EXPECT_TRUE(SectionHoldsRange(image, exportSection, image.exportRva, image.exportSize));
    EXPECT_TRUE(SectionHoldsRange(image, resourceSection, image.resourceRva, image.resourceSize));

    PeExports exports;
    ASSERT_TRUE(ReadPeExports(Module().data(), Module().size(), image, &exports));
    // Adding 1 to strlen includes the terminating zero in the range.
    EXPECT_TRUE(SectionHoldsFileRange(image.sections[exportSection], exports.dllNameFileOffset,
                                      std::strlen(exports.dllName) + 1));

    // At most 16 entries are listed. count tells how many were filled.
    ResourceEntry list[16];
    int count;
    ASSERT_TRUE(ListNamedResources(Module().data(), Module().size(), image, list, 16, &count));
    for (int i = 0; i < count; ++i) {
        // Each resource is checked both as an RVA range and as a raw file range, so it is whole in
        // the image and in the file.
        EXPECT_TRUE(SectionHoldsRange(image, resourceSection, list[i].dataRva, list[i].size)) << list[i].typeName;
        EXPECT_TRUE(SectionHoldsFileRange(image.sections[resourceSection], list[i].fileOffset, list[i].size))
            << list[i].typeName;
    }
}

// The test expects exactly these five types, in exactly this order, each with the given id and
// size.
TEST(ModuleFile, HostResourcesAreTheFiveNamedTypes) {
    ResourceEntry list[16];
    int count;
    ASSERT_TRUE(ListNamedResources(Module().data(), Module().size(), Image(), list, 16, &count));
    const struct { const char* type; int32_t id; uint32_t size; } expected[] = {
        {"FLTD", 1, 50}, {"FLVS", 1000, 4}, {"PARM", 16000, 8300}, {"TEXT", 1000, 255}, {"TYPE", 1000, 6}};
    ASSERT_EQ(count, 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(expected[i].type);
        EXPECT_STREQ(list[i].typeName, expected[i].type);
        EXPECT_EQ(list[i].id, expected[i].id);
        EXPECT_EQ(list[i].size, expected[i].size);
        EXPECT_EQ(list[i].language, kGerman);
    }
}

TEST(ModuleFile, HostResourcesHoldTheirRecords) {
    // The 18 leading bytes plus eight 4-byte words make 18 + 32 = 50 bytes, which is the FLTD size
    // the previous test expects.
    Bytes fltd = {0x00, 0x00, 0x00, 0x00, 0xBE, 0x65, 0x00, 0x00, 0x04, 0x00,
                  0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x04, 0x00};
    for (int i = 0; i < 8; ++i) fltd.insert(fltd.end(), {0x03, 0x00, 0x00, 0x00});
    const struct { const char* type; uint16_t id; Bytes bytes; } records[] = {
        {"FLTD", 1, fltd},
        {"FLVS", 1000, {0x00, 0x00, 0x03, 0x00}},
        {"TYPE", 1000, {0x00, 0x00, 0x74, 0x6C, 0x46, 0x56}},
    };
    for (const auto& record : records) {
        // Vector equality compares both size and contents, so a record that is too long or too
        // short fails even when its prefix matches.
        EXPECT_EQ(Resource({record.type, 0}, {nullptr, record.id}), record.bytes) << record.type;
    }

    // The display name the writer replaces: after a 16-bit zero, zero-filled.
    Bytes text = Resource({"TEXT", 0}, {nullptr, 1000});
    // The 255 bytes match TEXT's listed size. Bytes 0 and 1 are zero, the 14 characters fill
    // offsets 2 through 15 with no terminator of their own, and offsets 16 through 254 stay zero.
    Bytes expectedText(255, 0);
    std::memcpy(expectedText.data() + 2, "Formix Limiter", 14);
    EXPECT_EQ(text, expectedText);

    // The settings record the writer replaces: its own size, then standalone.
    Bytes parm = Resource({"PARM", 0}, {nullptr, 16000});
    // The assertion stops the test before Get32 could read a record that is too short. The word at
    // offset 0 must equal the record's size, 8300, and the word at offset 4 must be 1.
    ASSERT_EQ(parm.size(), 8300u);
    EXPECT_EQ(Get32(parm, 0), 8300u);
    EXPECT_EQ(Get32(parm, 4), 1u);
}

TEST(ModuleFile, LookupTablesAndDialogIncludeAreRawData) {
    // Windows resource type 10 is RT_RCDATA. The tables are looked up under this numeric type by
    // their string names.
    const uint16_t kRcData = 10;
    const struct { const char* name; size_t size; } tables[] = {{"COSINE", 512}, {"ARCTAN", 2048}, {"VECTOR", 2048}};
    for (const auto& table : tables) {
        EXPECT_EQ(Resource({nullptr, kRcData}, {table.name, 0}).size(), table.size) << table.name;
    }
    // For this resource only its presence is checked, not its size or contents.
    EXPECT_FALSE(Resource({nullptr, kRcData}, {"DLGINCLUDE", 0}).empty());
}

TEST(ModuleFile, IconGroupDescribesItsOneIcon) {
    // 14 and 3 are the Windows RT_GROUP_ICON and RT_ICON types. A group is a 6-byte header
    // followed by one 14-byte entry per image, so one icon gives 20 bytes.
    const uint16_t kIconGroup = 14, kIcon = 3;
    Bytes group = Resource({nullptr, kIconGroup}, {nullptr, 105});
    ASSERT_EQ(group.size(), 20u);
    EXPECT_EQ(Get16(group, 0), 0);   // reserved
    EXPECT_EQ(Get16(group, 2), 1);   // icons, not cursors
    EXPECT_EQ(Get16(group, 4), 1);   // one image
    EXPECT_EQ(group[6], 32);         // width
    EXPECT_EQ(group[7], 32);         // height
    EXPECT_EQ(group[8], 16);         // colours
    EXPECT_EQ(Get16(group, 12), 4);  // bits per pixel
    // Offset 14 holds the byte size of the image, and offset 18 holds the RT_ICON id that the next
    // line follows.
    EXPECT_EQ(Get32(group, 14), 744u);
    EXPECT_EQ(Resource({nullptr, kIcon}, {nullptr, Get16(group, 18)}).size(), 744u);
}

TEST(ModuleFile, HasAVersionResource) {
    // Windows resource type 16 is RT_VERSION. Only its presence is checked.
    const uint16_t kVersion = 16;
    EXPECT_FALSE(Resource({nullptr, kVersion}, {nullptr, 1}).empty());
}

// String `number` of a string-table block: blocks hold 16 strings, each a
// 16-bit length and that many UTF-16 units.
std::u16string TableString(const Bytes& block, int number) {
    // The walk starts at the block's first length word and skips each earlier string by its
    // length. For number 1034, 1034 % 16 = 10, so ten strings are skipped and the eleventh is
    // returned. Zero-length slots still count, and a length that would run past the block ends the
    // walk with a failure.
    size_t at = 0;
    for (int i = 0; i < 16 && at + 2 <= block.size(); ++i) {
        uint16_t length = Get16(block, at);
        at += 2;
        if (at + 2ull * length > block.size()) break;
        if (i == number % 16) {
            std::u16string text;
            for (int unit = 0; unit < length; ++unit) text += static_cast<char16_t>(Get16(block, at + 2 * unit));
            return text;
        }
        at += 2ull * length;
    }
    ADD_FAILURE() << "string " << number << " is not in the block";
    return {};
}

// Every message whole within the 255 characters the module's message boxes
// load.
TEST(ModuleFile, MessagesAreGermanUtf16Strings) {
    // Windows string tables (type 6) keep 16 strings per block, with block id number / 16 + 1. So
    // block 1024 / 16 + 1 = 65 holds strings 1024 through 1039.
    const uint16_t kStringTable = 6;
    uint16_t language = 0;
    Bytes block = Resource({nullptr, kStringTable}, {nullptr, 1024 / 16 + 1}, &language);
    EXPECT_EQ(language, kGerman);
    EXPECT_EQ(TableString(block, 1025), u"Beim \u00D6ffnen der Einstellungsdatei ist ein Fehler aufgetreten.");
    std::u16string created = TableString(block, 1034);
    // For this message only fragments are checked: the format insertion with its line breaks, and
    // one word.
    EXPECT_NE(created.find(u"\n%s.\r\n\r\n"), std::u16string::npos);
    EXPECT_NE(created.find(u"n\u00E4chsten"), std::u16string::npos);
    EXPECT_EQ(TableString(block, 1035),
              u"Der Zusatzmodul-Name ist als Dateiname nicht zul\u00E4ssig. Er darf nicht leer sein, keines der "
              u"Zeichen \\ / : * ? \" < > | enthalten, nicht auf Punkt oder Leerzeichen enden und kein "
              u"Ger\u00E4tename wie CON oder NUL sein. Bitte w\u00E4hlen Sie einen anderen Namen.");
    // Each listed string must be non-empty and at most 255 UTF-16 units long. A zero-length slot
    // would return empty without a failure of its own, so the first check is the one that catches
    // it.
    for (int number : {1024, 1025, 1026, 1027, 1029, 1031, 1032, 1033, 1034, 1035}) {
        std::u16string text = TableString(block, number);
        EXPECT_FALSE(text.empty()) << number;
        EXPECT_LE(text.size(), 255u) << number;
    }
}


// ---- Dialog templates 101, 102 and 104, read back control by control ----

struct DialogItem {
    // These fields hold one control decoded from a standard DLGITEMTEMPLATE. Its extended style is
    // read past and not kept.
    uint32_t style;
    int16_t x, y, cx, cy;
    uint16_t id;
    std::string className;   // the predefined classes by name
    std::string text;
};

// These fields hold the header fields of a standard DLGTEMPLATE that ExpectDialog compares, plus
// its controls in template order.
struct Dialog {
    uint32_t style;
    int16_t x, y, cx, cy;
    std::string caption;
    // ReadDialog always reads a point size and a font face, so it only parses templates that carry
    // a font.
    uint16_t pointSize;
    std::vector<DialogItem> items;
};

// A name or ordinal field of a dialog template; ordinals of the predefined
// control classes come back as their names.
std::string ReadNameOrOrdinal(const Bytes& bytes, size_t* at) {
    // A field that starts with 0xFFFF is an ordinal and takes 4 bytes. Ordinals that are not
    // mapped below come back as "#" plus their decimal value, so 0x83 gives "#131".
    uint16_t first = Get16(bytes, *at);
    if (first == 0xFFFF) {
        uint16_t ordinal = Get16(bytes, *at + 2);
        *at += 4;
        switch (ordinal) {
            case 0x80: return "button";
            case 0x81: return "edit";
            case 0x82: return "static";
            case 0x84: return "scrollbar";
            default: return "#" + std::to_string(ordinal);
        }
    }
    // Otherwise the field is a zero-terminated UTF-16 string. Units at or above 128 become '?',
    // and the terminator is consumed. A lone zero unit gives an empty string and advances 2 bytes.
    std::string text;
    for (;; *at += 2) {
        uint16_t unit = Get16(bytes, *at);
        if (unit == 0) break;
        text += static_cast<char>(unit < 128 ? unit : '?');
    }
    *at += 2;
    return text;
}

// The header is read at fixed offsets. Offset 4 (the extended style) is skipped, and the control
// count sits at offset 8. The variable-length fields follow from offset 18.
Dialog ReadDialog(const Bytes& bytes) {
    Dialog dialog;
    dialog.style = Get32(bytes, 0);
    uint16_t count = Get16(bytes, 8);
    dialog.x = static_cast<int16_t>(Get16(bytes, 10));
    dialog.y = static_cast<int16_t>(Get16(bytes, 12));
    dialog.cx = static_cast<int16_t>(Get16(bytes, 14));
    dialog.cy = static_cast<int16_t>(Get16(bytes, 16));
    size_t at = 18;
    ReadNameOrOrdinal(bytes, &at);   // menu
    ReadNameOrOrdinal(bytes, &at);   // class
    dialog.caption = ReadNameOrOrdinal(bytes, &at);
    dialog.pointSize = Get16(bytes, at);
    at += 2;
    ReadNameOrOrdinal(bytes, &at);   // font face
    for (uint16_t i = 0; i < count; ++i) {
        // Each item starts on a 4-byte boundary, so at is rounded up. For example, 38 becomes 40,
        // and 40 stays 40.
        at = (at + 3) & ~size_t{3};
        DialogItem item;
        item.style = Get32(bytes, at);
        item.x = static_cast<int16_t>(Get16(bytes, at + 8));
        item.y = static_cast<int16_t>(Get16(bytes, at + 10));
        item.cx = static_cast<int16_t>(Get16(bytes, at + 12));
        item.cy = static_cast<int16_t>(Get16(bytes, at + 14));
        item.id = Get16(bytes, at + 16);
        at += 18;
        item.className = ReadNameOrOrdinal(bytes, &at);
        // Window class names match without regard to case.
        for (char& c : item.className) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        item.text = ReadNameOrOrdinal(bytes, &at);
        // When the leading word is zero, only that word is skipped.
        at += 2 + Get16(bytes, at);   // creation data
        dialog.items.push_back(item);
    }
    return dialog;
}

// The whole control goes into one string, so a mismatch shows every field at once, with the style
// in hex. For example, OK gives `1 button "O&K" 50010001 244,232 40x14`. Longer text is truncated
// to 159 characters.
std::string Describe(const DialogItem& item) {
    char text[160];
    std::snprintf(text, sizeof text, "%u %s \"%s\" %08X %d,%d %dx%d", item.id, item.className.c_str(),
                  item.text.c_str(), item.style, item.x, item.y, item.cx, item.cy);
    return text;
}

// The initialiser follows DialogItem's field order: style, then the geometry, then id, class and
// text. The narrowing casts let callers pass plain ints.
DialogItem Item(uint16_t id, const char* className, const std::string& text, uint32_t style, int x, int y, int cx,
                int cy) {
    return DialogItem{style, static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(cx),
                      static_cast<int16_t>(cy), id, className, text};
}

// Rows of slider j: two rows of a map's sliders 12 units apart, maps 28
// units apart.
int SliderRow(int top, int j) { return top + 12 * (j % 2) + 28 * (j / 2); }

// Resource type 5 is Windows RT_DIALOG. Every dialog is checked for position 5,15, font size 8 and
// the same style, and its controls are compared in template order, which is tab order. The size is
// asserted so indexing items[i] stays in range.
void ExpectDialog(uint16_t id, int cx, int cy, const std::vector<DialogItem>& expected,
                  const char* caption = "Formix einstellen") {
    uint16_t language = 0;
    Bytes bytes = Resource({nullptr, 5}, {nullptr, id}, &language);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(language, kGerman);
    Dialog dialog = ReadDialog(bytes);
    EXPECT_EQ(dialog.style, 0x90C800C0u);
    EXPECT_EQ(dialog.x, 5);
    EXPECT_EQ(dialog.y, 15);
    EXPECT_EQ(dialog.cx, cx);
    EXPECT_EQ(dialog.cy, cy);
    EXPECT_EQ(dialog.caption, caption);
    EXPECT_EQ(dialog.pointSize, 8);
    ASSERT_EQ(dialog.items.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Describe(dialog.items[i]), Describe(expected[i])) << "control " << i << " in tab order";
}

// The list is built in tab order: 20 fixed controls, 8 label/scrollbar pairs, 8 value fields, OK,
// 4 map labels, and the last check box, 50 controls in all.
TEST(ModuleFile, FullSettingsDialogHasEveryControlInTabOrder) {
    std::vector<DialogItem> items = {
        Item(146, "static", "&A:", 0x50020002, 8, 22, 10, 8), Item(204, "gedit", "", 0x50811044, 18, 21, 180, 48),
        Item(209, "button", "A", 0x5000000B, 1, 33, 16, 16), Item(143, "static", "&R:", 0x50020002, 8, 75, 10, 8),
        Item(203, "gedit", "", 0x50811044, 18, 73, 180, 48), Item(208, "button", "R", 0x5000000B, 1, 86, 16, 16),
        Item(144, "static", "&G:", 0x50020002, 8, 126, 10, 8), Item(202, "gedit", "", 0x50811044, 18, 125, 180, 48),
        Item(207, "button", "G", 0x5000000B, 1, 137, 16, 16), Item(145, "static", "&B:", 0x50020002, 8, 178, 10, 8),
        Item(201, "gedit", "", 0x50811044, 18, 177, 180, 48), Item(206, "button", "B", 0x5000000B, 1, 189, 16, 16),
        Item(301, "button", "&Laden...", 0x50010000, 35, 232, 40, 14),
        Item(302, "button", "&Speichern...", 0x50010000, 86, 232, 40, 14),
        Item(303, "button", "&Erstellen...", 0x50010000, 134, 232, 40, 14),
        Item(2, "button", "Abbrechen", 0x50010000, 294, 232, 40, 14),
        Item(107, "static", "", 0x50000004, 204, 8, 1, 236), Item(106, "static", "", 0x48000007, 253, 12, 68, 56),
        Item(409, "scrollbar", "", 0x50000000, 253, 68, 69, 10),
        Item(252, "button", "Animierte &Vorschau", 0x50010003, 253, 85, 79, 10),
    };
    for (int j = 0; j < 8; ++j) {
        // SliderRow(115, j) gives rows 115, 127, 143, 155 and so on up to 211 for j = 7. Each
        // scrollbar sits one unit above its label.
        int y = SliderRow(115, j);
        items.push_back(Item(131 + j, "static", "Regler " + std::to_string(j) + ":", 0x40020000, 209, y, 31, 8));
        items.push_back(Item(1401 + j, "scrollbar", "", 0x50000000, 245, y - 1, 90, 10));
    }
    for (int j = 0; j < 8; ++j) items.push_back(Item(123 + j, "static", "000", 0x50020000, 341, SliderRow(115, j), 16, 8));
    items.push_back(Item(1, "button", "O&K", 0x50010001, 244, 232, 40, 14));
    for (int k = 0; k < 4; ++k)
        items.push_back(Item(139 + k, "static", "Map " + std::to_string(k), 0x50020000, 213, 121 + 28 * k, 31, 8));
    items.push_back(Item(251, "button", "Einzelne &Formel", 0x50010003, 65, 7, 97, 10));
    ExpectDialog(101, 358, 252, items);
}

// This dialog has 34 controls: 3 fixed, 16 in label/scrollbar pairs, 8 value fields, OK, 4 map
// labels, the check box and a top static, in tab order.
TEST(ModuleFile, SliderDialogHasEveryControlInTabOrder) {
    std::vector<DialogItem> items = {
        Item(2, "button", "Abbrechen", 0x50010000, 203, 116, 40, 14),
        Item(106, "static", "", 0x48000007, 159, 26, 69, 56),
        Item(409, "scrollbar", "", 0x50000000, 159, 83, 69, 10),
    };
    for (int j = 0; j < 8; ++j) {
        int y = SliderRow(27, j);
        items.push_back(Item(131 + j, "static", "Regler " + std::to_string(j) + ":", 0x50020000, 4, y, 31, 8));
        items.push_back(Item(1401 + j, "scrollbar", "", 0x50000000, 40, y - 1, 90, 10));
    }
    for (int j = 0; j < 8; ++j) items.push_back(Item(123 + j, "static", "000", 0x50020000, 135, SliderRow(27, j), 16, 8));
    items.push_back(Item(1, "button", "O&K", 0x50010001, 153, 116, 40, 14));
    for (int k = 0; k < 4; ++k)
        items.push_back(Item(139 + k, "static", "Map " + std::to_string(k), 0x40020000, 8, 33 + 28 * k, 31, 8));
    items.push_back(Item(252, "button", "Animierte &Vorschau", 0x50010003, 161, 98, 71, 10));
    items.push_back(Item(147, "static", "", 0x50020080, 4, 4, 140, 21));
    ExpectDialog(102, 247, 139, items);
}

TEST(ModuleFile, GeneratorDialogHasEveryControlInTabOrder) {
    // 0xFFFF is what a 16-bit id field holds for -1. The three labels all share it.
    const uint16_t kLabel = 0xFFFF;
    std::vector<DialogItem> items = {
        Item(kLabel, "static", "Zusatzmodulname (8 Zeichen):", 0x50020002, 16, 4, 60, 16),
        Item(kLabel, "static", "Titel:", 0x50020002, 7, 25, 69, 8),
        Item(kLabel, "static", "Autor:", 0x50020002, 6, 38, 70, 8),
        Item(501, "gedit", "", 0x50810080, 78, 9, 150, 12),
        Item(502, "gedit", "", 0x50810080, 78, 23, 150, 12),
        Item(503, "gedit", "", 0x50810044, 78, 36, 150, 23),
    };
    // Each map's box sits between its two sliders' rows.
    for (int k = 0; k < 4; ++k)
        items.push_back(Item(510 + k, "button", "Map " + std::to_string(k) + ":", 0x50010003, 127, 69 + 26 * k, 34, 10));
    // The slider check boxes start at 63 and step by 13. Map 0's box at 69 therefore falls between
    // the slider rows at 63 and 76.
    for (int j = 0; j < 8; ++j)
        items.push_back(Item(520 + j, "button", "Regler " + std::to_string(j) + ":", 0x50010003, 6, 63 + 13 * j, 42, 10));
    // Each map's edit box is one unit above its check box, and each slider's edit box is likewise
    // one unit above its check box.
    for (int k = 0; k < 4; ++k) items.push_back(Item(530 + k, "gedit", "", 0x50810080, 166, 68 + 26 * k, 66, 12));
    for (int j = 0; j < 8; ++j) items.push_back(Item(540 + j, "gedit", "", 0x50810080, 50, 62 + 13 * j, 66, 12));
    // Neither push button is the default one.
    items.push_back(Item(1, "button", "O&K", 0x50010000, 149, 175, 40, 14));
    items.push_back(Item(2, "button", "Abbrechen", 0x50010000, 199, 175, 40, 14));
    ExpectDialog(104, 245, 193, items, "Eigene Filter erstellen");
}

}  // namespace

// InitGoogleTest runs first and strips the gtest options, so argc then counts only the program and
// the module path. Usage errors and unreadable files exit with 2, a file that is not a 32-bit PE
// image exits with 1, and the tests start only once both globals are filled.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: module_file_tests MODULE-FILE [gtest options]\n");
        return 2;
    }
    if (!ReadWholeFile(argv[1], &gModule)) {
        std::fprintf(stderr, "module_file_tests: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!ReadPeImage(gModule.data(), gModule.size(), &gImage)) {
        std::fprintf(stderr, "module_file_tests: %s is not a 32-bit PE image\n", argv[1]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
