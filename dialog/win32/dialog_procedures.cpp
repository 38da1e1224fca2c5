// The dialog procedures the module exports for its settings and generator
// dialogs. Until those dialogs exist, neither handles any message: the
// system's default dialog handling applies.
#include <windows.h>

extern "C" INT_PTR CALLBACK QuorvelDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

extern "C" INT_PTR CALLBACK MakeDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
