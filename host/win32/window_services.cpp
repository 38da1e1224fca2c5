// The stand-in host library's window and drawing services.
#include "host/quelinfo_windows.h"

namespace {

// Null until DllMain sees the process attach; QuHostInstance returns it as it stands.
HINSTANCE gHostInstance = nullptr;
// Null until HostSetMainWindow is called; QuMainWindow returns whatever was last set.
HWND gMainWindow = nullptr;
// Property name under which QuSetDialogData and QuGetDialogData keep one handle per dialog window.
const char kDialogDataProperty[] = "QuelinfoDialogData";

}  // namespace

// Keeps the instance on process attach only; every reason returns TRUE, so loading never fails
// here.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) gHostInstance = instance;
    return TRUE;
}

extern "C" {

// The template is looked up by number in the resources of `instance`, which may differ from the
// host library's own.
INT_PTR QuRunModalDialog(int templateId, HWND parent, DLGPROC procedure, LPARAM initParam, HINSTANCE instance) {
    return DialogBoxParamA(instance, MAKEINTRESOURCEA(templateId), parent, procedure, initParam);
}

// A later call on the same dialog replaces the handle; nothing here frees the old one.
void QuSetDialogData(HWND dialog, QuHandle data) { SetPropA(dialog, kDialogDataProperty, data); }

QuHandle QuGetDialogData(HWND dialog) { return static_cast<QuHandle>(GetPropA(dialog, kDialogDataProperty)); }

// Centres the dialog over its owner, or over the screen without one.
void QuSetUpDialog(HWND dialog) {
    RECT box, area;
    GetWindowRect(dialog, &box);
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner) {
        GetWindowRect(owner, &area);
    } else {
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    }
    // Worked example: an area 1000 wide and a box 400 wide give x = left + (1000 - 400) / 2 = left
    // + 300.
    int x = area.left + ((area.right - area.left) - (box.right - box.left)) / 2;
    int y = area.top + ((area.bottom - area.top) - (box.bottom - box.top)) / 2;
    // A box wider or taller than its area gives a negative offset, which is clamped to 0 so the
    // title bar stays reachable.
    SetWindowPos(dialog, nullptr, x < 0 ? 0 : x, y < 0 ? 0 : y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND QuMainWindow(void) { return gMainWindow; }

HINSTANCE QuHostInstance(void) { return gHostInstance; }

void QuDefaultSliderPainter(HWND slider, HDC dc) {
    RECT client;
    GetClientRect(slider, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
}

BOOL QuGetControlRect(HWND dialog, int controlId, RECT* rect) {
    HWND control = GetDlgItem(dialog, controlId);
    if (!control || !GetWindowRect(control, rect)) return FALSE;
    // Both corners are mapped from screen coordinates into the dialog's client coordinates, which
    // is the rect's two POINTs.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(rect), 2);
    return TRUE;
}

void QuFrameRect(HDC dc, const RECT* rect, HBRUSH brush) { FrameRect(dc, rect, brush); }

// Colour numbers: 0 window background, 1 window text, 2 button face,
// 3 button shadow, 4 highlight; anything else the button face.
COLORREF QuColor(int colourNumber) {
    static const int kSystemColours[] = {COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE, COLOR_BTNSHADOW,
                                         COLOR_HIGHLIGHT};
    // Any number outside 0..4, negative included, falls back to the button face, not only numbers
    // past the end.
    bool known = colourNumber >= 0 && colourNumber < static_cast<int>(sizeof kSystemColours / sizeof(int));
    return GetSysColor(known ? kSystemColours[colourNumber] : COLOR_BTNFACE);
}

// Always reports 0.
int QuIdle(void) { return 0; }

void qpixToScreen(QPixHandle, HDC dc, QPix* map, const RECT* rect) {
    int width = map->bounds[kRight] - map->bounds[kLeft];
    int height = map->bounds[kBottom] - map->bounds[kTop];
    // Draws nothing for an empty map or rows that are not whole 4-byte pixels.
    if (width <= 0 || height <= 0 || map->rowBytes <= 0 || map->rowBytes % 4 != 0) return;
    // A top-down 32-bit DIB whose rows are rowBytes apart; the pixel map's
    // B, G, R, A bytes are what such a DIB holds.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    // Rows are rowBytes apart, so the DIB is made rowBytes/4 wide. For width 10 and rowBytes 48 it
    // is 12 wide, and the source rectangle below takes only its first 10 columns.
    info.bmiHeader.biWidth = map->rowBytes / 4;
    // A negative height makes the DIB top-down, matching the map's first row at the top.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // COLORONCOLOR drops or repeats rows and columns rather than blending them, so scaled pixels
    // keep their exact values.
    SetStretchBltMode(dc, COLORONCOLOR);
    // The width × height source is stretched to fill the whole destination rect.
    StretchDIBits(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, 0, 0, width, height,
                  map->data, &info, DIB_RGB_COLORS, SRCCOPY);
}

void HostSetMainWindow(HWND window) { gMainWindow = window; }

}
