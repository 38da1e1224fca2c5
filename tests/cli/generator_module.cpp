#include "tests/cli/generator_module.h"

#include <cstring>

#include "entry/settings_record.h"

namespace {

void Store16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void Store32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    Store16(bytes, at, value & 0xFFFF);
    Store16(bytes, at + 2, value >> 16);
}

std::vector<uint8_t> GeneratorModule() {
    const uint32_t pe = kModulePeHeader, opt = pe + 24, sections = opt + 0xE0, exportFile = kModuleExportDirectory,
                   resourceFile = kModuleResources, resourceRaw = 0x2400;
    std::vector<uint8_t> m(resourceFile + resourceRaw, 0);
    m[0] = 'M', m[1] = 'Z';
    Store32(m, 60, pe);
    m[pe] = 'P', m[pe + 1] = 'E';
    Store16(m, pe + 4, 0x14C);
    Store16(m, pe + 6, 2);
    Store16(m, pe + 20, 0xE0);
    Store16(m, opt, 0x10B);
    Store32(m, opt + 92, 16);
    Store32(m, opt + 96, 0x1000);
    Store32(m, opt + 100, 0x80);
    Store32(m, opt + 112, 0x2000);
    Store32(m, opt + 116, resourceRaw);
    const uint32_t rvas[2] = {0x1000, 0x2000}, files[2] = {exportFile, resourceFile}, raws[2] = {0x200, resourceRaw};
    for (int i = 0; i < 2; ++i) {
        Store32(m, sections + 40 * i + 8, raws[i]);
        Store32(m, sections + 40 * i + 12, rvas[i]);
        Store32(m, sections + 40 * i + 16, raws[i]);
        Store32(m, sections + 40 * i + 20, files[i]);
    }
    Store32(m, kModuleExportNameRva, 0x1000 + 48);
    Store32(m, exportFile + 16, 1);
    Store32(m, exportFile + 20, 1);
    Store32(m, exportFile + 28, 0x1000 + 40);
    Store32(m, exportFile + 40, 0x1100);
    std::memcpy(&m[exportFile + 48], "FormixL.qlm", 12);
    // root (2 named types) at 0, type directories at 32 and 56, language
    // directories at 80 and 104, data entries at 128 and 144, names at 160
    // and 172, TEXT data at 184 (40 bytes), PARM data at 224.
    auto r = [&](uint32_t off) { return resourceFile + off; };
    Store16(m, r(12), 2);
    const char* types[2] = {"PARM", "TEXT"};
    const uint32_t ids[2] = {16000, 1000}, data[2] = {224, 184}, sizes[2] = {kSettingsRecordSize, 40};
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t type = 32 + 24 * i, lang = 80 + 24 * i, entry = 128 + 16 * i, name = 160 + 12 * i;
        Store32(m, r(16 + 8 * i), 0x80000000u | name);
        Store32(m, r(20 + 8 * i), 0x80000000u | type);
        Store16(m, r(type + 14), 1);
        Store32(m, r(type + 16), ids[i]);
        Store32(m, r(type + 20), 0x80000000u | lang);
        Store16(m, r(lang + 14), 1);
        Store32(m, r(lang + 16), 0x409);
        Store32(m, r(lang + 20), entry);
        Store32(m, r(entry), 0x2000 + data[i]);
        Store32(m, r(entry + 4), sizes[i]);
        Store16(m, r(name), 4);
        for (uint32_t c = 0; c < 4; ++c) Store16(m, r(name + 2 + 2 * c), static_cast<uint8_t>(types[i][c]));
    }
    std::memcpy(&m[r(184)], "\x01\x00" "Formix\0", 9);
    Store32(m, r(224), kSettingsRecordSize);
    return m;
}
