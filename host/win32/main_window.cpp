#include "host/win32/main_window.h"

#include "host/quelinfo_windows.h"

namespace {

const char kMainWindowClass[] = "QuhostMainWindow";

bool EnsureMainWindowClass(HINSTANCE instance) {
    WNDCLASSA known;
    if (GetClassInfoA(instance, kMainWindowClass, &known)) return true;
    WNDCLASSA mainClass = {};
    mainClass.lpfnWndProc = DefWindowProcA;
    mainClass.hInstance = instance;
    mainClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    mainClass.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    mainClass.lpszClassName = kMainWindowClass;
    return RegisterClassA(&mainClass) != 0;
}

}  // namespace

// Never shown: the test host has nothing to show in it, and a shown window
// would take the activation and the focus that scripts and tests expect in
// the dialog. Disabling and owning work the same for a hidden window. It
// covers the work area, so a dialog centred over its owner (QuSetUpDialog)
// sits where it would sit centred on the screen.
HWND OpenHostMainWindow() {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!EnsureMainWindowClass(instance)) return nullptr;
    RECT area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    HWND window = CreateWindowExA(0, kMainWindowClass, "quhost", WS_OVERLAPPEDWINDOW, area.left, area.top,
                                  area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
    if (window) HostSetMainWindow(window);
    return window;
}

void CloseHostMainWindow(HWND window) {
    if (QuMainWindow() == window) HostSetMainWindow(nullptr);
    if (window) DestroyWindow(window);
}
