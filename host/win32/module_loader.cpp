/*
 * Loads a filter module by path, looks up its entry points by exported name and copies its
 * embedded settings record. LoadFilterModule fills the LoadedModule that UnloadFilterModule frees
 * and zeroes, and ReadModuleSettings reads from its handle.
 */
#include "host/win32/module_loader.h"

#include <cstring>

namespace {

template <typename Procedure>
Procedure Export(HMODULE module, const char* name) {
    return reinterpret_cast<Procedure>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool LoadFilterModule(const char* path, LoadedModule* loaded, std::string* error) {
    // Zeroing first leaves every field null on a failed load, so unloading it frees nothing.
    std::memset(loaded, 0, sizeof *loaded);
    loaded->module = LoadLibraryA(path);
    if (!loaded->module) {
        *error = "cannot load " + std::string(path) + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    loaded->xFilter = Export<XFilterProc>(loaded->module, "xFilter");
    // The dialog procedures may stay null; only a missing xFilter fails the load.
    loaded->settingsDialogProc = Export<DLGPROC>(loaded->module, "QuorvelDlgProc");
    loaded->makeDialogProc = Export<DLGPROC>(loaded->module, "MakeDlgProc");
    if (!loaded->xFilter) {
        *error = std::string(path) + " exports no xFilter";
        UnloadFilterModule(loaded);
        return false;
    }
    return true;
}

void UnloadFilterModule(LoadedModule* loaded) {
    if (loaded->module) FreeLibrary(loaded->module);
    std::memset(loaded, 0, sizeof *loaded);
}

bool ReadModuleSettings(const LoadedModule& loaded, FilterSettings* settings) {
    HRSRC info = FindResourceA(loaded.module, MAKEINTRESOURCEA(16000), "PARM");
    // A resource of any other size than the record is refused, leaving settings untouched.
    if (!info || SizeofResource(loaded.module, info) != sizeof *settings) return false;
    HGLOBAL data = LoadResource(loaded.module, info);
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return false;
    std::memcpy(settings, bytes, sizeof *settings);
    return true;
}
