#include "generator/module_name.h"

#include <cstring>

namespace {

const char kForbidden[] = "<>\"|?*";

bool IsControl(unsigned char c) { return c < 32 || c == 127; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& text, const char* word) {
    if (text.size() != std::strlen(word)) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (Lower(text[i]) != word[i]) return false;
    return true;
}

// 1 to 9, and the code page's superscripts one, two and three, which
// Windows takes as digits of COM and LPT names too.
bool IsDeviceDigit(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// Windows takes a device name followed by any extension as the device
// ("nul.txt"), and older versions also with spaces before the dot
// ("NUL .qlm"). The module's file always has an extension, so this is the
// form that matters.
bool IsDeviceName(const std::string& name) {
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    for (const char* device : {"con", "prn", "aux", "nul"})
        if (EqualsIgnoringCase(base, device)) return true;
    return base.size() == 4 && (EqualsIgnoringCase(base.substr(0, 3), "com") ||
                                EqualsIgnoringCase(base.substr(0, 3), "lpt")) && IsDeviceDigit(base[3]);
}

ModuleNameFault CharacterFault(char c) {
    if (c == '\\' || c == '/') return ModuleNameFault::kPathSeparator;
    if (c == ':') return ModuleNameFault::kColon;
    if (c != '\0' && std::strchr(kForbidden, c)) return ModuleNameFault::kForbiddenCharacter;
    if (IsControl(static_cast<unsigned char>(c))) return ModuleNameFault::kControlCharacter;
    return ModuleNameFault::kNone;
}

std::string ShownCharacter(char c) {
    if (!IsControl(static_cast<unsigned char>(c))) return std::string("'") + c + "'";
    const char digits[] = "0123456789ABCDEF";
    unsigned char u = static_cast<unsigned char>(c);
    return std::string("\\x") + digits[u >> 4] + digits[u & 15];
}

}  // namespace

ModuleNameFault FindModuleNameFault(const std::string& name, char* offending) {
    if (name.empty()) return ModuleNameFault::kEmpty;
    if (name == "." || name == "..") return ModuleNameFault::kDotName;
    for (char c : name) {
        ModuleNameFault fault = CharacterFault(c);
        if (fault == ModuleNameFault::kNone) continue;
        if (offending) *offending = c;
        return fault;
    }
    // Windows drops a trailing dot or space from a name that stands alone,
    // and the loader reads a trailing dot as "no extension": the module
    // would be looked up under another name than its own.
    if (name.back() == '.' || name.back() == ' ') return ModuleNameFault::kTrailingDotOrSpace;
    if (IsDeviceName(name)) return ModuleNameFault::kDeviceName;
    return ModuleNameFault::kNone;
}

std::string DescribeModuleNameFault(ModuleNameFault fault, char offending) {
    switch (fault) {
        case ModuleNameFault::kNone: return "";
        case ModuleNameFault::kEmpty: return "is empty";
        case ModuleNameFault::kDotName: return "names a folder ('.' or '..'), not a file";
        case ModuleNameFault::kPathSeparator:
            return "holds a path separator (" + ShownCharacter(offending) +
                   "): the module would be written into another folder";
        case ModuleNameFault::kColon: return "holds a colon, which names a drive or a file's stream on Windows";
        case ModuleNameFault::kForbiddenCharacter:
            return "holds " + ShownCharacter(offending) + ", which Windows does not allow in a file name";
        case ModuleNameFault::kControlCharacter: return "holds the control character " + ShownCharacter(offending);
        case ModuleNameFault::kTrailingDotOrSpace: return "ends in a dot or a space, which Windows drops from a name";
        case ModuleNameFault::kDeviceName:
            return "is a device name on Windows (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, with any extension)";
    }
    return "";
}
