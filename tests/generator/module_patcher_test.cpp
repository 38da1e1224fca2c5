// The module writer's patch on a small synthetic module built here: which
// bytes change, how names are fitted, and damaged modules that must be
// refused without a byte changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generator/module_patcher.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
void PutText(Bytes& b, size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) b.at(at + i) = static_cast<uint8_t>(s[i]);
}

struct Resource {
    std::string type;
    uint16_t id;
    uint32_t size;
};

// Where the fixture put the things the patch touches.
struct Layout {
    uint32_t exportName;
    uint32_t parm, text;   // file offsets of the data, 0 when absent
    uint32_t parmEntry;    // file offset of PARM's data entry (RVA, size)
};

constexpr uint32_t kPe = 0x40, kOpt = kPe + 24, kSections = kOpt + 0xE0;
constexpr uint32_t kExportRva = 0x1000, kExportFile = 0x200;
constexpr uint32_t kResourceRva = 0x2000, kResourceFile = 0x400, kResourceRaw = 0x2C00;
const char kExportName[] = "FormixL.qlm";
constexpr uint32_t kTextSize = 40;

// Headers, an export section naming the module and exporting one function,
// and a resource section with one id and one language per named type. Data
// bytes are a pattern, so unchanged bytes can be told from zeros.
Bytes BuildModule(const std::vector<Resource>& resources, Layout* layout) {
    Bytes m(kResourceFile + kResourceRaw, 0);
    for (size_t i = kResourceFile; i < m.size(); ++i) m[i] = static_cast<uint8_t>(i * 7 + 3);
    PutText(m, 0, "MZ");
    Put32(m, 60, kPe);
    PutText(m, kPe, std::string("PE\0\0", 4));
    Put16(m, kPe + 4, 0x14C);
    Put16(m, kPe + 6, 2);
    Put16(m, kPe + 20, 0xE0);
    Put16(m, kOpt, 0x10B);
    Put32(m, kOpt + 92, 16);
    Put32(m, kOpt + 96, kExportRva);
    Put32(m, kOpt + 100, 0x80);
    Put32(m, kOpt + 112, kResourceRva);
    Put32(m, kOpt + 116, kResourceRaw);
    auto section = [&](int i, const char* name, uint32_t rva, uint32_t file, uint32_t raw) {
        uint32_t at = kSections + 40 * i;
        PutText(m, at, name);
        Put32(m, at + 8, raw);
        Put32(m, at + 12, rva);
        Put32(m, at + 16, raw);
        Put32(m, at + 20, file);
    };
    section(0, ".edata", kExportRva, kExportFile, 0x200);
    section(1, ".rsrc", kResourceRva, kResourceFile, kResourceRaw);
    // Export directory: name at +48, one function from ordinal 1, no names.
    Put32(m, kExportFile + 12, kExportRva + 48);
    Put32(m, kExportFile + 16, 1);
    Put32(m, kExportFile + 20, 1);
    Put32(m, kExportFile + 28, kExportRva + 40);
    Put32(m, kExportFile + 40, 0x1100);
    PutText(m, kExportFile + 48, std::string(kExportName, sizeof kExportName));
    layout->exportName = kExportFile + 48;

    // Resource directories: root, one type directory and one language
    // directory per type, data entries, type name strings, then data.
    uint32_t n = static_cast<uint32_t>(resources.size());
    uint32_t typeDirs = 16 + 8 * n, langDirs = typeDirs + 24 * n, entries = langDirs + 24 * n,
             names = entries + 16 * n, data = names + 20 * n;
    Bytes& r = m;
    auto at = [](uint32_t off) { return kResourceFile + off; };
    for (uint32_t i = 0; i < 16; ++i) r[at(i)] = 0;
    Put16(r, at(12), n);
    Put16(r, at(14), 0);
    layout->parm = layout->text = layout->parmEntry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Resource& res = resources[i];
        uint32_t name = names + 20 * i, type = typeDirs + 24 * i, lang = langDirs + 24 * i, entry = entries + 16 * i;
        Put32(r, at(16 + 8 * i), 0x80000000u | name);
        Put32(r, at(20 + 8 * i), 0x80000000u | type);
        for (uint32_t k = 0; k < 16; ++k) r[at(type + k)] = r[at(lang + k)] = 0;
        Put16(r, at(type + 14), 1);
        Put32(r, at(type + 16), res.id);
        Put32(r, at(type + 20), 0x80000000u | lang);
        Put16(r, at(lang + 14), 1);
        Put32(r, at(lang + 16), 0x409);
        Put32(r, at(lang + 20), entry);
        Put32(r, at(entry), kResourceRva + data);
        Put32(r, at(entry + 4), res.size);
        Put32(r, at(entry + 8), 0);
        Put32(r, at(entry + 12), 0);
        Put16(r, at(name), static_cast<uint32_t>(res.type.size()));
        for (size_t c = 0; c < res.type.size(); ++c) Put16(r, at(name + 2 + 2 * static_cast<uint32_t>(c)), res.type[c]);
        if (res.type == "PARM") {
            layout->parm = at(data);
            layout->parmEntry = at(entry);
        }
        if (res.type == "TEXT") {
            layout->text = at(data);
            Put16(r, at(data), 1);
            PutText(r, at(data + 2), std::string("Formix") + '\0');
        }
        data += (res.size + 3) & ~3u;
    }
    EXPECT_LE(data, kResourceRaw);
    return m;
}

std::vector<Resource> StandardResources() {
    return {{"FLTD", 1, 16}, {"PARM", 16000, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}, {"TYPE", 1, 8}};
}

FilterSettings Settings(const char* name, const char* title, int showDialog) {
    FilterSettings s;
    std::memset(&s, 0, sizeof s);
    s.size = kSettingsRecordSize;
    s.showDialog = showDialog;
    std::strcpy(s.moduleName, name);
    std::strcpy(s.title, title);
    std::strcpy(s.formula[2], "255-r");
    s.sliderValue[3] = 77;
    return s;
}

std::string CString(const Bytes& m, uint32_t at) { return std::string(reinterpret_cast<const char*>(&m.at(at))); }

bool Within(size_t i, uint32_t start, uint32_t size) { return i >= start && i < start + size; }

TEST(ModulePatcher, ChangesOnlyTheThreePlaces) {
    Layout layout;
    Bytes original = BuildModule(StandardResources(), &layout);
    Bytes module = original;
    FilterSettings settings = Settings("Glow", "Glow Title", 0);
    std::string error;
    bool resources = false;
    ASSERT_TRUE(PatchModule(&module, settings, &error, &resources)) << error;
    EXPECT_TRUE(resources);
    ASSERT_EQ(module.size(), original.size());
    EXPECT_EQ(CString(module, layout.exportName), "GlowZZZ.qlm");
    FilterSettings written;
    std::memcpy(&written, &module[layout.parm], sizeof written);
    EXPECT_EQ(written.standalone, 1);
    settings.standalone = 1;
    EXPECT_EQ(std::memcmp(&written, &settings, sizeof settings), 0);
    EXPECT_EQ(module[layout.text], original[layout.text]);
    EXPECT_EQ(module[layout.text + 1], original[layout.text + 1]);
    EXPECT_EQ(CString(module, layout.text + 2), "Glow Title");
    for (size_t i = 0; i < module.size(); ++i) {
        if (Within(i, layout.exportName, 7) || Within(i, layout.parm, kSettingsRecordSize) ||
            Within(i, layout.text + 2, 11))
            continue;
        ASSERT_EQ(module[i], original[i]) << "byte " << i;
    }
}

TEST(ModulePatcher, ExportNameAndDisplayNameTable) {
    struct Case {
        const char* name;
        const char* title;
        int showDialog;
        const char* exportName;
        const char* displayName;
    } cases[] = {
        {"Glow", "Glow", 0, "GlowZZZ.qlm", "Glow"},
        {"Abcdefgh", "T", 0, "Abcdefg.qlm", "T"},
        {"Seven77", "T", 1, "Seven77.qlm", "T..."},
        {"", "", 1, "ZZZZZZZ.qlm", "..."},
        {"a", "", 0, "aZZZZZZ.qlm", ""},
    };
    for (const Case& c : cases) {
        Layout layout;
        Bytes module = BuildModule(StandardResources(), &layout);
        std::string error;
        FilterSettings settings = Settings(c.name, c.title, c.showDialog);
        ASSERT_TRUE(PatchModule(&module, settings, &error)) << c.name << ": " << error;
        EXPECT_EQ(CString(module, layout.exportName), c.exportName) << c.name;
        EXPECT_EQ(CString(module, layout.text + 2), c.displayName) << c.name;
        FilterSettings written;
        std::memcpy(&written, &module[layout.parm], sizeof written);
        EXPECT_STREQ(written.title, c.title) << "the record keeps the title without the suffix";
        ModuleContents contents;
        ASSERT_TRUE(ReadModuleContents(module, &contents, &error)) << error;
        EXPECT_EQ(contents.exportName, c.exportName);
        EXPECT_TRUE(contents.hasSettings);
        EXPECT_EQ(contents.displayName, c.displayName);
        EXPECT_STREQ(contents.settings.moduleName, c.name);
    }
}

TEST(ModulePatcher, ShortDisplayNameLeavesOldBytesAfterItsNul) {
    Layout layout;
    Bytes original = BuildModule(StandardResources(), &layout);
    Bytes module = original;
    std::string error;
    ASSERT_TRUE(PatchModule(&module, Settings("Ab", "Ab", 0), &error)) << error;
    EXPECT_EQ(module[layout.text + 4], 0);
    for (uint32_t i = 5; i < kTextSize; ++i) EXPECT_EQ(module[layout.text + i], original[layout.text + i]) << i;
}

TEST(ModulePatcher, LongDisplayNameIsShortenedToFit) {
    Layout layout;
    Bytes original = BuildModule(StandardResources(), &layout);
    Bytes module = original;
    std::string title(200, 'x');
    std::string error;
    ASSERT_TRUE(PatchModule(&module, Settings("Long", title.c_str(), 1), &error)) << error;
    EXPECT_EQ(CString(module, layout.text + 2), std::string(kTextSize - 3, 'x'));
    // The byte after the TEXT data belongs to the next resource.
    EXPECT_EQ(module[layout.text + kTextSize], original[layout.text + kTextSize]);
}

TEST(ModulePatcher, WithoutParmOrTextOnlyTheExportNameChanges) {
    const std::vector<std::vector<Resource>> lists = {
        {{"TEXT", 1000, kTextSize}},
        {{"PARM", 16000, kSettingsRecordSize}},
        {{"PARM", 16001, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}},
        {{"parm", 16000, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}},
    };
    for (const auto& list : lists) {
        Layout layout;
        Bytes original = BuildModule(list, &layout);
        Bytes module = original;
        std::string error;
        bool resources = true;
        ASSERT_TRUE(PatchModule(&module, Settings("Glow", "G", 1), &error, &resources)) << error;
        EXPECT_FALSE(resources);
        for (size_t i = 0; i < module.size(); ++i)
            if (!Within(i, layout.exportName, 7)) {
                ASSERT_EQ(module[i], original[i]) << i;
            }
        EXPECT_EQ(CString(module, layout.exportName), "GlowZZZ.qlm");
    }
}

TEST(ModulePatcher, MalformedModulesAreRefusedUnchanged) {
    Layout layout;
    const Bytes good = BuildModule(StandardResources(), &layout);
    struct Case {
        const char* what;
        void (*damage)(Bytes&, const Layout&);
    } cases[] = {
        {"empty", [](Bytes& m, const Layout&) { m.clear(); }},
        {"truncated in the headers", [](Bytes& m, const Layout&) { m.resize(0x100); }},
        {"truncated in the resources", [](Bytes& m, const Layout&) { m.resize(kResourceFile + 0x100); }},
        {"truncated in PARM", [](Bytes& m, const Layout& l) { m.resize(l.parm + 100); }},
        {"no MZ", [](Bytes& m, const Layout&) { m[1] = 'X'; }},
        {"NE header", [](Bytes& m, const Layout&) { PutText(m, kPe, "NE"); }},
        {"new header beyond the file", [](Bytes& m, const Layout&) { Put32(m, 60, 0xFFFFFFF0u); }},
        {"export name beyond the file", [](Bytes& m, const Layout&) { Put32(m, kExportFile + 12, 0x7FFFFFF0u); }},
        {"export name too short", [](Bytes& m, const Layout& l) { PutText(m, l.exportName, std::string("F.q\0", 4)); }},
        {"resource data beyond the file", [](Bytes& m, const Layout& l) { Put32(m, l.parmEntry, 0x7FFFFF00u); }},
        {"resource size beyond the file", [](Bytes& m, const Layout& l) { Put32(m, l.parmEntry + 4, 0x7FFFFF00u); }},
        {"PARM one byte small", [](Bytes& m, const Layout& l) { Put32(m, l.parmEntry + 4, kSettingsRecordSize - 1); }},
        {"resource directory beyond the file", [](Bytes& m, const Layout&) { Put32(m, kOpt + 112, 0x90000000u); }},
    };
    for (const Case& c : cases) {
        Bytes module = good;
        c.damage(module, layout);
        Bytes before = module;
        std::string error;
        EXPECT_FALSE(PatchModule(&module, Settings("Glow", "G", 0), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(module, before) << c.what;
    }
}

TEST(ModulePatcher, MoreNamedResourcesThanTheListHoldsAreRefused) {
    std::vector<Resource> list = StandardResources();
    for (int i = 0; list.size() < static_cast<size_t>(kModuleResourceCapacity); ++i)
        list.push_back({"X" + std::to_string(i), 1, 4});
    Layout layout;
    Bytes module = BuildModule(list, &layout);
    std::string error;
    EXPECT_TRUE(PatchModule(&module, Settings("Glow", "G", 0), &error)) << "8 fit: " << error;
    list.push_back({"EXTRA", 1, 4});
    module = BuildModule(list, &layout);
    Bytes before = module;
    EXPECT_FALSE(PatchModule(&module, Settings("Glow", "G", 0), &error));
    EXPECT_EQ(module, before);
}

}  // namespace
