// The generator dialog. Like the settings dialog it keeps a DialogContext in
// a 16-byte host handle, attached to the window, and changes the working
// record only on OK, after the module name was accepted.
#include "generator/win32/generator_dialog.h"

#include <cstring>
#include <string>

#include "dialog/win32/settings_dialog.h"
#include "dialog/win32/settings_file_flows.h"
#include "entry/win32/module_instance.h"
#include "generator/module_name.h"
#include "host/quelinfo_windows.h"
#include "resources/formix_dialogs.h"

namespace {

// Buffer counts of the get-text calls: one more than the longest text a
// field receives.
constexpr int kTitleCount = 254;
constexpr int kAuthorCount = 255;
constexpr int kModuleNameCount = 255;
constexpr int kFourthTextCount = 254;
constexpr int kLabelCount = 255;
constexpr int kCheckedNameCount = 31;   // the name check reads 30 characters
constexpr int kPathBytes = 256;
constexpr char kModuleExtension[] = "qlm";

// The module-name edit changed since the last check that focus loss ran.
int32_t nameEdited = 0;

void ShowField(HWND dialog, int id, const char* field) {
    SetDlgItemTextA(dialog, id, std::string(field, strnlen(field, kTextBytes)).c_str());
}

// Up to count - 1 characters of a control into a field, the rest of the
// field cleared. A control the dialog lacks leaves the field as it was.
void StoreField(HWND dialog, int id, char* field, int count) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return;
    char text[kTextBytes] = "";
    GetWindowTextA(control, text, count);
    std::memcpy(field, text, kTextBytes);
}

int32_t Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0; }

void SetCheck(HWND dialog, int id, int32_t value) {
    SendDlgItemMessageA(dialog, id, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

INT_PTR InitGeneratorDialog(HWND dialog, LPARAM parameter) {
    QuHandle handle = reinterpret_cast<QuHandle>(parameter);
    QuSetDialogData(dialog, handle);
    const FilterSettings* settings = static_cast<DialogContext*>(*handle)->settings;
    ShowField(dialog, kControlTitle, settings->title);
    ShowField(dialog, kControlAuthorLine, settings->author);
    ShowField(dialog, kControlModuleName, settings->moduleName);
    ShowField(dialog, kControlFourthText, settings->fourthText);
    SendDlgItemMessageA(dialog, kControlModuleName, EM_LIMITTEXT, kModuleNameTypingLimit, 0);
    for (int k = 0; k < kMapCount; ++k) {
        ShowField(dialog, kControlMapLabelEdit0 + k, settings->mapLabel[k]);
        SetCheck(dialog, kControlMapOffered0 + k, settings->mapUsed[k]);
    }
    for (int j = 0; j < kSliderCount; ++j) {
        ShowField(dialog, kControlSliderLabelEdit0 + j, settings->sliderLabel[j]);
        SetCheck(dialog, kControlSliderOffered0 + j, settings->sliderUsed[j]);
    }
    QuSetUpDialog(dialog);
    nameEdited = 0;   // setting the name above counted as an edit
    return 1;         // the focus goes to the first tab stop, the name
}

// A map and its own two sliders are never offered together after a click:
// setting one clears the others. Clearing a box changes nothing else.
void EnforceOfferRule(HWND dialog, int id) {
    if (!Checked(dialog, id)) return;
    if (id < kControlSliderOffered0) {
        int k = id - kControlMapOffered0;
        SetCheck(dialog, kControlSliderOffered0 + 2 * k, 0);
        SetCheck(dialog, kControlSliderOffered0 + 2 * k + 1, 0);
    } else {
        SetCheck(dialog, kControlMapOffered0 + (id - kControlSliderOffered0) / 2, 0);
    }
}

void PressGeneratorOk(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    if (CheckModuleName(dialog, context->state, context->settings) != 0) return;
    StoreGeneratorFields(dialog, context->state, context->settings);
    EndDialog(dialog, IDOK);
}

void GeneratorDialogCommand(HWND dialog, int id, int notification) {
    if (id == kControlOk) {
        PressGeneratorOk(dialog);
    } else if (id == kControlCancel) {
        EndDialog(dialog, IDCANCEL);
    } else if (id == kControlModuleName) {
        if (notification == EN_CHANGE) nameEdited = 1;
        if (notification == EN_KILLFOCUS && nameEdited) {
            DialogContext* context = ContextOf(dialog);
            CheckModuleName(dialog, context->state, context->settings);
            nameEdited = 0;
        }
    } else if ((id >= kControlMapOffered0 && id < kControlMapOffered0 + kMapCount) ||
               (id >= kControlSliderOffered0 && id < kControlSliderOffered0 + kSliderCount)) {
        EnforceOfferRule(dialog, id);
    }
}

// Whether a file or directory of that path exists. (The old OpenFile query
// takes paths of at most 127 characters.)
bool PathExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

bool RunGeneratorDialog(HostFilterRecord* host, FilterState* state, FilterSettings* settings) {
    QuHandle handle = QuNewHandle(sizeof(DialogContext));
    if (!handle) {
        ShowSettingsError(settings, kMessageDrawFailed);
        return false;
    }
    DialogContext* context = static_cast<DialogContext*>(*handle);
    context->sliderOnly = 0;
    context->host = host;
    context->state = state;
    context->settings = settings;
    HWND main = QuMainWindow();
    INT_PTR result = QuRunModalDialog(IDD_GENERATOR, main ? GetLastActivePopup(main) : nullptr, MakeDlgProc,
                                      reinterpret_cast<LPARAM>(handle), moduleInstance);
    QuDisposeHandle(handle);
    return result == IDOK;
}

extern "C" INT_PTR CALLBACK MakeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return InitGeneratorDialog(dialog, lParam);
        case WM_COMMAND: GeneratorDialogCommand(dialog, LOWORD(wParam), HIWORD(wParam)); return 0;
        default: return 0;
    }
}

// The name as OK stores it must be a file name in the module directory
// (checked first: the checks after it build a path from it). Then the name
// as typed: a module of that name loaded in this process (the system adds
// its library extension to a bare name) is reserved; a file of that name
// with the module extension in the module directory exists. A path too
// long to build names no file, so the writer reports it instead.
int CheckModuleName(HWND dialog, FilterState*, FilterSettings* settings) {
    char stored[kModuleNameCount] = "";
    GetDlgItemTextA(dialog, kControlModuleName, stored, sizeof stored);
    char name[kCheckedNameCount] = "";
    GetDlgItemTextA(dialog, kControlModuleName, name, sizeof name);
    int message = 0;
    char path[kPathBytes];
    if (FindModuleNameFault(stored) != ModuleNameFault::kNone)
        message = kMessageModuleNameNotAFileName;
    else if (GetModuleHandleA(name))
        message = kMessageModuleNameReserved;
    else if (ModuleDirectoryPath(path, sizeof path, name, kModuleExtension) && PathExists(path))
        message = kMessageModuleExists;
    if (message == 0) return 0;
    ShowSettingsError(settings, message);
    HWND edit = GetDlgItem(dialog, kControlModuleName);
    SetFocus(edit);
    SendMessageA(edit, EM_SETSEL, 0, 999);
    return 1;
}

void StoreGeneratorFields(HWND dialog, FilterState*, FilterSettings* settings) {
    StoreField(dialog, kControlTitle, settings->title, kTitleCount);
    StoreField(dialog, kControlAuthorLine, settings->author, kAuthorCount);
    StoreField(dialog, kControlModuleName, settings->moduleName, kModuleNameCount);
    StoreField(dialog, kControlFourthText, settings->fourthText, kFourthTextCount);
    settings->showDialog = 0;
    std::memset(settings->reserved, 0, sizeof settings->reserved);
    for (int k = 0; k < kMapCount; ++k) {
        StoreField(dialog, kControlMapLabelEdit0 + k, settings->mapLabel[k], kLabelCount);
        settings->mapUsed[k] = Checked(dialog, kControlMapOffered0 + k);
        settings->showDialog |= settings->mapUsed[k];
    }
    for (int j = 0; j < kSliderCount; ++j) {
        StoreField(dialog, kControlSliderLabelEdit0 + j, settings->sliderLabel[j], kLabelCount);
        settings->sliderUsed[j] = Checked(dialog, kControlSliderOffered0 + j);
        settings->showDialog |= settings->sliderUsed[j];
    }
}
