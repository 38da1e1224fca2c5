// The thread's message queue: a key press first, then a left click.
#include <windows.h>

#include "runtime/user_input.h"

bool UserInputWaiting() {
    MSG message;
    return PeekMessageA(&message, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE) ||
           PeekMessageA(&message, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_NOREMOVE);
}
