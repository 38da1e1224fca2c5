// The load and save buttons of the settings dialog. The file format is the
// portable codec's (dialog/settings_codec.h); this file adds the common file
// dialogs, the module's messages and the dialog's controls around it.
#include "dialog/win32/settings_file_flows.h"

#include <commdlg.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "compiler/formula_set.h"
#include "dialog/settings_codec.h"
#include "dialog/win32/settings_dialog.h"
#include "entry/win32/module_instance.h"

namespace {

constexpr int kFileNameBytes = 256;     // file names of at most 255 characters
constexpr int kDialogTextBytes = 256;   // the filter list and the initial directory
constexpr DWORD kModulePathBytes = 1024;
constexpr DWORD kFileDialogFlags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST;
constexpr char kSettingsExtension[] = "qvs";

// The host hands the dialogs the first, 76-byte form of the structure.
static_assert(offsetof(OPENFILENAMEA, lpTemplateName) + sizeof(LPCSTR) == 76, "file dialog structure of 76 bytes");
static_assert(kFileDialogFlags == 0x806, "file dialog flags");

bool AskWithCommonDialog(HWND owner, bool save, char* path, int size) {
    char filter[kDialogTextBytes];
    char directory[kDialogTextBytes];
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof dialog);   // no title, custom filter or hook
    dialog.lStructSize = OPENFILENAME_SIZE_VERSION_400A;
    dialog.hwndOwner = owner;
    dialog.hInstance = moduleInstance;
    dialog.lpstrFilter = LoadFilterString(filter, kMessageFileFilter, sizeof filter);
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = path;
    dialog.nMaxFile = static_cast<DWORD>(size);
    dialog.lpstrInitialDir = ModuleDirectoryPath(directory, sizeof directory, nullptr, nullptr);
    dialog.Flags = kFileDialogFlags;
    dialog.lpstrDefExt = kSettingsExtension;
    return (save ? GetSaveFileNameA(&dialog) : GetOpenFileNameA(&dialog)) != FALSE;
}

// What a save tells WriteFileCompletely to write, and whether it got as far
// as writing: it calls the writer only once the new file exists, so a
// failure before that is one of creating the file.
struct SaveJob {
    const FilterSettings* settings;
    bool* fileCreated;
};

bool WriteSaveJob(ByteSink* file, const void* content) {
    const SaveJob* job = static_cast<const SaveJob*>(content);
    *job->fileCreated = true;
    return WriteSettings(file, *job->settings);
}

// The new file is written beside the chosen one and then takes its place,
// so an existing file that could not be replaced would only show up after
// the whole file was written, as a write failure. Asking first whether the
// existing file may be written and removed keeps that a failure to create
// the file, as it is for the user: a folder, a read-only file, a file that
// another program holds. Opening it changes nothing in it.
bool ExistingFileReplaceable(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;   // creating the new file will tell
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

int ReadStdioByte(void* context, unsigned char* byte) {
    int c = std::fgetc(static_cast<std::FILE*>(context));
    if (c != EOF) {
        *byte = static_cast<unsigned char>(c);
        return 1;
    }
    return std::ferror(static_cast<std::FILE*>(context)) ? -1 : 0;
}

}  // namespace

bool (*gAskForFileName)(HWND owner, bool save, char* path, int size) = AskWithCommonDialog;

// The settings are written as they are: the dialog took the formulas from
// their fields on its last timer tick, not now.
void SaveSettingsFile(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    if (!context) return;
    const FilterSettings* settings = context->settings;
    char path[kFileNameBytes] = "";
    if (!gAskForFileName(dialog, true, path, sizeof path)) return;

    // Unlike emptying the chosen file first and deleting it after a failed
    // write, which loses the old file, a failed save here leaves no new
    // file and an existing one as it was.
    bool fileCreated = false;
    SaveJob job{settings, &fileCreated};
    std::string error;
    if (path[0] && ExistingFileReplaceable(path) && WriteFileCompletely(path, WriteSaveJob, &job, &error)) return;
    ShowSettingsError(settings, fileCreated ? kMessageWriteFailed : kMessageOpenFailed);
}

// The file is read into a copy that replaces the record only when all of it
// was read. After a failure the record takes back what the controls show,
// so record and controls agree either way before the formulas are compiled
// and the preview redrawn.
void LoadSettingsFile(HWND dialog) {
    DialogContext* context = ContextOf(dialog);
    if (!context) return;
    FilterSettings* settings = context->settings;
    char path[kFileNameBytes] = "";
    if (!gAskForFileName(dialog, false, path, sizeof path)) return;

    std::FILE* file = path[0] ? std::fopen(path, "rb") : nullptr;
    if (!file) {
        ShowSettingsError(settings, kMessageOpenFailed);
        return;
    }
    FilterSettings loaded = *settings;
    std::string error;
    bool read = ReadSettings(ByteSource{file, ReadStdioByte}, &loaded, &error);
    std::fclose(file);

    if (read) {
        *settings = loaded;
        FormulasToControls(dialog, settings);
        SlidersToControls(dialog, settings);
    } else {
        FormulasFromControls(dialog, settings);
        SlidersFromControls(dialog, settings);
    }
    CompileFormulaSet(context->state, settings);
    RefreshPreview(dialog, context->state, settings);
    if (!read) ShowSettingsError(settings, kMessageReadFailed);
}

// The string's last character separates the entries: replaced by NULs, and
// with the NUL the loader puts after it, the string becomes the list of
// NUL-terminated entries closed by an empty one that the file dialogs take.
char* LoadFilterString(char* buffer, int id, int size) {
    // A buffer size of 0 would make the loader hand out a pointer into the
    // resource instead of copying.
    if (!buffer || size < 2) return nullptr;
    int length = LoadStringA(moduleInstance, static_cast<UINT>(id), buffer, size);
    if (length <= 0) return nullptr;
    char separator = buffer[length - 1];
    for (int i = 0; i < length; ++i)
        if (buffer[i] == separator) buffer[i] = '\0';
    return buffer;
}

// The module file's drive and directory, then name and extension as the C
// runtime's path composer joins them (a dot put before an extension that
// has none). A path that does not fit is no path: null, not a shortened
// one. The module's own path is read into a buffer of its own, so a
// caller's buffer need only hold the result.
char* ModuleDirectoryPath(char* buffer, int size, const char* name, const char* extension) {
    if (!buffer || size <= 0) return nullptr;
    buffer[0] = '\0';
    char modulePath[kModulePathBytes];
    DWORD length = GetModuleFileNameA(moduleInstance, modulePath, sizeof modulePath);
    if (length == 0 || length >= sizeof modulePath) return nullptr;   // nothing, or cut to the buffer

    // The directory keeps its separator; a bare drive ("C:name") keeps its colon.
    size_t directoryEnd = 0;
    for (size_t i = 0; i < length; ++i)
        if (modulePath[i] == '\\' || modulePath[i] == '/' || (i == 1 && modulePath[i] == ':')) directoryEnd = i + 1;

    std::string path(modulePath, directoryEnd);
    if (name) path += name;
    if (extension && extension[0]) {
        if (extension[0] != '.') path += '.';
        path += extension;
    }
    if (path.size() >= static_cast<size_t>(size)) return nullptr;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return buffer;
}
