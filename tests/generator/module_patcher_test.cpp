// The module writer's patch on a small synthetic module: which
// bytes change, how names are fitted, and damaged modules that must be
// refused without a byte changed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "generator/module_patcher.h"
#include "tests/generator/synthetic_module.h"

namespace {

// Zeroes the whole record before filling it, so the memcmp in ChangesOnlyTheThreePlaces also
// compares padding and unused array tails. The third formula and the fourth slider value are set
// so that a record written back at a shifted offset or partly zeroed would not match. strcpy needs
// a name and a title that fit their fixed arrays, so the 200-character title of
// LongDisplayNameIsShortenedToFit must fit the title array.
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

// Reads a NUL-terminated string starting at a module offset. at() checks only that first index, so
// the string must end inside the vector.
std::string CString(const Bytes& m, uint32_t at) { return std::string(reinterpret_cast<const char*>(&m.at(at))); }

// Half-open range [start, start + size); for example Within(7, 5, 2) is false and Within(6, 5, 2)
// is true.
bool Within(size_t i, uint32_t start, uint32_t size) { return i >= start && i < start + size; }

// Only three places may change: the seven name bytes before ".qlm" in the export name, the whole
// PARM record, and the display name from text + 2. Every other byte must stay exactly as built,
// including the two TEXT bytes before the display name.
TEST(ModulePatcher, ChangesOnlyTheThreePlaces) {
    Layout layout;
    Bytes original = BuildModule(StandardResources(), &layout);
    Bytes module = original;
    FilterSettings settings = Settings("Glow", "Glow Title", 0);
    std::string error;
    bool resources = false;
    // The last argument reports whether the settings resources were written. It is true here,
    // where PARM 16000 and TEXT 1000 both exist, and false in
    // WithoutParmOrTextOnlyTheExportNameChanges.
    ASSERT_TRUE(PatchModule(&module, settings, &error, &resources)) << error;
    EXPECT_TRUE(resources);
    ASSERT_EQ(module.size(), original.size());
    EXPECT_EQ(CString(module, layout.exportName), "GlowZZZ.qlm");
    FilterSettings written;
    std::memcpy(&written, &module[layout.parm], sizeof written);
    // The patcher sets standalone to 1 although Settings left it 0. After copying that one field
    // into the input, the written record must equal it byte for byte.
    EXPECT_EQ(written.standalone, 1);
    settings.standalone = 1;
    EXPECT_EQ(std::memcmp(&written, &settings, sizeof settings), 0);
    EXPECT_EQ(module[layout.text], original[layout.text]);
    EXPECT_EQ(module[layout.text + 1], original[layout.text + 1]);
    EXPECT_EQ(CString(module, layout.text + 2), "Glow Title");
    for (size_t i = 0; i < module.size(); ++i) {
        // The 11 bytes after text + 2 are "Glow Title" and its NUL. The 7 export bytes are
        // "GlowZZZ", where the module name is padded with 'Z'.
        if (Within(i, layout.exportName, 7) || Within(i, layout.parm, kSettingsRecordSize) ||
            Within(i, layout.text + 2, 11))
            continue;
        ASSERT_EQ(module[i], original[i]) << "byte " << i;
    }
}

// The export name is the module name cut or padded with 'Z' to seven characters, then ".qlm":
// "Abcdefgh" becomes "Abcdefg.qlm" and "" becomes "ZZZZZZZ.qlm". The display name is the title,
// with "..." appended when showDialog is 1, so "T" becomes "T...".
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
        // Reading the patched module back must give the same names. The settings keep the full
        // module name even when the export name was cut to seven characters.
        ASSERT_TRUE(ReadModuleContents(module, &contents, &error)) << error;
        EXPECT_EQ(contents.exportName, c.exportName);
        EXPECT_TRUE(contents.hasSettings);
        EXPECT_EQ(contents.displayName, c.displayName);
        EXPECT_STREQ(contents.settings.moduleName, c.name);
    }
}

// Only the display name and its terminating NUL are written. For "Ab", text + 2 and text + 3 hold
// the letters and text + 4 the NUL; bytes from text + 5 on keep their old contents.
TEST(ModulePatcher, ShortDisplayNameLeavesOldBytesAfterItsNul) {
    Layout layout;
    Bytes original = BuildModule(StandardResources(), &layout);
    Bytes module = original;
    std::string error;
    ASSERT_TRUE(PatchModule(&module, Settings("Ab", "Ab", 0), &error)) << error;
    EXPECT_EQ(module[layout.text + 4], 0);
    for (uint32_t i = 5; i < kTextSize; ++i) EXPECT_EQ(module[layout.text + i], original[layout.text + i]) << i;
}

// The two leading bytes, the name and its NUL must fit in kTextSize bytes, so at most kTextSize -
// 3 characters are kept. With 200 'x' and showDialog 1, the result is all 'x', and none of the
// "..." suffix remains.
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

// Each list lacks a usable PARM or TEXT. The id 16001 and the lower-case type "parm" do not count
// as PARM here, so in every case only the export name is written and the flag comes back false.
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
        // Starts true so the test sees the patcher clear it.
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

// Each case damages a fresh copy of a good module. PatchModule must fail, give a reason, and leave
// every byte as it was after the damage, so no partial patch is ever visible.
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
        // Inside the file, but writing the record there would destroy the
        // directory that leads to it.
        {"PARM data over the resource directory", [](Bytes& m, const Layout& l) { Put32(m, l.parmEntry, kResourceRva); }},
    };
    for (const Case& c : cases) {
        Bytes module = good;
        c.damage(module, layout);
        // Taken after the damage, so the comparison checks only what the patcher did.
        Bytes before = module;
        std::string error;
        EXPECT_FALSE(PatchModule(&module, Settings("Glow", "G", 0), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(module, before) << c.what;
    }
}

// Named "X" resources pad the standard list up to kModuleResourceCapacity entries, and that module
// is still patched. One entry more must be refused with the module unchanged.
TEST(ModulePatcher, MoreNamedResourcesThanTheListHoldsAreRefused) {
    std::vector<Resource> list = StandardResources();
    // The loop stops on the list size; i only numbers the added names.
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
