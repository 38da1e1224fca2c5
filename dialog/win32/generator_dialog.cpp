// The generator dialog's procedure, exported for the host. Until that
// dialog exists it handles no message: the system's default dialog
// handling applies.
#include <windows.h>

extern "C" INT_PTR CALLBACK MakeDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
