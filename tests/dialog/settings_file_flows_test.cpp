// The load and save buttons' flows, run against the real settings dialog
// (template 101 from this program's own resources, made modeless so the
// test calls the flows itself). The file-name question is answered through
// the flows' hook, and once through the real file dialogs; message boxes
// and file dialogs are answered by a CBT hook, which records each box's text
// and what the record and the state held at that moment.
//
// The dialog's timer only acts on pending work (a recompile, a dirty
// preview, the animation); each test clears those flags after setting the
// controls, so whatever the record and the state show afterwards is the
// flows' doing.
#include <gtest/gtest.h>
#include <windows.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiler/formula_set.h"
#include "dialog/settings_codec.h"
#include "dialog/win32/settings_dialog.h"
#include "dialog/win32/settings_file_flows.h"
#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "host/quelinfo_windows.h"
#include "runtime/lookup_tables.h"

namespace fs = std::filesystem;

namespace {

// ---- the services, without a dialog ----

std::string Bytes(const char* buffer, size_t count) { return std::string(buffer, count); }

TEST(LoadFilterString, StringWithBangsBecomesTheDialogsList) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(LoadFilterString(buffer, kMessageFileFilter, sizeof buffer), buffer);
    const char expected[] = "Einstellungsdatei (*.qvs)\0*.qvs\0Alle Dateien (*.*)\0*.*\0";   // and the literal's NUL
    EXPECT_EQ(Bytes(buffer, sizeof expected), Bytes(expected, sizeof expected));
}

// The separator is whatever the string ends with, not a fixed character.
TEST(LoadFilterString, LastCharacterIsTheSeparator) {
    char buffer[256];
    ASSERT_EQ(LoadFilterString(buffer, kMessageCaption, sizeof buffer), buffer);   // "%s einstellen"
    const char expected[] = "%s ei\0stelle\0";
    EXPECT_EQ(Bytes(buffer, sizeof expected), Bytes(expected, sizeof expected));
}

TEST(LoadFilterString, NoStringNoBufferNoList) {
    struct Case {
        int id;
        int size;
    };
    const Case cases[] = {
        {1023, 256},                 // no such string
        {1028, 256},                 // a gap in the table
        {60000, 256},
        {kMessageFileFilter, 1},     // room for the NUL only
        {kMessageFileFilter, 0},     // the loader would hand out a pointer instead
    };
    for (const Case& c : cases) {
        char buffer[256];
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(LoadFilterString(buffer, c.id, c.size), nullptr) << c.id << " size " << c.size;
        if (c.size == 0) {
            EXPECT_EQ(Bytes(buffer, 8), "xxxxxxxx") << "a buffer of size 0 is not written";
        }
    }
}

// A short buffer takes what fits; its last character then separates, at
// every place it occurs.
TEST(LoadFilterString, CutStringUsesItsOwnLastCharacter) {
    char buffer[9];
    ASSERT_EQ(LoadFilterString(buffer, kMessageFileFilter, sizeof buffer), buffer);   // "Einstell"
    EXPECT_EQ(Bytes(buffer, sizeof buffer), Bytes("Einste\0\0\0", 9));
}

// This program's own file, as the module's would be in the host.
std::string ProgramPath() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    return std::string(path, length);
}

std::string ProgramDirectory() {
    std::string path = ProgramPath();
    return path.substr(0, path.find_last_of("\\/") + 1);
}

TEST(ModuleDirectoryPath, DirectoryWithNameAndExtension) {
    const std::string directory = ProgramDirectory();
    ASSERT_FALSE(directory.empty());
    ASSERT_EQ(directory.back(), '\\');
    struct Case {
        const char* name;
        const char* extension;
        std::string expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, directory},
        {"", "", directory},
        {"Formix", "qlm", directory + "Formix.qlm"},
        {"Formix", ".qlm", directory + "Formix.qlm"},   // no second dot
        {"Formix", nullptr, directory + "Formix"},
        {nullptr, "qvs", directory + ".qvs"},
        {"a b.c", "qvs", directory + "a b.c.qvs"},
    };
    for (const Case& c : cases) {
        char buffer[256];
        ASSERT_EQ(ModuleDirectoryPath(buffer, sizeof buffer, c.name, c.extension), buffer)
            << (c.name ? c.name : "(none)");
        EXPECT_EQ(std::string(buffer), c.expected);
    }
    // The directory holds this program.
    EXPECT_EQ(directory + fs::path(ProgramPath()).filename().string(), ProgramPath());
}

// A result that does not fit is no result, never a shortened path. The
// buffer need only hold the result, not the program's own path.
TEST(ModuleDirectoryPath, TooSmallBufferGivesNull) {
    const std::string directory = ProgramDirectory();
    const int withName = static_cast<int>(directory.size() + std::strlen("Formix.qlm") + 1);
    const int alone = static_cast<int>(directory.size() + 1);
    ASSERT_LT(alone, static_cast<int>(ProgramPath().size() + 1));
    struct Case {
        const char* name;
        int size;
        bool fits;
    };
    const Case cases[] = {
        {"Formix", withName, true},
        {"Formix", withName - 1, false},
        {nullptr, alone, true},
        {nullptr, alone - 1, false},
        {"Formix", 1, false},
        {"Formix", 0, false},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(static_cast<size_t>(std::max(c.size, 1)), 'x');
        char* result = ModuleDirectoryPath(buffer.data(), c.size, c.name, c.name ? "qlm" : nullptr);
        if (c.fits) {
            ASSERT_EQ(result, buffer.data()) << c.size;
            EXPECT_EQ(std::string(buffer.data()), directory + (c.name ? "Formix.qlm" : ""));
        } else {
            EXPECT_EQ(result, nullptr) << c.size;
        }
    }
}

// ---- the flows, in the dialog ----

struct Question {
    HWND owner;
    bool save;
    bool pathEmpty;
    int size;
};

struct Answer {
    bool cancel;
    std::string path;
};

// What a message box showed, and the moment it showed.
struct Shown {
    std::string text;
    FilterSettings record;
    int16_t previewDirty;
    int32_t compileFailed[kFormulaCount];
};

std::deque<Answer> answers;
std::vector<Question> questions;
std::vector<Shown> shown;
HWND settingsDialog = nullptr;
FilterState* dialogState = nullptr;

bool AnswerFromQueue(HWND owner, bool save, char* path, int size) {
    questions.push_back({owner, save, path[0] == '\0', size});
    if (answers.empty()) return false;
    Answer answer = answers.front();
    answers.pop_front();
    if (answer.cancel) return false;
    lstrcpynA(path, answer.path.c_str(), size);
    return true;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM text) {
    char className[32] = "";
    GetClassNameA(child, className, sizeof className);
    char buffer[512] = "";
    GetWindowTextA(child, buffer, sizeof buffer);
    if (lstrcmpiA(className, "Static") == 0 && buffer[0]) *reinterpret_cast<std::string*>(text) += buffer;
    return TRUE;
}

// What a real file dialog offered, and the name to answer it with (none:
// cancel).
struct FileDialogVisit {
    std::string answer;
    int visits;
    std::vector<std::string> filters;
    std::string folder;
};

FileDialogVisit fileDialog;

void AnswerFileDialog(HWND window) {
    ++fileDialog.visits;
    HWND types = GetDlgItem(window, cmb1);
    fileDialog.filters.clear();
    for (LRESULT k = 0, count = SendMessageA(types, CB_GETCOUNT, 0, 0); k < count; ++k) {
        char text[256] = "";
        SendMessageA(types, CB_GETLBTEXT, static_cast<WPARAM>(k), reinterpret_cast<LPARAM>(text));
        fileDialog.filters.push_back(text);
    }
    char folder[MAX_PATH] = "";
    SendMessageA(window, CDM_GETFOLDERPATH, sizeof folder, reinterpret_cast<LPARAM>(folder));
    fileDialog.folder = folder;
    if (fileDialog.answer.empty()) {
        PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
        return;
    }
    HWND name = GetDlgItem(window, cmb13);
    if (!name) name = GetDlgItem(window, edt1);
    SetWindowTextA(name, fileDialog.answer.c_str());
    PostMessageA(window, WM_COMMAND, IDOK, 0);
}

// The file dialog fills its lists from messages it posts itself once it is
// shown; a timer's message comes only after those, so the dialog is
// read and answered from its own loop when it is complete.
constexpr UINT kFileDialogSettleMs = 100;
HWND fileDialogWindow = nullptr;

void CALLBACK AnswerFileDialogLater(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    AnswerFileDialog(fileDialogWindow);
}

// A message box is a "#32770" window without the settings dialog's formula
// fields or a file dialog's list of file types. It is answered with OK as
// soon as it is activated, before its loop runs.
LRESULT CALLBACK AnswerMessageBoxes(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_ACTIVATE) {
        HWND window = reinterpret_cast<HWND>(wParam);
        char className[32] = "";
        GetClassNameA(window, className, sizeof className);
        if (std::strcmp(className, "#32770") == 0 && !GetDlgItem(window, kControlFormulaEdit0) &&
            !GetPropA(window, "answered")) {
            SetPropA(window, "answered", reinterpret_cast<HANDLE>(1));
            if (GetDlgItem(window, cmb1)) {
                fileDialogWindow = window;
                SetTimer(nullptr, 0, kFileDialogSettleMs, AnswerFileDialogLater);
                return CallNextHookEx(nullptr, code, wParam, lParam);
            }
            Shown box;
            EnumChildWindows(window, CollectStaticText, reinterpret_cast<LPARAM>(&box.text));
            box.record = dialogState->settings;
            box.previewDirty = dialogState->previewDirty;
            std::memcpy(box.compileFailed, dialogState->compileFailed, sizeof box.compileFailed);
            shown.push_back(box);
            PostMessageA(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::string Message(int id) {
    char text[256] = "";
    LoadStringA(nullptr, static_cast<UINT>(id), text, sizeof text);
    return text;
}

// What travels through a file: the slider values and the four formulas.
struct FileValues {
    int32_t sliders[kSliderCount];
    std::string formulas[kFormulaCount];
};

bool operator==(const FileValues& a, const FileValues& b) {
    return std::equal(a.sliders, a.sliders + kSliderCount, b.sliders) &&
           std::equal(a.formulas, a.formulas + kFormulaCount, b.formulas);
}

std::ostream& operator<<(std::ostream& out, const FileValues& values) {
    for (int32_t slider : values.sliders) out << slider << ' ';
    for (const std::string& formula : values.formulas) out << "[" << formula << "] ";
    return out;
}

FileValues ValuesOf(const FilterSettings& settings) {
    FileValues values;
    std::copy(settings.sliderValue, settings.sliderValue + kSliderCount, values.sliders);
    for (int i = 0; i < kFormulaCount; ++i)
        values.formulas[i] = std::string(settings.formula[i], strnlen(settings.formula[i], kFormulaBytes));
    return values;
}

void Store(const FileValues& values, FilterSettings* settings) {
    std::copy(values.sliders, values.sliders + kSliderCount, settings->sliderValue);
    for (int i = 0; i < kFormulaCount; ++i) {
        std::memset(settings->formula[i], 0, kFormulaBytes);
        std::memcpy(settings->formula[i], values.formulas[i].data(), values.formulas[i].size());
    }
}

// What the controls show; the value displays must agree with the sliders.
FileValues ControlValues(HWND dialog) {
    FileValues values;
    for (int j = 0; j < kSliderCount; ++j) {
        values.sliders[j] = static_cast<int32_t>(
            SendMessageA(GetDlgItem(dialog, kControlSlider0 + j), kSliderGetPosition, 0, 0));
        BOOL ok = FALSE;
        UINT shown = GetDlgItemInt(dialog, kControlValueDisplay0 + j, &ok, FALSE);
        EXPECT_TRUE(ok && static_cast<int32_t>(shown) == values.sliders[j]) << "value display " << j;
    }
    for (int i = 0; i < kFormulaCount; ++i) {
        char text[kFormulaBytes] = "";
        GetDlgItemTextA(dialog, kControlFormulaEdit0 + i, text, sizeof text);
        values.formulas[i] = text;
    }
    return values;
}

std::string Repeated(const std::string& piece, size_t length) {
    std::string text;
    while (text.size() < length) text += piece;
    text.resize(length);
    return text;
}

// Formulas that compile: their values only matter as text.
const FileValues kPlain = {{1, 2, 3, 4, 5, 6, 7, 8}, {"b", "g", "r", "a"}};
const FileValues kOther = {{200, 100, 50, 25, 12, 6, 3, 1}, {"255-b", "255-g", "255-r", "a/2"}};
// Every kind of byte the file escapes, line breaks as an edit field has
// them, pieces of exactly 63 and 64 bytes and the longest formula. Formula
// 1 does not compile, the others do.
const FileValues kTricky = {
    {0, 255, 16, 243, 128, 1, 254, 99},
    {"(b<20)?20:(b>235?235:b)",
     "g+\"quoted\" 'single' \\back\\slash\r\n\ttab \xE4\xF6\xFC\xDF \x80\xA0\xFF",
     "r+" + Repeated("1+", 60) + "1",                  // 63 bytes
     "a" + std::string(1020, ' ') + "+0"}};             // 1023 bytes

class SettingsFileFlowsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        OpenFilterHost(&host_, xFilter, 40, 30);
        CallFilter(&host_, kSelectorExecute);   // makes the state
        dialogState = State(&host_);
        LoadLookupTables(dialogState);
        context_ = QuNewHandle(sizeof(DialogContext));
        DialogContext* context = static_cast<DialogContext*>(*context_);
        context->sliderOnly = 0;
        context->host = Record(&host_);
        context->state = dialogState;
        context->settings = &dialogState->settings;
        // Hooked first: a message box while the dialog starts is answered too.
        hook_ = SetWindowsHookExA(WH_CBT, AnswerMessageBoxes, nullptr, GetCurrentThreadId());
        // One dialog for the suite: closing a window the display had to
        // map costs seconds under wine without a window manager.
        settingsDialog = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(101), nullptr, QuorvelDlgProc,
                                            reinterpret_cast<LPARAM>(context_));
        gAskForFileName = AnswerFromQueue;
    }
    static void TearDownTestSuite() {
        gAskForFileName = realAsk_;
        UnhookWindowsHookEx(hook_);
        if (settingsDialog) DestroyWindow(settingsDialog);
        settingsDialog = nullptr;
        QuDisposeHandle(context_);
        CloseFilterHost(&host_);
        dialogState = nullptr;
    }

    void SetUp() override {
        ASSERT_NE(settingsDialog, nullptr);
        directory_ = fs::absolute(fs::path("settings_file_flows_scratch") /
                                  testing::UnitTest::GetInstance()->current_test_info()->name())
                         .string();
        fs::remove_all(directory_);
        fs::create_directories(directory_);
        gAskForFileName = AnswerFromQueue;
        answers.clear();
        questions.clear();
        shown.clear();
        fileDialog = FileDialogVisit{};
        std::strcpy(Settings()->title, "Flow test");
        Show(kPlain);
    }
    void TearDown() override {
        if (!HasFailure()) fs::remove_all(directory_);
    }

    static FilterSettings* Settings() { return &dialogState->settings; }
    static FilterState* StateOf() { return dialogState; }
    std::string Path(const std::string& name) const { return (fs::path(directory_) / name).string(); }

    // Record and controls both hold `values`, compiled and drawn, and the
    // timer has nothing pending.
    static void Show(const FileValues& values) {
        Store(values, Settings());
        FormulasToControls(settingsDialog, Settings());
        SlidersToControls(settingsDialog, Settings());
        CompileFormulaSet(StateOf(), Settings());
        Settle();
    }
    // The controls show `values`, the record something else, as after an
    // edit the timer has not yet taken over.
    static void ShowOnlyInControls(const FileValues& values, const FileValues& record) {
        FilterSettings shownValues = *Settings();
        Store(values, &shownValues);
        FormulasToControls(settingsDialog, &shownValues);
        SlidersToControls(settingsDialog, &shownValues);
        Store(record, Settings());
        CompileFormulaSet(StateOf(), Settings());
        Settle();
    }
    static void Settle() {
        StateOf()->recompileNeeded = 0;
        StateOf()->previewDirty = 0;
        StateOf()->animating = 0;
    }

    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Contents(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    static void WriteBytes(const std::string& path, const std::string& bytes) {
        std::ofstream file(path, std::ios::binary);
        file << bytes;
    }
    static std::string Encoded(const FileValues& values) {
        FilterSettings settings = *Settings();
        Store(values, &settings);
        std::string bytes;
        ByteSink sink = StringSink(&bytes);
        EXPECT_TRUE(WriteSettings(&sink, settings));
        return bytes;
    }

    void Save(const Answer& answer) {
        answers.push_back(answer);
        SaveSettingsFile(settingsDialog);
    }
    void Load(const Answer& answer) {
        answers.push_back(answer);
        LoadSettingsFile(settingsDialog);
    }
    void ExpectOneQuestion(bool save) {
        ASSERT_EQ(questions.size(), 1u);
        EXPECT_EQ(questions[0].owner, settingsDialog);
        EXPECT_EQ(questions[0].save, save);
        EXPECT_TRUE(questions[0].pathEmpty);
        EXPECT_EQ(questions[0].size, 256);
        EXPECT_TRUE(answers.empty());
    }
    static std::vector<std::string> ShownTexts() {
        std::vector<std::string> texts;
        for (const Shown& box : shown) texts.push_back(box.text);
        return texts;
    }

    static FilterHost host_;
    static QuHandle context_;
    static HHOOK hook_;
    static bool (*realAsk_)(HWND, bool, char*, int);
    std::string directory_;
};

FilterHost SettingsFileFlowsTest::host_;
QuHandle SettingsFileFlowsTest::context_ = nullptr;
HHOOK SettingsFileFlowsTest::hook_ = nullptr;
bool (*SettingsFileFlowsTest::realAsk_)(HWND, bool, char*, int) = gAskForFileName;

TEST_F(SettingsFileFlowsTest, SaveThenLoadRestoresRecordAndControls) {
    Show(kTricky);
    const FilterSettings before = *Settings();
    const std::string file = Path("tricky.qvs");
    Save({false, file});
    ExpectOneQuestion(true);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Contents(file), Encoded(kTricky));
    EXPECT_EQ(Names(), std::vector<std::string>{"tricky.qvs"});
    EXPECT_EQ(std::memcmp(Settings(), &before, sizeof before), 0) << "saving changes nothing";

    Show(kPlain);
    ASSERT_EQ(StateOf()->compileFailed[1], 0);
    questions.clear();
    Load({false, file});
    ExpectOneQuestion(false);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(ValuesOf(*Settings()), kTricky);
    EXPECT_EQ(ControlValues(settingsDialog), kTricky);
    EXPECT_EQ(std::memcmp(Settings(), &before, sizeof before), 0) << "nothing else of the record changed";
    // Compiled, then drawn: formula 1 of the file fails, and the preview
    // the compilation marked dirty was redrawn.
    const int32_t failed[kFormulaCount] = {0, 1, 0, 0};
    EXPECT_TRUE(std::equal(failed, failed + kFormulaCount, StateOf()->compileFailed));
    EXPECT_EQ(StateOf()->previewDirty, 0);
}

// The record is saved as it is; the fields are taken over by the timer,
// not by the save.
TEST_F(SettingsFileFlowsTest, SaveWritesTheRecordNotTheControls) {
    ShowOnlyInControls(kOther, kPlain);
    Save({false, Path("record.qvs")});
    EXPECT_EQ(Contents(Path("record.qvs")), Encoded(kPlain));
    EXPECT_EQ(ControlValues(settingsDialog), kOther);
}

TEST_F(SettingsFileFlowsTest, SaveReplacesAnExistingFileWhole) {
    const std::string file = Path("existing.qvs");
    WriteBytes(file, Encoded(kTricky) + "trailing bytes of a longer file");
    Show(kOther);
    Save({false, file});
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(Contents(file), Encoded(kOther));
    EXPECT_EQ(Names(), std::vector<std::string>{"existing.qvs"}) << "no temporary file left";
}

TEST_F(SettingsFileFlowsTest, CancelChangesNothing) {
    ShowOnlyInControls(kOther, kPlain);
    StateOf()->compileFailed[2] = 1;   // a compilation would clear it
    const FilterSettings before = *Settings();
    for (bool save : {true, false}) {
        questions.clear();
        if (save)
            Save({true, ""});
        else
            Load({true, ""});
        ExpectOneQuestion(save);
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(std::memcmp(Settings(), &before, sizeof before), 0);
        EXPECT_EQ(ControlValues(settingsDialog), kOther);
        EXPECT_EQ(StateOf()->compileFailed[2], 1);
        EXPECT_TRUE(Names().empty());
    }
}

// A file that cannot be made: message 1025, no file, the old one intact.
TEST_F(SettingsFileFlowsTest, SaveThatCannotCreateShows1025) {
    const std::string existing = Path("kept.qvs");
    const std::string folder = Path("folder.qvs");
    WriteBytes(existing, Encoded(kTricky));
    fs::create_directory(folder);
    // Held open as another program would, letting others read it only.
    HANDLE held = CreateFileA(existing.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    struct Case {
        const char* what;
        std::string path;
    };
    const Case cases[] = {
        {"in a folder that does not exist", Path("missing/new.qvs")},
        {"over a folder", folder},
        {"over a file another program holds", existing},
        {"with no name", ""},
    };
    Show(kOther);
    for (const Case& c : cases) {
        shown.clear();
        Save({false, c.path});
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{Message(kMessageOpenFailed)}) << c.what;
        EXPECT_EQ(Names(), (std::vector<std::string>{"folder.qvs", "kept.qvs"})) << c.what;
        EXPECT_TRUE(fs::is_empty(folder)) << c.what;
        EXPECT_EQ(Contents(existing), Encoded(kTricky)) << c.what;
        EXPECT_EQ(ValuesOf(*Settings()), kOther) << c.what;
    }
    CloseHandle(held);
}

// A file that cannot be opened: message 1025 and nothing else, not the
// reading failure's restoring from the controls nor a compilation.
TEST_F(SettingsFileFlowsTest, LoadThatCannotOpenShows1025) {
    fs::create_directory(Path("folder.qvs"));
    const std::string cases[] = {Path("missing.qvs"), Path("missing/any.qvs"), Path("folder.qvs"), ""};
    for (const std::string& path : cases) {
        ShowOnlyInControls(kOther, kPlain);
        StateOf()->compileFailed[2] = 1;
        const FilterSettings before = *Settings();
        shown.clear();
        Load({false, path});
        EXPECT_EQ(ShownTexts(), std::vector<std::string>{Message(kMessageOpenFailed)}) << path;
        EXPECT_EQ(std::memcmp(Settings(), &before, sizeof before), 0) << path;
        EXPECT_EQ(StateOf()->compileFailed[2], 1) << path;
        EXPECT_EQ(ControlValues(settingsDialog), kOther) << path;
    }
}

// A file that fails to read: message 1027, and the record takes back what
// the controls show, compiled and drawn before the message appears.
TEST_F(SettingsFileFlowsTest, BadFileShows1027AndKeepsTheControls) {
    const std::string good = Encoded(kTricky);
    std::string crlf;
    for (char c : good) crlf += c == '\r' ? std::string("\r\n") : std::string(1, c);
    const std::string slidersOnly = std::string(kSettingsHeader) + "\r" + "\x01" "9\r\x01" "9\r\x01" "9\r\x01" "9\r" +
                                    "\x01" "9\r\x01" "9\r\x01" "9\r\x01" "9\r" + "b\r\r";
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty", ""},
        {"header differs in its last digit", "%RGB-1.1" + good.substr(8)},
        {"header in lower case", "%rgb-1.0" + good.substr(8)},
        {"header without its CR", kSettingsHeader},
        {"CR LF line ends", crlf},
        {"no empty line after the last formula", good.substr(0, good.size() - 1)},
        {"sliders read, formulas end early", slidersOnly},
    };
    // The controls' formula 2 does not compile; the record's all do.
    FileValues controls = kOther;
    controls.formulas[2] = "r+(";
    for (const Case& c : cases) {
        const std::string file = Path("bad.qvs");
        WriteBytes(file, c.bytes);
        ShowOnlyInControls(controls, kPlain);
        ASSERT_EQ(StateOf()->compileFailed[2], 0);
        shown.clear();
        Load({false, file});
        ASSERT_EQ(ShownTexts(), std::vector<std::string>{Message(kMessageReadFailed)}) << c.what;
        EXPECT_EQ(ValuesOf(*Settings()), controls) << c.what;
        EXPECT_EQ(ControlValues(settingsDialog), controls) << c.what;
        EXPECT_EQ(std::string(Settings()->title), "Flow test") << c.what;
        // When the message showed, the record was already set back,
        // compiled and drawn.
        const Shown& box = shown[0];
        EXPECT_EQ(ValuesOf(box.record), controls) << c.what;
        EXPECT_EQ(box.compileFailed[2], 1) << c.what;
        EXPECT_EQ(box.previewDirty, 0) << c.what;
    }
}

}  // namespace

namespace {

// The real file dialogs, driven through their controls: the filter list of
// string 1024, the program's directory to start in, and the default
// extension added to a name given without one.
TEST_F(SettingsFileFlowsTest, RealFileDialogs) {
    gAskForFileName = realAsk_;
    const std::string programFolder = ProgramDirectory().substr(0, ProgramDirectory().size() - 1);
    const std::vector<std::string> filters = {"Einstellungsdatei (*.qvs)", "Alle Dateien (*.*)"};
    const FilterSettings before = *Settings();

    SaveSettingsFile(settingsDialog);   // cancelled
    EXPECT_EQ(fileDialog.visits, 1);
    EXPECT_EQ(fileDialog.filters, filters);
    EXPECT_EQ(lstrcmpiA(fileDialog.folder.c_str(), programFolder.c_str()), 0) << fileDialog.folder;
    EXPECT_TRUE(Names().empty());

    fileDialog.answer = Path("probe");
    SaveSettingsFile(settingsDialog);
    EXPECT_EQ(fileDialog.visits, 2);
    EXPECT_EQ(Names(), std::vector<std::string>{"probe.qvs"});
    EXPECT_EQ(Contents(Path("probe.qvs")), Encoded(kPlain));

    Show(kOther);
    fileDialog.answer.clear();
    LoadSettingsFile(settingsDialog);   // cancelled
    EXPECT_EQ(fileDialog.visits, 3);
    EXPECT_EQ(fileDialog.filters, filters);
    EXPECT_EQ(ValuesOf(*Settings()), kOther);

    fileDialog.answer = Path("probe.qvs");
    LoadSettingsFile(settingsDialog);
    EXPECT_EQ(fileDialog.visits, 4);
    EXPECT_EQ(ValuesOf(*Settings()), kPlain);
    EXPECT_EQ(ControlValues(settingsDialog), kPlain);
    EXPECT_EQ(std::memcmp(Settings(), &before, sizeof before), 0);
    EXPECT_TRUE(shown.empty());
}

}  // namespace
