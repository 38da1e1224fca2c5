// The host's edit control class "gedit": a superclass of the system EDIT
// class, so it is an edit control in every respect (EM_* messages, EN_*
// notifications, WM_SETTEXT and WM_GETTEXT, multi-line styles). Having our
// own procedure in front leaves room for the host's own touches later.
#include "host/win32/window_classes.h"

#include "host/quelinfo_windows.h"

namespace {

WNDPROC gEditProcedure = nullptr;

LRESULT CALLBACK GeditProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcA(gEditProcedure, window, message, wParam, lParam);
}

}  // namespace

bool RegisterGeditClass(HINSTANCE instance) {
    WNDCLASSEXA known = {};
    known.cbSize = sizeof known;
    if (GetClassInfoExA(instance, QU_EDIT_CLASS, &known)) return true;

    WNDCLASSEXA edit = {};
    edit.cbSize = sizeof edit;
    if (!GetClassInfoExA(nullptr, "EDIT", &edit)) return false;
    gEditProcedure = edit.lpfnWndProc;
    // The system class's extra bytes, cursor and styles stay: the edit
    // procedure relies on them. Global, because dialog templates create
    // their controls under the module's instance, not ours.
    edit.lpfnWndProc = GeditProcedure;
    edit.hInstance = instance;
    edit.lpszClassName = QU_EDIT_CLASS;
    edit.style |= CS_GLOBALCLASS;
    return RegisterClassExA(&edit) != 0;
}
