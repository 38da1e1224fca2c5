// The module's instance handle, set when the module is attached to a
// process. Null in a test program, whose own file then holds the resources.
#pragma once

#include <windows.h>

extern HINSTANCE moduleInstance;
