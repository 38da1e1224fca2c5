/*
 * Builds a small PE32 image in memory for tests. The little-endian writers use vector::at, so they
 * fill a fixed-size buffer and never grow it. BuildModule lays down the headers, an export
 * directory and a resource tree with one id and one language per type. It then records in Layout
 * where the PARM and TEXT data landed. StandardResources supplies the usual four types to feed it.
 */
#include "tests/generator/synthetic_module.h"

// Stores the low 16 bits of v, low byte first. Writing past the end throws std::out_of_range.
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

namespace {
const char kExportName[] = "FormixL.qlm";
}  // namespace

Bytes BuildModule(const std::vector<Resource>& resources, Layout* layout) {
    Bytes m(kResourceFile + kResourceRaw, 0);
    // The pattern fills only the resource section, so the headers and export area stay zero except
    // where written. For example, byte 0x400 gets 0x400*7+3 = 0x1C03, which truncates to 0x03.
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
    // Each area follows the previous one. With n = 4, the type directories start at 48, language
    // directories at 144, data entries at 240, name slots at 304 and data at 384, all relative to
    // the section start.
    uint32_t typeDirs = 16 + 8 * n, langDirs = typeDirs + 24 * n, entries = langDirs + 24 * n,
             names = entries + 16 * n, data = names + 20 * n;
    Bytes& r = m;
    auto at = [](uint32_t off) { return kResourceFile + off; };
    // The pattern also covered the root header, so it is cleared before the named-entry count is
    // set.
    for (uint32_t i = 0; i < 16; ++i) r[at(i)] = 0;
    Put16(r, at(12), n);
    Put16(r, at(14), 0);
    layout->parm = layout->text = layout->parmEntry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const Resource& res = resources[i];
        uint32_t name = names + 20 * i, type = typeDirs + 24 * i, lang = langDirs + 24 * i, entry = entries + 16 * i;
        // The high bit marks a name-string offset and a subdirectory offset. The language entry's
        // pointer at lang+20 leaves it clear, so it reaches a data entry.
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
        // Each name slot is 20 bytes: a 16-bit length followed by one 16-bit unit per character.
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
        // Blocks are padded to 4 bytes, so a size of 5 advances by 8, while 16 and 40 advance by
        // themselves.
        data += (res.size + 3) & ~3u;
    }
    // data now marks the end of the last block. If that passes the raw section size, the image is
    // dropped.
    if (data > kResourceRaw) return Bytes();
    return m;
}

std::vector<Resource> StandardResources() {
    return {{"FLTD", 1, 16}, {"PARM", 16000, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}, {"TYPE", 1, 8}};
}
