// The test host's main window: while it is open, QuMainWindow returns it,
// so the module's dialogs and their message boxes have an owner and are
// modal to it, as in the host. quhost opens it; the dialog tests run on it.
#pragma once

#include <windows.h>

// Creates the window and makes it the host's main window; null when it
// cannot be created (the host then has none, as before).
HWND OpenHostMainWindow();
// The host has no main window any more; the window is destroyed.
void CloseHostMainWindow(HWND window);
