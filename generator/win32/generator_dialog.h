// The generator dialog (template 104): the module name, title and author
// line of a standalone filter, and which sliders and maps its own dialog
// offers, with their labels. Driven by MakeDlgProc; the make button of the
// settings dialog runs it before the module writer.
#pragma once

#include <windows.h>

#include "entry/filter_state.h"
#include "entry/host_record.h"

enum GeneratorControl {
    kControlModuleName = 501,
    kControlTitle = 502,
    kControlAuthorLine = 503,
    kControlFourthText = 504,       // not in template 104
    kControlMapOffered0 = 510,      // 510 + k: check box, map k offered
    kControlSliderOffered0 = 520,   // 520 + j: check box, slider j offered
    kControlMapLabelEdit0 = 530,    // 530 + k: label of map k
    kControlSliderLabelEdit0 = 540, // 540 + j: label of slider j
};

constexpr int kModuleNameTypingLimit = 8;

// The generator's message beside the settings messages of the string table
// (1032 and 1033 are its others): the name cannot be a file name.
constexpr int kMessageModuleNameNotAFileName = 1035;

// Runs the dialog on the working record; true when it ended with OK, the
// record then holding the dialog's fields.
bool RunGeneratorDialog(HostFilterRecord* host, FilterState* state, FilterSettings* settings);

// The generator dialog's procedure, exported for the host.
extern "C" INT_PTR CALLBACK MakeDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// 0 when the name in the module-name edit may be used; 1 when it cannot be
// a file name in the module directory (message 1035, the rule of
// generator/module_name.h), names a module loaded in this process (1032) or
// a file that exists in the module directory (1033): the message was shown
// and the name selected.
int CheckModuleName(HWND dialog, FilterState* state, FilterSettings* settings);

// The dialog's controls into the record; showDialog set when anything is
// offered, reserved cleared.
void StoreGeneratorFields(HWND dialog, FilterState* state, FilterSettings* settings);
