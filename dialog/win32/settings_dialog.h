// The settings dialog: the generator's full dialog (template 101) and a
// standalone filter's slider dialog (102), driven by QuorvelDlgProc.
#pragma once

#include <windows.h>

#include "entry/filter_state.h"
#include "entry/host_record.h"

// Control ids of the dialog templates.
enum SettingsControl {
    kControlOk = 1,
    kControlCancel = 2,
    kControlValueDisplay0 = 123,   // 123 + j: value of slider j
    kControlSliderLabel0 = 131,    // 131 + j: label of slider j
    kControlMapLabel0 = 139,       // 139 + k: label of map k
    kControlAuthor = 147,
    kControlPreview = 106,
    kControlFormulaEdit0 = 201,    // 201 + i: formula i (0 B, 1 G, 2 R, 3 A)
    kControlMarker0 = 206,         // 206 + i: error marker of formula i
    kControlSingleFormula = 251,
    kControlAnimate = 252,
    kControlLoad = 301,
    kControlSave = 302,
    kControlMake = 303,
    kControlSlider0 = 401,         // 401 + j: value slider j
    kControlFrameSlider = 409,
    kControlSliderPlaceholder0 = 1401,
};

// The host's slider messages.
constexpr UINT kSliderSetRange = 32982;
constexpr UINT kSliderGetPosition = 32984;
constexpr UINT kSliderSetPosition = 32986;
constexpr UINT kSliderSetPainter = 32990;

// Messages of the module's string table.
enum SettingsMessage {
    kMessageFileFilter = 1024,
    kMessageOpenFailed = 1025,
    kMessageWriteFailed = 1026,
    kMessageReadFailed = 1027,
    kMessageDrawFailed = 1029,
    kMessageCaption = 1031,
    kMessageModuleNameReserved = 1032,
    kMessageModuleExists = 1033,
    kMessageModuleWritten = 1034,
};

// What both dialogs get through the host's dialog data: 16 bytes in the
// module's 32-bit build.
struct DialogContext {
    int32_t sliderOnly;
    HostFilterRecord* host;
    FilterState* state;
    FilterSettings* settings;
};

// The settings dialog's procedure, exported for the host.
extern "C" INT_PTR CALLBACK QuorvelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The context attached to a dialog window.
DialogContext* ContextOf(HWND dialog);

// Runs the full or the slider dialog; true when it ended with OK.
bool RunFullSettingsDialog(HostFilterRecord* host, FilterState* state);
bool RunSliderDialog(HostFilterRecord* host, FilterState* state);

// The error message box of the settings subsystem: string `messageId`, the
// filter's title as caption, owned by the host's last active popup.
void ShowSettingsError(const FilterSettings* settings, int messageId);

// Moving values between the record and the controls.
void FormulasToControls(HWND dialog, const FilterSettings* settings);
void FormulasFromControls(HWND dialog, FilterSettings* settings);
void SlidersToControls(HWND dialog, const FilterSettings* settings);
void SlidersFromControls(HWND dialog, FilterSettings* settings);

// The preview animation is held while a file dialog, the generator dialog
// or a message box runs its own loop.
void SuspendAnimation(FilterState* state);
void ResumeAnimation(FilterState* state);

// The preview: error markers shown for the formulas that failed, then the
// frame rendered and drawn.
void RefreshPreview(HWND dialog, FilterState* state, FilterSettings* settings);
