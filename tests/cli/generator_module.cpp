#include "tests/cli/generator_module.h"

#include <algorithm>

#include "tests/generator/synthetic_module.h"

// The synthetic module of the patcher's tests with just PARM and TEXT, its
// record empty but for its size.
std::vector<uint8_t> GeneratorModule() {
    Layout layout;
    Bytes module = BuildModule({{"PARM", 16000, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}}, &layout);
    // The offsets the tests damage must be where the builder put things;
    // an empty module fails every test that uses it.
    if (layout.parmEntry != kModuleParmDataEntry || layout.exportName != kModuleExportDirectory + 48) return {};
    std::fill(module.begin() + layout.parm, module.begin() + layout.parm + kSettingsRecordSize, 0);
    Put32(module, layout.parm, kSettingsRecordSize);
    return module;
}

void Store32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) { Put32(bytes, at, value); }
