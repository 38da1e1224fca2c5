// The module's resources from its own file.
#include "entry/module_resources.h"
#include "entry/win32/module_instance.h"

HINSTANCE moduleInstance = nullptr;

namespace {

LPCSTR PlatformId(ResourceId id) { return id.name ? id.name : MAKEINTRESOURCEA(id.number); }

}  // namespace

bool FindModuleResource(ResourceId type, ResourceId name, ResourceBytes* found) {
    HRSRC info = FindResourceA(moduleInstance, PlatformId(name), PlatformId(type));
    if (!info) return false;
    DWORD size = SizeofResource(moduleInstance, info);
    HGLOBAL loaded = LoadResource(moduleInstance, info);
    if (!loaded) return false;
    const void* data = LockResource(loaded);
    if (!data) {
        FreeResource(loaded);
        return false;
    }
    // Resources stay mapped with the module; nothing to release later.
    *found = ResourceBytes{static_cast<const uint8_t*>(data), size};
    return true;
}
