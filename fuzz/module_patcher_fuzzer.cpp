// Any bytes as a generator module. Patching must not crash or touch memory
// outside the file (the sanitizers watch); a refused module stays byte for
// byte as it was, so nothing is ever written for it; an accepted one keeps
// its size, carries the record marked standalone when it has both
// resources, and reads back with the new export name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "generator/module_patcher.h"

namespace {

FilterSettings FuzzSettings() {
    FilterSettings settings;
    std::memset(&settings, 0, sizeof settings);
    settings.size = kSettingsRecordSize;
    settings.showDialog = 1;
    std::strcpy(settings.moduleName, "Fuzzed");
    std::strcpy(settings.title, "Fuzzed filter");
    std::strcpy(settings.formula[0], "255-b");
    return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> original(data, data + size);
    static const FilterSettings settings = FuzzSettings();

    ModuleContents contents;
    std::string error;
    ReadModuleContents(original, &contents, &error);

    std::vector<uint8_t> module = original;
    bool resources = false;
    if (!PatchModule(&module, settings, &error, &resources)) {
        FUZZ_CHECK(module == original);
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(module.size() == original.size());
    FUZZ_CHECK(ReadModuleContents(module, &contents, &error));
    FUZZ_CHECK(contents.exportName.compare(0, 7, "FuzzedZ") == 0);
    if (resources) {
        FUZZ_CHECK(contents.hasSettings && contents.settings.standalone == 1);
        FilterSettings expected = settings;
        expected.standalone = 1;
        FUZZ_CHECK(std::memcmp(&contents.settings, &expected, sizeof expected) == 0);
    }
    return 0;
}
