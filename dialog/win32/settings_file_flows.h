// The load and save buttons of the settings dialog, and two services the
// generator uses too.
#pragma once

#include <windows.h>

// The save button: asks for a file name and writes the settings' sliders
// and formulas there; messages 1025 and 1026 on failure.
void SaveSettingsFile(HWND dialog);
// The load button: asks for a file name and reads it into the settings and
// the controls; message 1025 or 1027 on failure, the controls' values kept.
void LoadSettingsFile(HWND dialog);

// String `id` of the module as a file-dialog filter list: its last
// character separates the entries. Null when the string is missing.
char* LoadFilterString(char* buffer, int id, int size);
// The running module's directory, with name and extension when given.
char* ModuleDirectoryPath(char* buffer, int size, const char* name, const char* extension);

// Asks the user for a file name: the save-file dialog when `save`, else the
// open-file dialog, owned by `owner`; the name goes into path (size bytes,
// initially empty). False when the user cancelled. The common file dialogs
// run their own modal loop that a test cannot easily drive, so the flows
// ask through this replaceable hook; it starts as the real dialogs.
extern bool (*gAskForFileName)(HWND owner, bool save, char* path, int size);
