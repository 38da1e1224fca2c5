// The host's window classes, registered when quelinfo.dll is loaded.
#include "host/win32/window_classes.h"

#include "host/quelinfo_windows.h"

// The image base of this library is its instance handle. QuHostInstance()
// is only set by DllMain, which runs after the library's static
// initialisers below, so registration takes the instance from here.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

HINSTANCE LibraryInstance() { return reinterpret_cast<HINSTANCE>(&__ImageBase); }

// Registering while the library attaches (RegisterClass is safe there):
// modules create Slider and gedit windows without calling anything first.
const bool gClassesRegistered = QuRegisterClasses() != FALSE;

}  // namespace

extern "C" BOOL QuRegisterClasses(void) {
    bool slider = RegisterSliderClass(LibraryInstance());
    bool gedit = RegisterGeditClass(LibraryInstance());
    return slider && gedit;
}
