// The make button's last step: the running module's file, copied under the
// module name chosen in the generator dialog into the module directory and
// patched into a standalone filter that carries the working settings.
#pragma once

#include <windows.h>

// Writes the module for the settings dialog `dialog` and reports the
// outcome in a message box: 1034 with the new file's path on success;
// 1025 when the file cannot be made or the running module not read, 1026
// when it cannot be written or patched, 1035 when the module name is no
// file name (the generator dialog refuses such a name before). A failure
// leaves no new file, and an existing file of that name is never replaced.
void WriteFilterModule(HWND dialog);
