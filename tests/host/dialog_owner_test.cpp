// Who owns the module's dialogs and message boxes. In the host, its main
// window owns a settings dialog and is disabled while the dialog is open; a
// dialog or message box raised from a dialog is owned by that dialog and
// disables it in turn; closing a dialog gives its owner back the input.
// First the built module, loaded by path into this program and run on the
// test host's main window; then quhost itself, driven by scripts whose
// `owner` lines report the driven dialog's owner.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/win32/settings_dialog.h"
#include "entry/filter_entry.h"
#include "generator/win32/generator_dialog.h"
#include "host/filter_host.h"
#include "host/quelinfo_windows.h"
#include "host/win32/dialog_script.h"
#include "host/win32/main_window.h"
#include "host/win32/module_loader.h"

namespace {

const char kModulePath[] = "Formix.qlm";   // beside the test program, as is quhost.exe
const char kTestHost[] = "quhost.exe";
constexpr DWORD kTestHostTimeoutMs = 60000;

void SetField(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
}

// Where the input goes while a dialog is open, read on the dialog thread.
struct Modality {
    HWND owner;
    bool ownerEnabled;
    bool mainEnabled;     // the host's main window
    bool dialogEnabled;
};

Modality ModalityOf(HWND dialog) {
    HWND owner = GetWindow(dialog, GW_OWNER);
    return {owner, owner && IsWindowEnabled(owner), IsWindowEnabled(QuMainWindow()) != FALSE,
            IsWindowEnabled(dialog) != FALSE};
}

class DialogOwnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        mainWindow = OpenHostMainWindow();
        ASSERT_NE(mainWindow, nullptr);
        std::string error;
        ASSERT_TRUE(LoadFilterModule(kModulePath, &loaded, &error)) << error;
        OpenFilterHost(&host, loaded.xFilter, 8, 6);
        hostOpen = true;
        // A selector without a meaning creates the state from the module's
        // record; the tests then shape it.
        CallFilter(&host, 2);
        ASSERT_NE(State(&host), nullptr);
        SetField(Settings()->title, kTextBytes, "Begrenzer");
    }
    void TearDown() override {
        if (hostOpen) CloseFilterHost(&host);
        UnloadFilterModule(&loaded);
        CloseHostMainWindow(mainWindow);
    }

    FilterSettings* Settings() { return &State(&host)->settings; }

    // The setup call with `body` driving the settings dialog; the main
    // window's state once the call has returned is kept.
    void RunSetup(const std::function<void(DialogScript*, HWND)>& body) {
        DialogScript script;
        bool started = StartDialogScript(&script, [&](DialogScript* s) {
            HWND dialog = WaitForDialog(s, kControlPreview);
            if (dialog) body(s, dialog);
        });
        ASSERT_TRUE(started);
        CallFilter(&host, kSelectorSetup);
        FinishDialogScript(&script);
        for (const std::string& failure : script.failures) ADD_FAILURE() << "script: " << failure;
        messages = script.messages;
        mainEnabledAfter = IsWindowEnabled(mainWindow) != FALSE;
    }

    HWND mainWindow = nullptr;
    LoadedModule loaded = {};
    FilterHost host;
    bool hostOpen = false;
    std::vector<AnsweredMessage> messages;
    bool mainEnabledAfter = false;
};

TEST_F(DialogOwnerTest, SettingsDialogsAreModalToTheMainWindow) {
    const struct { const char* name; int32_t standalone, showDialog; bool full; } cases[] = {
        {"full settings dialog", 0, 0, true},
        {"slider dialog", 1, 1, false},
    };
    Settings()->sliderUsed[4] = 1;   // something for the slider dialog to offer
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings()->standalone = c.standalone;
        Settings()->showDialog = c.showDialog;
        Modality open = {};
        bool full = false;
        RunSetup([&](DialogScript* s, HWND dialog) {
            OnDialogThread(s, [&] {
                open = ModalityOf(dialog);
                full = GetDlgItem(dialog, kControlMake) != nullptr;
            });
            ClickButton(s, kControlCancel);
        });
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(open.owner, mainWindow);
        EXPECT_FALSE(open.mainEnabled);
        EXPECT_TRUE(open.dialogEnabled);
        EXPECT_TRUE(mainEnabledAfter);
    }
}

// The make button's dialog, then the message of a refused name (a module
// file of that name lies beside the module; OK checks the record's name
// unedited): each is owned by the dialog it was raised from and disables
// it, and the main window stays disabled throughout.
TEST_F(DialogOwnerTest, GeneratorDialogAndItsMessageAreModalToTheDialogThatRaisedThem) {
    Settings()->standalone = 0;
    SetField(Settings()->moduleName, kTextBytes, "Formix");
    HWND settingsDialog = nullptr;
    Modality generator = {}, settingsAgain = {};
    bool generatorEnabledAfterMessage = false;
    RunSetup([&](DialogScript* s, HWND dialog) {
        settingsDialog = dialog;
        ClickButton(s, kControlMake);
        HWND makeDialog = WaitForDialog(s, kControlModuleName);
        if (!makeDialog) return;
        OnDialogThread(s, [&] { generator = ModalityOf(makeDialog); });
        ClickButton(s, kControlOk);
        if (AnswerMessageBox(s, IDOK)) {
            OnDialogThread(s, [&] { generatorEnabledAfterMessage = IsWindowEnabled(makeDialog) != FALSE; });
        }
        ClickButton(s, kControlCancel);
        if (!WaitForDialogClosed(s) || !WaitForDialog(s, kControlPreview)) return;
        OnDialogThread(s, [&] { settingsAgain = ModalityOf(settingsDialog); });
        ClickButton(s, kControlCancel);
    });
    EXPECT_EQ(generator.owner, settingsDialog);
    EXPECT_FALSE(generator.ownerEnabled);
    EXPECT_FALSE(generator.mainEnabled);
    EXPECT_TRUE(generator.dialogEnabled);

    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].ownedByDialog);
    EXPECT_TRUE(messages[0].dialogDisabled);
    EXPECT_TRUE(generatorEnabledAfterMessage);

    EXPECT_EQ(settingsAgain.owner, mainWindow);
    EXPECT_FALSE(settingsAgain.mainEnabled);
    EXPECT_TRUE(settingsAgain.dialogEnabled);
    EXPECT_TRUE(mainEnabledAfter);
}

// What quhost printed and how it ended.
struct TestHostRun {
    bool started;
    DWORD exitCode;
    std::string output;
};

std::string TempPath(const std::string& name) {
    char directory[MAX_PATH] = "";
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "formix-owner-" + std::to_string(GetCurrentProcessId()) + "-" + name;
}

// quhost MODULE --script FILE, its standard output caught in a file.
TestHostRun RunTestHost(const std::vector<std::string>& scriptLines) {
    TestHostRun run = {false, 0, ""};
    std::string scriptPath = TempPath("script.txt"), outputPath = TempPath("output.txt");
    {
        std::ofstream script(scriptPath, std::ios::binary);
        for (const std::string& line : scriptLines) script << line << "\n";
    }
    SECURITY_ATTRIBUTES inherited = {sizeof inherited, nullptr, TRUE};
    HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherited, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) return run;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::string command = std::string(kTestHost) + " " + kModulePath + " --script \"" + scriptPath + "\"";
    PROCESS_INFORMATION process = {};
    run.started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                 &process) != FALSE;
    CloseHandle(output);
    if (run.started) {
        if (WaitForSingleObject(process.hProcess, kTestHostTimeoutMs) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 99);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        std::ifstream in(outputPath, std::ios::binary);
        run.output.assign(std::istreambuf_iterator<char>(in), {});
    }
    DeleteFileA(scriptPath.c_str());
    DeleteFileA(outputPath.c_str());
    return run;
}

// The output's lines that start with one of `prefixes`, in order.
std::vector<std::string> LinesStartingWith(const std::string& output, const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        for (const std::string& prefix : prefixes)
            if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// Each script ends with the settings dialog cancelled. Leaving the edited
// name field (tab) checks the name; "message:" stands for the refused
// name's message, whatever its text.
TEST(TestHostOwnerTest, QuhostsMainWindowOwnsTheSettingsDialogsWhichOwnWhatTheyRaise) {
    const struct { const char* name; std::vector<std::string> script, reported; } cases[] = {
        {"full settings dialog",
         {"set standalone 0", "owner", "click 2"},
         {"owner: main window, disabled"}},
        {"slider dialog",
         {"set standalone 1", "set showDialog 1", "set sliderUsed 4 1", "owner", "click 2"},
         {"owner: main window, disabled"}},
        {"generator dialog",
         {"set standalone 0", "set title \"Begrenzer\"", "click 303", "dialog 501", "owner", "text 501 \"Formix\"",
          "key tab", "message 1", "owner", "click 2", "dialog 106", "owner", "click 2"},
         {"owner: dialog \"Begrenzer einstellen\", disabled", "message:",
          "owner: dialog \"Begrenzer einstellen\", disabled", "owner: main window, disabled"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestHostRun run = RunTestHost(c.script);
        ASSERT_TRUE(run.started) << "cannot run " << kTestHost;
        EXPECT_EQ(run.exitCode, 0u) << run.output;
        std::vector<std::string> reported = LinesStartingWith(run.output, {"owner:", "message:"});
        for (std::string& line : reported)
            if (line.compare(0, 8, "message:") == 0) line = "message:";
        EXPECT_EQ(reported, c.reported) << run.output;
    }
}

}  // namespace
