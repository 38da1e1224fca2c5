// Loading a filter module the way the host does: by path, then its exports
// by name.
#pragma once

#include <windows.h>

#include <string>

#include "entry/settings_record.h"
#include "host/filter_host.h"

struct LoadedModule {
    HMODULE module;
    XFilterProc xFilter;
    DLGPROC settingsDialogProc;   // QuorvelDlgProc
    DLGPROC makeDialogProc;       // MakeDlgProc
};

// False with a reason when the file does not load or lacks xFilter.
bool LoadFilterModule(const char* path, LoadedModule* loaded, std::string* error);
void UnloadFilterModule(LoadedModule* loaded);
// The settings record the module carries as its PARM 16000 resource.
bool ReadModuleSettings(const LoadedModule& loaded, FilterSettings* settings);
