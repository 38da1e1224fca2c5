// The preview inside the settings dialog, its error markers and the value
// sliders' background.
#pragma once

#include <windows.h>

// Places the preview area, the frame slider and the animation switch at the
// dialog's top right.
void LayoutPreview(HWND dialog);
// Renders the frame and draws it; false when user input interrupted it.
bool RenderPreview(HWND dialog);
// The value sliders' background painter, called by the host's slider.
void PaintSliderBackground(HWND slider, HDC dc);
// Owner-drawn error markers: 16 x 16, drawing the marker icon.
void MeasureMarker(HWND dialog, MEASUREITEMSTRUCT* item);
void DrawMarker(HWND dialog, const DRAWITEMSTRUCT* item);

// The marker icon, loaded by every dialog run.
extern HICON markerIcon;
