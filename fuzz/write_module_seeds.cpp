// Writes the module patcher's seed corpus: small synthetic modules, with
// and without the resources the patch writes.
//   write_module_seeds DIRECTORY
#include <cstdio>
#include <string>
#include <vector>

#include "tests/generator/synthetic_module.h"

namespace {

// True only when the file opened, every byte was written and the close succeeded, so a short write
// or a failing close both count as failure.
bool WriteSeed(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_module_seeds DIRECTORY\n");
        return 2;
    }
    // Three seeds: the standard resource set, one with only TEXT so only the export name is
    // patched, and one with a second, 16-byte PARM 16000 after a full one.
    const struct {
        const char* name;
        std::vector<Resource> resources;
    } seeds[] = {
        {"standard.qlm", StandardResources()},
        {"text-only.qlm", {{"TEXT", 1000, kTextSize}}},
        {"two-parm.qlm", {{"PARM", 16000, kSettingsRecordSize}, {"TEXT", 1000, kTextSize}, {"PARM", 16000, 16}}},
    };
    for (const auto& seed : seeds) {
        Layout layout;
        std::string path = std::string(argv[1]) + "/" + seed.name;
        // Stops at the first failed write with status 1, keeping seeds already written; a usage
        // error returns 2.
        if (!WriteSeed(path, BuildModule(seed.resources, &layout))) {
            std::fprintf(stderr, "write_module_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
