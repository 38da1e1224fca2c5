// Turning a copy of the generator module into a standalone filter module:
// three places of the file are patched in memory (the export directory's
// module name, the settings record resource PARM 16000 and the display name
// resource TEXT 1000); every other byte, and the file size, stay as they
// were. Portable: it works on the bytes of the file, never on a loaded
// module, so the Linux tool and the tests use it as the Windows module does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "entry/settings_record.h"

constexpr int kModuleResourceCapacity = 8;   // the module's own named types yield 5
constexpr int kExportNamePatchBytes = 7;     // the name part of "FormixL.qlm"-like names
constexpr int32_t kDisplayNameResourceId = 1000;

// No module file is larger than this: the generator module has a few
// megabytes, debug information included, and a standalone filter has its
// size. The readers of module files refuse a larger file before reading
// it, rather than take whatever they were pointed at into memory whole.
constexpr uint32_t kLargestModuleBytes = 64u << 20;

// Patches *module in place. False with a message, and *module unchanged,
// when the bytes are not a PE image, when any place to patch lies outside
// the file, when the export name is shorter than the 7 bytes it replaces,
// when the resource directory is malformed or holds more named resources
// than the list's capacity, or when PARM is smaller than a settings record
// or TEXT has no room for even an empty name. A module without PARM or TEXT
// is no failure: only its export name is patched (so *patchedResources
// tells the caller whether the record went in; it may be null).
bool PatchModule(std::vector<uint8_t>* module, const FilterSettings& settings, std::string* error,
                 bool* patchedResources = nullptr);

// The display name the TEXT resource gets: the title, and "..." when the
// filter shows its slider dialog (the host's sign that a dialog follows).
std::string DisplayName(const FilterSettings& settings);

// What a module file carries, read without changing it.
struct ModuleContents {
    std::string exportName;
    bool hasSettings;            // PARM 16000 found and large enough
    FilterSettings settings;
    bool hasDisplayName;         // TEXT 1000 found with room after its first 2 bytes
    std::string displayName;     // from TEXT offset 2 up to the NUL or the data's end
};

bool ReadModuleContents(const std::vector<uint8_t>& module, ModuleContents* contents, std::string* error);
