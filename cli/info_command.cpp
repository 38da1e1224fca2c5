#include "cli/info_command.h"

#include <cstdint>
#include <string>
#include <vector>

#include "media/output_file.h"
#include "cli/settings_listing.h"
#include "generator/module_patcher.h"

int RunModuleInfoCommand(const char* path, std::FILE* out, std::FILE* err) {
    std::vector<uint8_t> module;
    std::string error;
    if (!ReadFileBytes(path, kLargestModuleBytes, "module", &module, &error)) {
        std::fprintf(err, "formix info: %s\n", error.c_str());
        return 1;
    }
    ModuleContents contents;
    if (!ReadModuleContents(module, &contents, &error)) {
        std::fprintf(err, "formix info: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::fprintf(out, "export name:      %s\n",
                 QuotedField(contents.exportName.c_str(), contents.exportName.size() + 1).c_str());
    if (contents.hasDisplayName)
        std::fprintf(out, "display name:     %s\n",
                     QuotedField(contents.displayName.c_str(), contents.displayName.size() + 1).c_str());
    else
        std::fprintf(out, "display name:     (no TEXT 1000 resource)\n");
    if (!contents.hasSettings) {
        std::fprintf(err, "formix info: %s carries no settings record (PARM 16000)\n", path);
        return 1;
    }
    PrintSettingsRecord(out, contents.settings);
    return 0;
}
