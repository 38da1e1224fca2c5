// A small synthetic 32-bit module, built byte by byte: headers, an export
// section that names the module, and a resource section with one id and
// one language per named type. The module writer's tests and the patcher's
// fuzz seeds start from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry/settings_record.h"

using Bytes = std::vector<uint8_t>;

void Put16(Bytes& b, size_t at, uint32_t v);
void Put32(Bytes& b, size_t at, uint32_t v);
void PutText(Bytes& b, size_t at, const std::string& s);

struct Resource {
    std::string type;
    uint16_t id;
    uint32_t size;
};

// Where the builder put the things the patch touches.
struct Layout {
    uint32_t exportName;
    uint32_t parm, text;   // file offsets of the data, 0 when absent
    uint32_t parmEntry;    // file offset of PARM's data entry (RVA, size)
};

constexpr uint32_t kPe = 0x40, kOpt = kPe + 24, kSections = kOpt + 0xE0;
constexpr uint32_t kExportRva = 0x1000, kExportFile = 0x200;
constexpr uint32_t kResourceRva = 0x2000, kResourceFile = 0x400, kResourceRaw = 0x2C00;
constexpr uint32_t kTextSize = 40;

// Data bytes are a pattern, so unchanged bytes can be told from zeros.
// Empty when the resources do not fit the resource section.
Bytes BuildModule(const std::vector<Resource>& resources, Layout* layout);

// FLTD, PARM, TEXT and TYPE, as the real module has them.
std::vector<Resource> StandardResources();
