// The settings dialog. A 16-byte host handle holds its DialogContext; the
// handle is the dialog's initialisation parameter and is attached to the
// window, where every handler finds it. A 250 ms timer recompiles edited
// formulas, steps the animation and redraws the preview when needed.
#include "dialog/win32/settings_dialog.h"

#include <cstring>
#include <string>

#include "compiler/formula_set.h"
#include "dialog/win32/preview.h"
#include "dialog/win32/settings_file_flows.h"
#include "entry/win32/module_instance.h"
#include "generator/win32/generator_dialog.h"
#include "generator/win32/module_writer.h"
#include "host/quelinfo_windows.h"

namespace {

constexpr int kFullDialog = 101;
constexpr int kSliderDialog = 102;
constexpr int kMarkerIconId = 105;
constexpr UINT_PTR kTimerId = 1;
constexpr UINT kTimerPeriod = 250;
constexpr int kAnimationSteps = 9;          // positions 0, total/8, ..., total
constexpr LPARAM kPositionFlag = 0x10000;   // what set-position carries in lParam
constexpr DWORD kFrameSliderStyle = 2;
constexpr DWORD kValueSliderStyle = 0x53;

// Module-wide: one settings dialog at a time.
FilterSettings settingsBackup;
int32_t savedAnimating = 0;

// The placeholder's rectangle taken over by a new slider of the host's
// class. Null when the slider cannot be made.
HWND ReplaceWithSlider(HWND dialog, int placeholderId, int newId, DWORD styleBits) {
    RECT rect;
    if (!QuGetControlRect(dialog, placeholderId, &rect)) return nullptr;
    DestroyWindow(GetDlgItem(dialog, placeholderId));
    return CreateWindowExA(0, "Slider", "", styleBits | WS_CHILD | WS_VISIBLE, rect.left, rect.top,
                           rect.right - rect.left, rect.bottom - rect.top, dialog,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(newId)), QuHostInstance(), nullptr);
}

void SetSliderPosition(HWND slider, int32_t position) {
    SendMessageA(slider, kSliderSetPosition, static_cast<WPARAM>(position), kPositionFlag);
}

// The frame slider runs over the span 0 .. total (as an unsigned 16-bit
// number) and keeps the host's own background.
void MakeFrameSlider(HWND dialog, const DialogContext* context) {
    HWND slider = ReplaceWithSlider(dialog, kControlFrameSlider, kControlFrameSlider, kFrameSliderStyle);
    if (!slider) {
        ShowSettingsError(context->settings, kMessageDrawFailed);
        return;
    }
    SendMessageA(slider, kSliderSetPainter, 0, reinterpret_cast<LPARAM>(QuDefaultSliderPainter));
    LPARAM range = static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(context->host->total)) << 16);
    SendMessageA(slider, kSliderSetRange, 0, range);
    SetSliderPosition(slider, 0);
}

void MakeValueSliders(HWND dialog, const DialogContext* context) {
    for (int j = 0; j < kSliderCount; ++j) {
        HWND slider = ReplaceWithSlider(dialog, kControlSliderPlaceholder0 + j, kControlSlider0 + j, kValueSliderStyle);
        if (!slider) {
            ShowSettingsError(context->settings, kMessageDrawFailed);
            continue;
        }
        SendMessageA(slider, kSliderSetPainter, 0, reinterpret_cast<LPARAM>(PaintSliderBackground));
        SendMessageA(slider, kSliderSetRange, 0, 0x00FF0000);
        SetSliderPosition(slider, j % 2 ? 255 : 0);
    }
}

// In the slider dialog only what the filter's author offered stays: the
// sliders of an offered map (under the map's label) and sliders offered
// alone (under their own label). The others go with their labels and value
// displays; the controls are not moved.
void KeepOfferedSliders(HWND dialog, const FilterSettings* settings) {
    bool kept[kSliderCount] = {};
    for (int k = 0; k < kMapCount; ++k) {
        if (!settings->mapUsed[k]) continue;
        kept[2 * k] = kept[2 * k + 1] = true;
        HWND label = GetDlgItem(dialog, kControlMapLabel0 + k);
        ShowWindow(label, SW_SHOWNORMAL);
        SetWindowTextA(label, std::string(settings->mapLabel[k], strnlen(settings->mapLabel[k], kTextBytes)).c_str());
    }
    for (int j = 0; j < kSliderCount; ++j) {
        HWND label = GetDlgItem(dialog, kControlSliderLabel0 + j);
        if (settings->sliderUsed[j] && !kept[j]) {
            kept[j] = true;
            SetWindowTextA(label,
                           std::string(settings->sliderLabel[j], strnlen(settings->sliderLabel[j], kTextBytes)).c_str());
        } else {
            ShowWindow(label, SW_HIDE);
        }
        if (!kept[j]) {
            ShowWindow(GetDlgItem(dialog, kControlValueDisplay0 + j), SW_HIDE);
            DestroyWindow(GetDlgItem(dialog, kControlSlider0 + j));
        }
    }
    SetDlgItemTextA(dialog, kControlAuthor,
                    std::string(settings->author, strnlen(settings->author, kTextBytes)).c_str());
}

// Single-formula mode keeps the alpha field (the top one) alone.
void UpdateFormulaVisibility(HWND dialog, const FilterSettings* settings) {
    const int controls[] = {202, 201, 203, 146, 144, 145, 143};
    for (int id : controls) ShowWindow(GetDlgItem(dialog, id), settings->singleFormula ? SW_HIDE : SW_SHOWNORMAL);
}

// "%s einstellen" with the filter's title; cut to the caption's 255
// characters.
void SetCaption(HWND dialog, const FilterSettings* settings) {
    char format[256] = "";
    LoadStringA(moduleInstance, kMessageCaption, format, sizeof format);
    const char* marker = std::strstr(format, "%s");
    std::string title(settings->title, strnlen(settings->title, kTextBytes));
    std::string caption = format;
    if (marker) caption = std::string(format, static_cast<size_t>(marker - format)) + title + std::string(marker + 2);
    if (caption.size() > 255) caption.resize(255);
    SetWindowTextA(dialog, caption.c_str());
}

void InitSettingsDialog(HWND dialog, LPARAM parameter) {
    QuHandle handle = reinterpret_cast<QuHandle>(parameter);
    QuSetDialogData(dialog, handle);
    DialogContext* context = static_cast<DialogContext*>(*handle);
    FilterSettings* settings = context->settings;
    std::memcpy(&settingsBackup, settings, sizeof settingsBackup);

    MakeFrameSlider(dialog, context);
    MakeValueSliders(dialog, context);
    LayoutPreview(dialog);
    FormulasToControls(dialog, settings);
    SlidersToControls(dialog, settings);
    if (context->sliderOnly) KeepOfferedSliders(dialog, settings);
    CheckDlgButton(dialog, kControlSingleFormula, settings->singleFormula ? BST_CHECKED : BST_UNCHECKED);
    UpdateFormulaVisibility(dialog, settings);
    CompileFormulaSet(context->state, settings);
    SetCaption(dialog, settings);
    QuSetUpDialog(dialog);
    context->state->animating = 0;
    SetTimer(dialog, kTimerId, kTimerPeriod, nullptr);
}

// Selects formula i's error span in its edit field and gives it the focus.
void SelectErrorSpan(HWND dialog, const FilterState* state, int i) {
    HWND edit = GetDlgItem(dialog, kControlFormulaEdit0 + i);
    SendMessageA(edit, EM_SETSEL, static_cast<WPARAM>(state->errorStart[i]), state->errorEnd[i]);
    SetFocus(edit);
}

// OK: a standalone filter closes at once. The generator takes the edit
// fields, compiles, and closes only when every formula compiled; else the
// first failing one (B, G, R, A) gets its span selected and a beep.
void PressOk(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    FilterState* state = context->state;
    FilterSettings* settings = context->settings;
    if (settings->standalone) {
        EndDialog(dialog, IDOK);
        return;
    }
    FormulasFromControls(dialog, settings);
    CompileFormulaSet(state, settings);
    RefreshPreview(dialog, state, settings);
    for (int i = 0; i < kFormulaCount; ++i) {
        if (!state->compileFailed[i]) continue;
        SelectErrorSpan(dialog, state, i);
        MessageBeep(0);
        return;
    }
    EndDialog(dialog, IDOK);
}

void MoveValueSlider(HWND dialog, int j) {
    DialogContext* context = ContextOf(dialog);
    LRESULT position = SendMessageA(GetDlgItem(dialog, kControlSlider0 + j), kSliderGetPosition, 0, 0);
    SetDlgItemInt(dialog, kControlValueDisplay0 + j, static_cast<UINT>(position), FALSE);
    UpdateWindow(GetDlgItem(dialog, kControlValueDisplay0 + j));
    SlidersFromControls(dialog, context->settings);
    context->state->previewDirty = 1;
}

void SettingsDialogCommand(HWND dialog, int id, int notification) {
    DialogContext* context = ContextOf(dialog);
    FilterState* state = context->state;
    FilterSettings* settings = context->settings;
    if (id >= kControlFormulaEdit0 && id < kControlFormulaEdit0 + kFormulaCount) {
        if (notification == EN_CHANGE) state->recompileNeeded = 1;
        return;
    }
    if (id >= kControlMarker0 && id < kControlMarker0 + kFormulaCount) {
        if (state->compileFailed[id - kControlMarker0]) SelectErrorSpan(dialog, state, id - kControlMarker0);
        return;
    }
    if (id >= kControlSlider0 && id < kControlSlider0 + kSliderCount) {
        MoveValueSlider(dialog, id - kControlSlider0);
        return;
    }
    switch (id) {
        case kControlOk: PressOk(dialog); break;
        case kControlCancel:
            std::memcpy(settings, &settingsBackup, sizeof settingsBackup);
            EndDialog(dialog, IDCANCEL);
            break;
        case kControlSingleFormula:
            settings->singleFormula = IsDlgButtonChecked(dialog, kControlSingleFormula) == BST_CHECKED;
            UpdateFormulaVisibility(dialog, settings);
            CompileFormulaSet(state, settings);
            state->recompileNeeded = 1;
            break;
        case kControlAnimate:
            state->animating = IsDlgButtonChecked(dialog, kControlAnimate) == BST_CHECKED;
            if (state->animating) state->animationStep = 0;
            break;
        case kControlLoad:
            SuspendAnimation(state);
            LoadSettingsFile(dialog);
            ResumeAnimation(state);
            break;
        case kControlSave:
            SuspendAnimation(state);
            SaveSettingsFile(dialog);
            ResumeAnimation(state);
            break;
        case kControlMake:
            SuspendAnimation(state);
            if (RunGeneratorDialog(context->host, state, settings)) WriteFilterModule(dialog);
            ResumeAnimation(state);
            break;
        case kControlFrameSlider:
            context->host->time = static_cast<int32_t>(
                SendMessageA(GetDlgItem(dialog, kControlFrameSlider), kSliderGetPosition, 0, 0));
            state->previewDirty = 1;
            break;
        default: break;
    }
}

// Every 250 ms: the animation's next position, a pending recompilation,
// and a redraw when something changed.
void SettingsDialogTimer(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    FilterState* state = context->state;
    if (state->animating) {
        state->animationStep = (state->animationStep + 1) % kAnimationSteps;
        context->host->time = static_cast<int32_t>(
            static_cast<uint32_t>(context->host->total) * static_cast<uint32_t>(state->animationStep)) / 8;
        state->previewDirty = 1;
    }
    if (state->recompileNeeded) {
        FormulasFromControls(dialog, context->settings);
        CompileFormulaSet(state, context->settings);
    }
    if (state->previewDirty) {
        RefreshPreview(dialog, state, context->settings);
        if (state->animating) SetSliderPosition(GetDlgItem(dialog, kControlFrameSlider), context->host->time);
    }
}

// The default painting validates and erases first; the preview is drawn on
// top of it, so the erase never wipes it.
void PaintSettingsDialog(HWND dialog) {
    PAINTSTRUCT paint;
    BeginPaint(dialog, &paint);
    EndPaint(dialog, &paint);
    DialogContext* context = ContextOf(dialog);
    if (context) RefreshPreview(dialog, context->state, context->settings);
}

bool RunSettingsDialog(HostFilterRecord* host, FilterState* state, int templateId) {
    FilterSettings* settings = &state->settings;
    QuHandle handle = QuNewHandle(sizeof(DialogContext));
    if (!handle) {
        // No context, no dialog: said so, and setup ends as if cancelled.
        ShowSettingsError(settings, kMessageDrawFailed);
        return false;
    }
    DialogContext* context = static_cast<DialogContext*>(*handle);
    context->sliderOnly = templateId == kSliderDialog;
    context->host = host;
    context->state = state;
    context->settings = settings;
    // LoadIcon with a null instance would look among the system's icons; a
    // program that carries the module's resources itself has them there.
    markerIcon = LoadIconA(moduleInstance ? moduleInstance : GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kMarkerIconId));
    HWND main = QuMainWindow();
    HWND parent = main ? GetLastActivePopup(main) : nullptr;
    INT_PTR result = QuRunModalDialog(templateId, parent, QuorvelDlgProc, reinterpret_cast<LPARAM>(handle),
                                      moduleInstance);
    QuDisposeHandle(handle);
    return result == IDOK;
}

}  // namespace

extern "C" INT_PTR CALLBACK QuorvelDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: InitSettingsDialog(dialog, lParam); return 1;
        case WM_COMMAND: SettingsDialogCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return 0;
        case WM_TIMER: SettingsDialogTimer(dialog); return 0;
        case WM_PAINT: PaintSettingsDialog(dialog); return 1;
        case WM_MEASUREITEM: MeasureMarker(dialog, reinterpret_cast<MEASUREITEMSTRUCT*>(lParam)); return 0;
        case WM_DRAWITEM: DrawMarker(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)); return 0;
        case WM_DESTROY: KillTimer(dialog, kTimerId); return 0;
        default: return 0;
    }
}

DialogContext* ContextOf(HWND dialog) {
    QuHandle handle = QuGetDialogData(dialog);
    return handle ? static_cast<DialogContext*>(*handle) : nullptr;
}

bool RunFullSettingsDialog(HostFilterRecord* host, FilterState* state) {
    return RunSettingsDialog(host, state, kFullDialog);
}

bool RunSliderDialog(HostFilterRecord* host, FilterState* state) { return RunSettingsDialog(host, state, kSliderDialog); }

void ShowSettingsError(const FilterSettings* settings, int messageId) {
    char text[256] = "";
    LoadStringA(moduleInstance, static_cast<UINT>(messageId), text, sizeof text);
    std::string caption(settings->title, strnlen(settings->title, kTextBytes));
    HWND main = QuMainWindow();
    MessageBoxA(main ? GetLastActivePopup(main) : nullptr, text, caption.c_str(), MB_ICONERROR | MB_OK);
}

void FormulasToControls(HWND dialog, const FilterSettings* settings) {
    for (int i = 0; i < kFormulaCount; ++i)
        SetDlgItemTextA(dialog, kControlFormulaEdit0 + i,
                        std::string(settings->formula[i], strnlen(settings->formula[i], kFormulaBytes)).c_str());
}

void FormulasFromControls(HWND dialog, FilterSettings* settings) {
    for (int i = 0; i < kFormulaCount; ++i) {
        HWND edit = GetDlgItem(dialog, kControlFormulaEdit0 + i);
        if (!edit) continue;   // the slider dialog has no formula fields
        char text[kFormulaBytes] = "";
        GetWindowTextA(edit, text, sizeof text);
        std::memcpy(settings->formula[i], text, sizeof text);
    }
}

void SlidersToControls(HWND dialog, const FilterSettings* settings) {
    for (int j = 0; j < kSliderCount; ++j) {
        SetSliderPosition(GetDlgItem(dialog, kControlSlider0 + j), settings->sliderValue[j]);
        SetDlgItemInt(dialog, kControlValueDisplay0 + j, static_cast<UINT>(settings->sliderValue[j]), FALSE);
    }
}

// A slider without a control (removed in the slider dialog, or never made)
// keeps its value rather than reading as 0.
void SlidersFromControls(HWND dialog, FilterSettings* settings) {
    for (int j = 0; j < kSliderCount; ++j) {
        HWND slider = GetDlgItem(dialog, kControlSlider0 + j);
        if (slider) settings->sliderValue[j] = static_cast<int32_t>(SendMessageA(slider, kSliderGetPosition, 0, 0));
    }
}

void SuspendAnimation(FilterState* state) {
    savedAnimating = state->animating;
    state->animating = 0;
}

void ResumeAnimation(FilterState* state) { state->animating = static_cast<int16_t>(savedAnimating); }
