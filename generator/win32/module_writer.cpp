// The module writer behind the make button. The running module's file is
// read into memory and patched there by the portable patcher, which checks
// every place against the file before it writes a byte; only a complete,
// patched image is written, as a new file beside the target that is then
// moved to the target's name. So a failure at any step leaves no file, and
// a file that appeared under the name since the generator dialog checked
// it is never replaced.
#include "generator/win32/module_writer.h"

#include <cstring>
#include <string>
#include <vector>

#include "dialog/win32/settings_dialog.h"
#include "dialog/win32/settings_file_flows.h"
#include "entry/win32/module_instance.h"
#include "generator/module_name.h"
#include "generator/module_patcher.h"
#include "generator/pe_image.h"
#include "generator/win32/generator_dialog.h"
#include "host/quelinfo_windows.h"

namespace {

constexpr int kPathBytes = 256;
constexpr DWORD kModulePathBytes = 1024;
constexpr int kMessageTextBytes = 256;
constexpr int kFormattedBytes = 1025;     // the formatter writes at most 1024 characters
constexpr char kModuleExtension[] = "qlm";

bool ReadRunningModule(std::vector<uint8_t>* bytes) {
    char path[kModulePathBytes];
    DWORD length = GetModuleFileNameA(moduleInstance, path, sizeof path);
    if (length == 0 || length >= sizeof path) return false;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kLargestModuleBytes;
    if (ok) {
        bytes->resize(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ok = ReadFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &read, nullptr) && read == bytes->size();
    }
    CloseHandle(file);
    return ok;
}

enum class NewFile { kWritten, kNotCreated, kNotWritten };

// A name that is taken, by a file or a folder; anything else (a missing
// folder, a path too long) fails every name alike.
bool NameTaken(DWORD error) {
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
}

// A new temporary file beside `path`, made with create-new under the first
// of this process's temporary names that is free. A file already there is
// not ours, whoever left it: it is passed over and never touched.
HANDLE CreateTemporaryFile(const char* path, std::string* temporary) {
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        *temporary = TemporaryModulePath(path, GetCurrentProcessId(), attempt);
        HANDLE file =
            CreateFileA(temporary->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || !NameTaken(GetLastError())) return file;
    }
    return INVALID_HANDLE_VALUE;
}

// The bytes as a new file at `path`: written and flushed under a temporary
// name beside it, then moved to `path`, which the move refuses to replace.
// The temporary file is removed whenever it does not become `path`.
NewFile WriteNewFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::string temporary;
    HANDLE file = CreateTemporaryFile(path, &temporary);
    if (file == INVALID_HANDLE_VALUE) return NewFile::kNotCreated;
    DWORD written = 0;
    bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
              written == bytes.size() && FlushFileBuffers(file);
    CloseHandle(file);
    if (ok && MoveFileExA(temporary.c_str(), path, MOVEFILE_WRITE_THROUGH)) return NewFile::kWritten;
    DeleteFileA(temporary.c_str());
    return ok ? NewFile::kNotCreated : NewFile::kNotWritten;
}

// Message 1034 with the new module's path, the title as caption.
void ShowModuleWritten(const FilterSettings* settings, const char* path) {
    char format[kMessageTextBytes] = "";
    LoadStringA(moduleInstance, kMessageModuleWritten, format, sizeof format);
    char text[kFormattedBytes] = "";
    wsprintfA(text, format, path);
    std::string caption(settings->title, strnlen(settings->title, kTextBytes));
    HWND main = QuMainWindow();
    MessageBoxA(main ? GetLastActivePopup(main) : nullptr, text, caption.c_str(), MB_ICONINFORMATION | MB_OK);
}

}  // namespace

std::string TemporaryModulePath(const std::string& target, DWORD processId, int attempt) {
    return target + "." + std::to_string(processId) + "-" + std::to_string(attempt) + ".tmp";
}

void WriteFilterModule(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    if (!context) return;
    const FilterSettings* settings = context->settings;
    std::string name(settings->moduleName, strnlen(settings->moduleName, kTextBytes));
    // The generator dialog accepted the name; the path is built from it
    // here, so it is held to the file-name rule here too.
    if (FindModuleNameFault(name) != ModuleNameFault::kNone) {
        ShowSettingsError(settings, kMessageModuleNameNotAFileName);
        return;
    }
    char target[kPathBytes];
    std::vector<uint8_t> module;
    if (!ModuleDirectoryPath(target, sizeof target, name.c_str(), kModuleExtension) || !ReadRunningModule(&module)) {
        ShowSettingsError(settings, kMessageOpenFailed);
        return;
    }
    // Not a PE image: the file could not be opened as a module, and so no
    // module was written.
    if (ImageSignature(module.data(), module.size()) != kPeSignature) {
        ShowSettingsError(settings, kMessageOpenFailed);
        ShowSettingsError(settings, kMessageWriteFailed);
        return;
    }
    std::string error;
    if (!PatchModule(&module, *settings, &error)) {
        ShowSettingsError(settings, kMessageWriteFailed);
        return;
    }
    switch (WriteNewFile(target, module)) {
        case NewFile::kNotCreated: ShowSettingsError(settings, kMessageOpenFailed); return;
        case NewFile::kNotWritten: ShowSettingsError(settings, kMessageWriteFailed); return;
        case NewFile::kWritten: break;
    }
    ShowModuleWritten(settings, target);
}
