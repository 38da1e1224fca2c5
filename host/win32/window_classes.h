// Inside quelinfo.dll: registration of the host's window classes, one
// function per class, gathered by QuRegisterClasses (window_classes.cpp).
#pragma once

#include <windows.h>

// Each registers its class under `instance` as a global class, or finds it
// already registered there; false when neither.
bool RegisterSliderClass(HINSTANCE instance);
bool RegisterGeditClass(HINSTANCE instance);
