// The window and drawing services of the host's support library, for the
// module's dialogs and the preview. Windows only.
#pragma once

#include <windows.h>

#include "entry/host_record.h"
#include "host/quelinfo.h"

extern "C" {

// Runs dialog template `templateId` of `instance` modally; the EndDialog result.
QU_API INT_PTR QuRunModalDialog(int templateId, HWND parent, DLGPROC procedure, LPARAM initParam,
                                HINSTANCE instance);
// Attaches a handle to a dialog window; QuGetDialogData returns it.
QU_API void QuSetDialogData(HWND dialog, QuHandle data);
QU_API QuHandle QuGetDialogData(HWND dialog);
// Called last in a dialog's initialisation: the host's finishing touches.
QU_API void QuSetUpDialog(HWND dialog);
// The host's main window; null while the host has none.
QU_API HWND QuMainWindow(void);
// The instance the host's window classes (Slider, gedit) belong to.
QU_API HINSTANCE QuHostInstance(void);
// Paints a slider's background the host's way.
QU_API void QuDefaultSliderPainter(HWND slider, HDC dc);
// A control's rectangle in its dialog's client coordinates.
QU_API BOOL QuGetControlRect(HWND dialog, int controlId, RECT* rect);
// Frames a rectangle with a brush.
QU_API void QuFrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// One of the host's interface colours.
QU_API COLORREF QuColor(int colourNumber);
// Lets the host catch up with its own work; the result has no meaning.
QU_API int QuIdle(void);
// Draws a BGRA pixel map into a rectangle, scaled to fit.
QU_API void qpixToScreen(QPixHandle handle, HDC dc, QPix* map, const RECT* rect);

// For a test host: the window QuMainWindow returns.
QU_API void HostSetMainWindow(HWND window);

}
