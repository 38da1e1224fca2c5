// The host's slider control, window class "Slider": a horizontal slider
// over an unsigned 16-bit range whose background is drawn by a routine the
// owner installs.
//
// Style bits (the low bits of the window style; the module uses 2 for its
// frame slider and 0x53 for its value sliders, other combinations work too):
//   0x01 kQuSliderTicks       tick marks at every tenth of the range, at the
//                             bottom edge;
//   0x02 kQuSliderThumb       a raised thumb at the position; without it the
//                             position shows as a bar filled from the minimum;
//   0x10 kQuSliderNoGroove    the background painter draws the track, so the
//                             control draws no groove of its own;
//   0x40 kQuSliderFocusFrame  a dotted frame while it has the keyboard focus.
// Other bits are ignored.
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <new>

#include "host/quelinfo_windows.h"
#include "host/win32/window_classes.h"

namespace {

struct SliderState {
    int minimum = 0;
    int maximum = 100;
    int position = 0;
    QuSliderPainter painter = QuDefaultSliderPainter;
    bool dragging = false;
    // Where the drag began: the thumb moves with the mouse relative to this,
    // so grabbing it, or going back to where it was grabbed, does not jump.
    int dragStartX = 0;
    int dragStartPosition = 0;
};

constexpr int kThumbWidth = 9;
constexpr int kGrooveHalfHeight = 2;
constexpr int kTickLength = 3;
constexpr int kTickIntervals = 10;
// PageUp and PageDown move by a tenth of the range.
constexpr int kPageFraction = 10;

SliderState* StateOf(HWND slider) { return reinterpret_cast<SliderState*>(GetWindowLongPtrA(slider, 0)); }

bool HasStyle(HWND slider, DWORD bit) { return (GetWindowLongA(slider, GWL_STYLE) & bit) != 0; }

// The thumb's centre runs from `left` to `left + span`, so the thumb stays
// inside the client area at both ends.
struct Track {
    int left;
    int span;
    int thumbWidth;
};

Track TrackOf(HWND slider) {
    RECT client;
    GetClientRect(slider, &client);
    int width = client.right - client.left;
    int thumb = std::max(1, std::min(kThumbWidth, width));
    return {client.left + thumb / 2, std::max(0, width - thumb), thumb};
}

int CentreOf(const SliderState& state, const Track& track) {
    int64_t range = state.maximum - state.minimum;
    if (range <= 0 || track.span <= 0) return track.left;
    return track.left + static_cast<int>((int64_t(state.position - state.minimum) * track.span + range / 2) / range);
}

int PositionAt(const SliderState& state, const Track& track, int x) {
    int64_t range = state.maximum - state.minimum;
    if (range <= 0 || track.span <= 0) return state.minimum;
    int64_t offset = std::clamp(x - track.left, 0, track.span);
    return state.minimum + static_cast<int>((offset * range + track.span / 2) / track.span);
}

RECT ThumbRect(HWND slider, const SliderState& state) {
    RECT client;
    GetClientRect(slider, &client);
    Track track = TrackOf(slider);
    int left = CentreOf(state, track) - track.thumbWidth / 2;
    return {left, client.top, left + track.thumbWidth, client.bottom};
}

void Repaint(HWND slider) { RedrawWindow(slider, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW); }

// Puts the position into the range; the user's moves tell the parent, the
// owner's own settings do not.
void MoveTo(HWND slider, SliderState* state, int64_t position, bool notifyParent) {
    int clamped = static_cast<int>(std::clamp<int64_t>(position, state->minimum, state->maximum));
    if (clamped == state->position) return;
    state->position = clamped;
    Repaint(slider);
    HWND parent = GetParent(slider);
    if (notifyParent && parent) {
        WORD id = static_cast<WORD>(GetDlgCtrlID(slider));
        SendMessageA(parent, WM_COMMAND, MAKEWPARAM(id, kQuSliderMoved), reinterpret_cast<LPARAM>(slider));
    }
}

void SetRange(HWND slider, SliderState* state, LPARAM lParam) {
    int low = LOWORD(static_cast<DWORD>(lParam));
    int high = HIWORD(static_cast<DWORD>(lParam));
    state->minimum = std::min(low, high);
    state->maximum = std::max(low, high);
    state->position = std::clamp(state->position, state->minimum, state->maximum);
    Repaint(slider);
}

void FillBox(HDC dc, int left, int top, int right, int bottom, int colour) {
    RECT box = {left, top, right, bottom};
    FillRect(dc, &box, GetSysColorBrush(colour));
}

void Draw(HWND slider, HDC dc, const SliderState& state) {
    // The painter may leave its own objects selected; what we draw after it
    // must not depend on that.
    int saved = SaveDC(dc);
    state.painter(slider, dc);
    RestoreDC(dc, saved);

    RECT client;
    GetClientRect(slider, &client);
    Track track = TrackOf(slider);
    int middle = (client.top + client.bottom) / 2;
    bool enabled = IsWindowEnabled(slider) != FALSE;

    if (!HasStyle(slider, kQuSliderNoGroove)) {
        RECT groove = {track.left - kGrooveHalfHeight, middle - kGrooveHalfHeight,
                       track.left + track.span + kGrooveHalfHeight + 1, middle + kGrooveHalfHeight};
        DrawEdge(dc, &groove, EDGE_SUNKEN, BF_RECT);
    }
    if (HasStyle(slider, kQuSliderTicks)) {
        for (int i = 0; i <= kTickIntervals; ++i) {
            int x = track.left + track.span * i / kTickIntervals;
            FillBox(dc, x, client.bottom - kTickLength, x + 1, client.bottom, COLOR_BTNTEXT);
        }
    }
    if (HasStyle(slider, kQuSliderThumb)) {
        RECT thumb = ThumbRect(slider, state);
        FillRect(dc, &thumb, GetSysColorBrush(enabled ? COLOR_BTNFACE : COLOR_BTNSHADOW));
        DrawEdge(dc, &thumb, EDGE_RAISED, BF_RECT);
    } else {
        int height = std::max(1, static_cast<int>(client.bottom - client.top) / 3);
        FillBox(dc, track.left, middle - height / 2, CentreOf(state, track) + 1, middle - height / 2 + height,
                enabled ? COLOR_HIGHLIGHT : COLOR_BTNSHADOW);
    }
    if (HasStyle(slider, kQuSliderFocusFrame) && GetFocus() == slider) DrawFocusRect(dc, &client);
}

// The parent may do anything on a notification, even destroy the slider,
// so MoveTo comes last wherever it can notify.

// A press on the thumb grabs it where it is; a press elsewhere on the track
// first moves the thumb's centre there.
void StartDrag(HWND slider, SliderState* state, int x) {
    if (GetFocus() != slider) SetFocus(slider);
    SetCapture(slider);
    RECT thumb = ThumbRect(slider, *state);
    bool onThumb = HasStyle(slider, kQuSliderThumb) && x >= thumb.left && x < thumb.right;
    int target = onThumb ? state->position : PositionAt(*state, TrackOf(slider), x);
    state->dragging = true;
    state->dragStartX = x;
    state->dragStartPosition = target;
    MoveTo(slider, state, target, true);
}

int64_t DragTarget(HWND slider, const SliderState& state, int x) {
    Track track = TrackOf(slider);
    int64_t range = state.maximum - state.minimum;
    if (range <= 0 || track.span <= 0) return state.dragStartPosition;
    // Rounded to the nearest position, alike in both directions.
    int64_t scaled = int64_t(x - state.dragStartX) * range;
    return state.dragStartPosition + (scaled + (scaled < 0 ? -track.span : track.span) / 2) / track.span;
}

void Drag(HWND slider, SliderState* state, int x) {
    if (state->dragging) MoveTo(slider, state, DragTarget(slider, *state, x), true);
}

void EndDrag(HWND slider, SliderState* state, int x) {
    if (!state->dragging) return;
    int64_t target = DragTarget(slider, *state, x);
    state->dragging = false;
    if (GetCapture() == slider) ReleaseCapture();
    MoveTo(slider, state, target, true);
}

// Right and Up mean more, Left and Down less.
bool Key(HWND slider, SliderState* state, WPARAM key) {
    int64_t page = std::max(1, (state->maximum - state->minimum) / kPageFraction);
    int64_t now = state->position;
    switch (key) {
        case VK_RIGHT: case VK_UP: MoveTo(slider, state, now + 1, true); return true;
        case VK_LEFT: case VK_DOWN: MoveTo(slider, state, now - 1, true); return true;
        case VK_PRIOR: MoveTo(slider, state, now + page, true); return true;
        case VK_NEXT: MoveTo(slider, state, now - page, true); return true;
        case VK_HOME: MoveTo(slider, state, state->minimum, true); return true;
        case VK_END: MoveTo(slider, state, state->maximum, true); return true;
        default: return false;
    }
}

LRESULT CALLBACK SliderProcedure(HWND slider, UINT message, WPARAM wParam, LPARAM lParam) {
    SliderState* state = StateOf(slider);
    if (message == WM_NCCREATE) {
        state = new (std::nothrow) SliderState;
        if (!state) return FALSE;
        SetWindowLongPtrA(slider, 0, reinterpret_cast<LONG_PTR>(state));
    }
    if (!state) return DefWindowProcA(slider, message, wParam, lParam);

    switch (message) {
        case kQuSliderSetRange: SetRange(slider, state, lParam); return 0;
        case kQuSliderGetPosition: return state->position;
        // The position is a signed number, so a negative one clamps to the
        // minimum. The owner always passes 0x10000 in lParam; it carries
        // nothing here.
        case kQuSliderSetPosition: MoveTo(slider, state, static_cast<int32_t>(wParam), false); return 0;
        case kQuSliderSetPainter:
            state->painter = lParam ? reinterpret_cast<QuSliderPainter>(lParam) : QuDefaultSliderPainter;
            Repaint(slider);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(slider, &paint);
            if (dc) Draw(slider, dc, *state);
            EndPaint(slider, &paint);
            return 0;
        }
        case WM_PRINTCLIENT: Draw(slider, reinterpret_cast<HDC>(wParam), *state); return 0;
        // The background painter covers the whole client area.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: StartDrag(slider, state, GET_X_LPARAM(lParam)); return 0;
        case WM_MOUSEMOVE: Drag(slider, state, GET_X_LPARAM(lParam)); return 0;
        case WM_LBUTTONUP: EndDrag(slider, state, GET_X_LPARAM(lParam)); return 0;
        case WM_CAPTURECHANGED: state->dragging = false; return 0;
        case WM_KEYDOWN:
            if (Key(slider, state, wParam)) return 0;
            break;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE: InvalidateRect(slider, nullptr, FALSE); return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(slider, 0, 0);
            delete state;
            break;
        default: break;
    }
    return DefWindowProcA(slider, message, wParam, lParam);
}

}  // namespace

bool RegisterSliderClass(HINSTANCE instance) {
    WNDCLASSEXA known = {};
    known.cbSize = sizeof known;
    if (GetClassInfoExA(instance, QU_SLIDER_CLASS, &known)) return true;

    WNDCLASSEXA slider = {};
    slider.cbSize = sizeof slider;
    // Global, so that windows made under any instance find the class; the
    // thumb and ticks depend on the width, so a resize redraws everything.
    slider.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
    slider.lpfnWndProc = SliderProcedure;
    slider.cbWndExtra = sizeof(SliderState*);
    slider.hInstance = instance;
    slider.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    slider.lpszClassName = QU_SLIDER_CLASS;
    return RegisterClassExA(&slider) != 0;
}

extern "C" BOOL HostSliderThumbRect(HWND slider, RECT* rect) {
    char name[16];
    if (!GetClassNameA(slider, name, sizeof name) || lstrcmpiA(name, QU_SLIDER_CLASS) != 0) return FALSE;
    SliderState* state = StateOf(slider);
    if (!state) return FALSE;
    *rect = ThumbRect(slider, *state);
    return TRUE;
}
