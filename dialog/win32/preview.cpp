/*
 * Places the preview, frame slider and animate controls on the dialog's right side, then draws
 * frame renders into the preview area. RefreshPreview shows one marker per formula whose compile
 * failed, then calls RenderPreview. RenderPreview reads the DialogContext of the dialog and runs
 * PrepareFrame before RenderFrame over the host's maps. PaintSliderBackground and the marker
 * handlers serve owner-drawn controls; DrawMarker draws the shared markerIcon.
 */
#include "dialog/win32/preview.h"

#include "dialog/win32/settings_dialog.h"
#include "host/quelinfo_windows.h"
#include "runtime/frame_setup.h"
#include "runtime/render_frame.h"

// The icon DrawMarker draws at each marker's top-left corner.
HICON markerIcon = nullptr;

namespace {

constexpr int kPreviewWidth = 160;
constexpr int kPreviewHeight = 120;
constexpr int kPreviewRightMargin = 6;
constexpr int kPreviewTop = 8;
constexpr int kFrameSliderGap = 4;
constexpr int kAnimateRightMargin = 10;
constexpr int kAnimateGap = 7;

RECT ControlRect(HWND dialog, int id) {
    RECT rect = {0, 0, 0, 0};
    QuGetControlRect(dialog, id, &rect);
    return rect;
}

void MoveControl(HWND dialog, int id, int x, int y) {
    SetWindowPos(GetDlgItem(dialog, id), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ResizeAndShow(HWND dialog, int id, int width, int height) {
    HWND control = GetDlgItem(dialog, id);
    SetWindowPos(control, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(control, SW_SHOW);
}

// Insets left and right by left, top and bottom by top: Shrink(&rect, 1, 1) turns 100x50 into
// 98x48.
void Shrink(RECT* rect, int left, int top) {
    rect->left += left;
    rect->right -= left;
    rect->top += top;
    rect->bottom -= top;
}

}  // namespace

// Each step takes the rectangles anew, so it sees the steps before it.
void LayoutPreview(HWND dialog) {
    // Sizing comes first, because the moves below read the preview's new width.
    ResizeAndShow(dialog, kControlPreview, kPreviewWidth, kPreviewHeight);
    RECT slider = ControlRect(dialog, kControlFrameSlider);
    ResizeAndShow(dialog, kControlFrameSlider, kPreviewWidth, slider.bottom - slider.top);
    RECT client;
    GetClientRect(dialog, &client);
    RECT preview = ControlRect(dialog, kControlPreview);
    // The preview's right edge sits 6 pixels inside the client area: with client.right 500 and
    // width 160, x = 500 - 160 - 6 = 334.
    MoveControl(dialog, kControlPreview, client.right - (preview.right - preview.left) - kPreviewRightMargin,
                kPreviewTop);
    // The rectangle is read again after the move, so the slider goes under the preview's new
    // place.
    preview = ControlRect(dialog, kControlPreview);
    MoveControl(dialog, kControlFrameSlider, preview.left, preview.bottom + kFrameSliderGap);
    slider = ControlRect(dialog, kControlFrameSlider);
    RECT animate = ControlRect(dialog, kControlAnimate);
    // The animate control is right-aligned 10 pixels in and placed 7 pixels below the slider's new
    // bottom.
    MoveControl(dialog, kControlAnimate, client.right - (animate.right - animate.left) - kAnimateRightMargin,
                slider.bottom + kAnimateGap);
}

void RefreshPreview(HWND dialog, FilterState* state, FilterSettings*) {
    for (int i = 0; i < kFormulaCount; ++i) {
        HWND marker = GetDlgItem(dialog, kControlMarker0 + i);
        // A dialog without a marker control for a formula simply skips it.
        if (marker) ShowWindow(marker, state->compileFailed[i] ? SW_SHOW : SW_HIDE);
    }
    RenderPreview(dialog);
}

// The filter's own frame setup and render loop over the host's pixel maps
// of the setup call, then the destination drawn into the preview area. An
// interrupted render draws nothing and leaves the preview dirty.
bool RenderPreview(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    RECT area = ControlRect(dialog, kControlPreview);
    // PrepareFrame must run before RenderFrame, which renders what it set up.
    PrepareFrame(context->host, context->state, context->settings);
    if (!RenderFrame(context->host, context->state, context->settings)) return false;
    HDC dc = GetDC(dialog);
    RECT border = {area.left - 1, area.top - 1, area.right + 1, area.bottom + 1};
    QuFrameRect(dc, &border, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    QPix* destination = *context->host->destMap;
    // qpixToScreen takes a handle as well as the map; the handle points at a local copy of the map
    // pointer.
    QPix** destinationHandle = &destination;
    qpixToScreen(destinationHandle, dc, destination, &area);
    ReleaseDC(dialog, dc);
    context->state->previewDirty = 0;
    return true;
}

// From the outside in: rings of the dialog's face colour, a black line, a
// white line, and inside a black-framed fill in the host's colour 1.
void PaintSliderBackground(HWND slider, HDC dc) {
    QuIdle();
    RECT rect;
    GetClientRect(slider, &rect);
    HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
    FrameRect(dc, &rect, face);
    for (int ring = 0; ring < 3; ++ring) {
        Shrink(&rect, 1, 1);
        FrameRect(dc, &rect, face);
    }
    // This inset is vertical only, so the black line lies one pixel further in at the top and
    // bottom than at the sides.
    Shrink(&rect, 0, 1);
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    Shrink(&rect, 1, 1);
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    Shrink(&rect, 1, 1);
    // The brushes created here are deleted at the end; the stock brushes are not.
    HBRUSH fill = CreateSolidBrush(QuColor(1));
    FillRect(dc, &rect, fill);
    FrameRect(dc, &rect, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DeleteObject(fill);
    DeleteObject(face);
}

void MeasureMarker(HWND, MEASUREITEMSTRUCT* item) {
    item->itemWidth = 16;
    item->itemHeight = 16;
}

void DrawMarker(HWND, const DRAWITEMSTRUCT* item) {
    // Only full redraws draw the icon; selection and focus changes draw nothing.
    if (item->itemAction == ODA_DRAWENTIRE) DrawIcon(item->hDC, 0, 0, markerIcon);
}
