#include "generator/module_patcher.h"

#include <cstring>

#include "generator/pe_image.h"

namespace {

constexpr int32_t kParmResourceId = 16000;
const char kFill[] = "ZZZZZZZZ";
const char kDialogSuffix[] = "...";

// Length of a fixed-size field up to its NUL or its end (strnlen is not in
// standard C++).
size_t FieldLength(const char* field, size_t size) {
    const void* nul = std::memchr(field, 0, size);
    return nul ? static_cast<size_t>(static_cast<const char*>(nul) - field) : size;
}

bool Fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The places one patch touches, all checked against the file before any byte
// is written, so a refused module stays exactly as it was.
struct PatchPlaces {
    uint32_t exportName;
    bool hasParm, hasText;
    ResourceEntry parm, text;
};

bool Overlaps(uint32_t a, uint32_t aSize, uint32_t b, uint32_t bSize) {
    return static_cast<uint64_t>(a) < static_cast<uint64_t>(b) + bSize &&
           static_cast<uint64_t>(b) < static_cast<uint64_t>(a) + aSize;
}

bool InFile(uint32_t offset, uint32_t size, size_t fileSize) {
    return static_cast<uint64_t>(offset) + size <= fileSize;
}

bool FindPlaces(const std::vector<uint8_t>& module, PatchPlaces* places, std::string* exportName,
                std::string* error) {
    const uint8_t* data = module.data();
    size_t size = module.size();
    if (ImageSignature(data, size) != kPeSignature) return Fail(error, "not a PE module file");
    // PeImage holds a 96-entry section table: too large to want on every
    // caller's stack twice, harmless as a local here.
    static thread_local PeImage image;
    if (!ReadPeImage(data, size, &image)) return Fail(error, "malformed PE headers");
    static thread_local PeExports exports;
    if (!ReadPeExports(data, size, image, &exports)) return Fail(error, "no readable export directory");
    // Replacing 7 bytes of a shorter name would overwrite its NUL and
    // whatever follows it.
    if (std::strlen(exports.dllName) < static_cast<size_t>(kExportNamePatchBytes) ||
        !InFile(exports.dllNameFileOffset, kExportNamePatchBytes, size))
        return Fail(error, "the export directory's module name is shorter than 7 characters");
    *exportName = exports.dllName;
    places->exportName = exports.dllNameFileOffset;

    ResourceEntry list[kModuleResourceCapacity];
    int count = 0;
    if (!ListNamedResources(data, size, image, list, kModuleResourceCapacity, &count))
        return Fail(error, "malformed resource directory, or more than 8 named resources");
    places->hasParm = places->hasText = false;
    for (int i = 0; i < count; ++i) {
        // Exact type names, a later match replacing an earlier one.
        if (std::strcmp(list[i].typeName, "PARM") == 0 && list[i].id == kParmResourceId) {
            places->parm = list[i];
            places->hasParm = true;
        } else if (std::strcmp(list[i].typeName, "TEXT") == 0 && list[i].id == kDisplayNameResourceId) {
            places->text = list[i];
            places->hasText = true;
        }
    }
    for (const ResourceEntry* entry : {&places->parm, &places->text}) {
        bool found = entry == &places->parm ? places->hasParm : places->hasText;
        if (found && !InFile(entry->fileOffset, entry->size, size))
            return Fail(error, std::string(entry->typeName) + " data lies outside the file");
    }
    return true;
}

// Whether the patched module reads back with what the patch wrote.
bool ReadsAsPatched(const std::vector<uint8_t>& patched, const std::string& exportPart, bool withResources,
                    const FilterSettings& record, const std::string& displayName) {
    ModuleContents contents;
    std::string ignored;
    if (!ReadModuleContents(patched, &contents, &ignored)) return false;
    if (contents.exportName.compare(0, kExportNamePatchBytes, exportPart, 0, kExportNamePatchBytes) != 0) return false;
    if (!withResources) return true;
    return contents.hasSettings && std::memcmp(&contents.settings, &record, sizeof record) == 0 &&
           contents.hasDisplayName && contents.displayName == displayName;
}

}  // namespace

std::string DisplayName(const FilterSettings& settings) {
    std::string name(settings.title, FieldLength(settings.title, kTextBytes));
    if (settings.showDialog) name += kDialogSuffix;
    return name;
}

bool PatchModule(std::vector<uint8_t>* module, const FilterSettings& settings, std::string* error,
                 bool* patchedResources) {
    PatchPlaces places;
    std::string oldExportName;
    if (!FindPlaces(*module, &places, &oldExportName, error)) return false;
    bool writeResources = places.hasParm && places.hasText;
    if (writeResources) {
        // A smaller PARM would take the record's tail into the next resource.
        if (places.parm.size < static_cast<uint32_t>(kSettingsRecordSize))
            return Fail(error, "the PARM resource is smaller than a settings record (" +
                                   std::to_string(places.parm.size) + " bytes)");
        if (places.text.size < 3) return Fail(error, "the TEXT resource has no room for a display name");
        if (Overlaps(places.parm.fileOffset, kSettingsRecordSize, places.text.fileOffset, places.text.size) ||
            Overlaps(places.parm.fileOffset, kSettingsRecordSize, places.exportName, kExportNamePatchBytes) ||
            Overlaps(places.text.fileOffset, places.text.size, places.exportName, kExportNamePatchBytes))
            return Fail(error, "the places to patch overlap");
    }

    // The patch goes into a copy first: a damaged module may place a
    // resource's data over its own directories or headers, and then the
    // patched file would no longer read as what was written.
    std::vector<uint8_t> patched = *module;
    std::string exportPart(settings.moduleName, FieldLength(settings.moduleName, kTextBytes));
    exportPart += kFill;
    std::memcpy(patched.data() + places.exportName, exportPart.data(), kExportNamePatchBytes);

    FilterSettings record;
    std::memcpy(&record, &settings, sizeof record);
    record.standalone = 1;
    std::string name = DisplayName(settings);
    if (writeResources) {
        std::memcpy(patched.data() + places.parm.fileOffset, &record, sizeof record);
        // Shortened to fit after the first 2 bytes, with room for its NUL;
        // the bytes after the NUL stay as they were.
        size_t room = places.text.size - 3;
        if (name.size() > room) name.resize(room);
        uint8_t* text = patched.data() + places.text.fileOffset + 2;
        std::memcpy(text, name.data(), name.size());
        text[name.size()] = 0;
    }
    if (!ReadsAsPatched(patched, exportPart, writeResources, record, name))
        return Fail(error, "the places to patch overlap the module's own headers or directories");
    module->swap(patched);
    if (patchedResources) *patchedResources = writeResources;
    return true;
}

bool ReadModuleContents(const std::vector<uint8_t>& module, ModuleContents* contents, std::string* error) {
    PatchPlaces places;
    if (!FindPlaces(module, &places, &contents->exportName, error)) return false;
    contents->hasSettings = places.hasParm && places.parm.size >= static_cast<uint32_t>(kSettingsRecordSize);
    std::memset(&contents->settings, 0, sizeof contents->settings);
    if (contents->hasSettings)
        std::memcpy(&contents->settings, module.data() + places.parm.fileOffset, sizeof contents->settings);
    contents->hasDisplayName = places.hasText && places.text.size > 2;
    contents->displayName.clear();
    if (contents->hasDisplayName) {
        const char* text = reinterpret_cast<const char*>(module.data() + places.text.fileOffset + 2);
        contents->displayName.assign(text, FieldLength(text, places.text.size - 2));
    }
    return true;
}
