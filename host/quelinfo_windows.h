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

// The host's window classes. quelinfo.dll registers them under
// QuHostInstance() as global classes when it is loaded, so windows made
// under any instance (a module's dialog template, too) find them.
#define QU_SLIDER_CLASS "Slider"
#define QU_EDIT_CLASS "gedit"   // an edit control: a superclass of EDIT

// Messages of the Slider class.
enum QuSliderMessage : UINT {
    // lParam: minimum in the low, maximum in the high 16 bits, both
    // unsigned; the position is clamped into the new range.
    kQuSliderSetRange = 0x80D6,
    // Returns the position.
    kQuSliderGetPosition = 0x80D8,
    // wParam: the position, clamped into the range; the parent is not told.
    kQuSliderSetPosition = 0x80DA,
    // lParam: a QuSliderPainter, or null for QuDefaultSliderPainter.
    kQuSliderSetPainter = 0x80DE,
};

// Style bits of the Slider class, in the low bits of the window style.
enum QuSliderStyle : DWORD {
    kQuSliderTicks = 0x01,        // tick marks at every tenth of the range
    kQuSliderThumb = 0x02,        // a thumb; without it, a bar from the minimum
    kQuSliderNoGroove = 0x10,     // the background painter draws the track
    kQuSliderFocusFrame = 0x40,   // a focus frame while focused
};

// A slider the user moved (mouse or keys) sends its parent WM_COMMAND with
// its control id in the low word, this code in the high word and itself as
// lParam.
constexpr WORD kQuSliderMoved = 0;

// Draws a slider's background; called first whenever the slider paints.
typedef void (*QuSliderPainter)(HWND slider, HDC dc);

extern "C" {

// Registers Slider and gedit, unless they are already; the library does it
// when it is loaded. False when a class could not be registered.
QU_API BOOL QuRegisterClasses(void);

// For a test host driving a slider as a user would: the thumb's rectangle
// in the slider's client coordinates. False when the window is no slider.
QU_API BOOL HostSliderThumbRect(HWND slider, RECT* rect);

}
