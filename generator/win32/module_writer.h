// The make button's last step: the running module's file, copied under the
// module name chosen in the generator dialog into the module directory and
// patched into a standalone filter that carries the working settings.
#pragma once

#include <windows.h>

#include <string>

// Writes the module for the settings dialog `dialog` and reports the
// outcome in a message box: 1034 with the new file's path on success;
// 1025 when the file cannot be made or the running module not read, 1026
// when it cannot be written or patched, 1035 when the module name is no
// file name (the generator dialog refuses such a name before). A failure
// leaves no new file, and an existing file of that name is never replaced.
void WriteFilterModule(HWND dialog);

// The temporary names the writer tries for a target path, in order: beside
// it, with the process id and the try number ("Glow.qlm.1234-0.tmp"). The
// process id keeps them apart from every other process's, a leftover of a
// killed one included; the tries pass over a leftover of an earlier process
// that had the same id.
constexpr int kTemporaryNameTries = 16;
std::string TemporaryModulePath(const std::string& target, DWORD processId, int attempt);
