// Whether a module name can be a module's file name. The generator dialog
// and formix make both write NAME.qlm into the module folder; the name must
// make that the name of one file in that folder on Windows, and nothing
// else: not a path into another folder, not a device, not a name Windows
// quietly changes. Portable, so the dialog, the tool and the tests share
// one rule.
#pragma once

#include <string>

enum class ModuleNameFault {
    kNone,
    kEmpty,
    kDotName,               // "." or "..": a folder
    kPathSeparator,         // '\' or '/'
    kColon,                 // a drive ("C:") or a stream ("a:b") on Windows
    kForbiddenCharacter,    // < > " | ? *
    kControlCharacter,      // below 32, and 127
    kTrailingDotOrSpace,    // Windows drops them from a file name
    kDeviceName,            // CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with any extension
};

// The first fault of `name` as a module's file name (kNone when it may be
// used); *offending gets the character at fault for the kinds about one
// character (it may be null). Bytes from 128 up are letters of the code
// page and are taken.
ModuleNameFault FindModuleNameFault(const std::string& name, char* offending = nullptr);

// What is wrong, as the end of a sentence about the name: "holds a path
// separator ('\\'), ...". Empty for kNone.
std::string DescribeModuleNameFault(ModuleNameFault fault, char offending);
