// Making a standalone filter end to end: the built module, copied into a
// directory of its own and loaded from there as the host loads it, runs its
// settings dialog; a script presses make, fills the generator dialog and
// answers the messages. The module written beside it is then loaded and
// called like any filter. The portable patcher's own rules are tested in
// tests/generator; here it gives the bytes the written file must have.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/win32/settings_dialog.h"
#include "entry/filter_entry.h"
#include "generator/module_patcher.h"
#include "generator/win32/generator_dialog.h"
#include "generator/win32/module_writer.h"
#include "host/filter_host.h"
#include "host/quelinfo_windows.h"
#include "host/win32/dialog_script.h"
#include "host/win32/main_window.h"
#include "host/win32/module_loader.h"

namespace {

const char kBuiltModule[] = "Formix.qlm";   // beside the test program
constexpr int kWidth = 6;
constexpr int kHeight = 4;

const char kModuleWrittenStart[] = "Das folgende eigene Zusatzmodul wurde erstellt";
const char kReservedText[] =
    "Der von Ihnen gew\xE4hlte Zusatzmodul-Name ist reserviert. Bitte w\xE4hlen Sie einen anderen.";
const char kExistsText[] =
    "Ein Zusatzmodul mit diesem Namen besteht bereits. Bitte w\xE4hlen Sie einen anderen Namen.";
const char kOpenFailedText[] = "Beim \xD6""ffnen der Einstellungsdatei ist ein Fehler aufgetreten.";
const char kNotAFileNameText[] =
    "Der Zusatzmodul-Name ist als Dateiname nicht zul\xE4ssig. Er darf nicht leer sein, keines der Zeichen "
    "\\ / : * ? \" < > | enthalten, nicht auf Punkt oder Leerzeichen enden und kein Ger\xE4tename wie CON oder NUL "
    "sein. Bitte w\xE4hlen Sie einen anderen Namen.";

using Bytes = std::vector<uint8_t>;

std::string Field(const char* text) { return std::string(text, strnlen(text, kTextBytes)); }

void SetField(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The names in a directory, without "." and "..".
std::vector<std::string> DirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((directory + "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = found.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(search, &found));
    FindClose(search);
    return names;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

// The check boxes of the generator dialog as a string: maps 0-3, then
// sliders 0-7, "1" for set: "0100 00110000".
std::string Offers(HWND dialog) {
    std::string text;
    for (int k = 0; k < kMapCount; ++k) text += Checked(dialog, kControlMapOffered0 + k) ? '1' : '0';
    text += ' ';
    for (int j = 0; j < kSliderCount; ++j) text += Checked(dialog, kControlSliderOffered0 + j) ? '1' : '0';
    return text;
}

// A loaded filter module with a host of its own.
struct Filter {
    LoadedModule loaded = {};
    FilterHost host;
    bool open = false;
};

bool OpenFilter(const std::string& path, Filter* filter, std::string* error) {
    if (!LoadFilterModule(path.c_str(), &filter->loaded, error)) return false;
    OpenFilterHost(&filter->host, filter->loaded.xFilter, kWidth, kHeight);
    Record(&filter->host)->total = 10;
    filter->open = true;
    return true;
}

void CloseFilter(Filter* filter) {
    if (!filter->open) return;
    CloseFilterHost(&filter->host);
    UnloadFilterModule(&filter->loaded);
    filter->open = false;
}

class GeneratorDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH] = "";
        GetTempPathA(sizeof temp, temp);
        directory = std::string(temp) + "formix-generator-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(directory.c_str(), nullptr);
        generatorPath = directory + kBuiltModule;
        ASSERT_TRUE(CopyFileA(kBuiltModule, generatorPath.c_str(), FALSE)) << "cannot copy " << kBuiltModule;
        mainWindow = OpenHostMainWindow();
        EXPECT_NE(mainWindow, nullptr);
        std::string error;
        ASSERT_TRUE(OpenFilter(generatorPath, &generator, &error)) << error;
        // A selector without a meaning creates the state from the module's
        // record; the tests then shape it.
        CallFilter(&generator.host, 2);
        ASSERT_NE(State(&generator.host), nullptr);
        FilterSettings* s = Settings();
        s->standalone = 0;   // the generator's full dialog
        s->showDialog = 0;
        SetField(s->title, kTextBytes, "Begrenzer");
        SetField(s->formula[0], kFormulaBytes, "x*40");
        SetField(s->formula[1], kFormulaBytes, "x*20+ctl(0)");
        SetField(s->formula[2], kFormulaBytes, "ctl(0)+x");
        SetField(s->formula[3], kFormulaBytes, "255");
        s->sliderValue[0] = 17;
    }
    void TearDown() override {
        CloseFilter(&made);
        CloseFilter(&generator);
        CloseHostMainWindow(mainWindow);
        for (const std::string& name : DirectoryEntries(directory)) {
            std::string path = directory + name;
            if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
        }
        RemoveDirectoryA(directory.c_str());
    }

    FilterSettings* Settings() { return &State(&generator.host)->settings; }

    // Runs setup of `filter`; `body` drives its dialog once one with
    // control `marker` is open, or runs with no dialog open when marker is
    // 0 (and then checks that none opened). Setup's result.
    int16_t RunSetup(Filter* filter, int marker, const std::function<void(DialogScript*, HWND)>& body) {
        DialogScript script;
        bool started = StartDialogScript(&script, [&](DialogScript* s) {
            HWND dialog = marker ? WaitForDialog(s, marker) : nullptr;
            if (marker && !dialog) return;
            body(s, dialog);
        });
        EXPECT_TRUE(started);
        if (!started) return -1000;
        int16_t result = CallFilter(&filter->host, kSelectorSetup);
        FinishDialogScript(&script);
        for (const std::string& failure : script.failures) ADD_FAILURE() << "script: " << failure;
        messages = script.messages;
        return result;
    }

    // Setup of the generator with make pressed: `body` drives the generator
    // dialog and answers what follows it; the settings dialog then closes
    // with OK, so the record keeps what the generator stored.
    int16_t RunMake(const std::function<void(DialogScript*, HWND)>& body) {
        return RunSetup(&generator, kControlPreview, [&](DialogScript* s, HWND) {
            ClickButton(s, kControlMake);
            HWND makeDialog = WaitForDialog(s, kControlModuleName);
            if (!makeDialog) return;
            body(s, makeDialog);
            if (!WaitForDialogClosed(s)) return;
            if (WaitForDialog(s, kControlPreview)) ClickButton(s, kControlOk);
        });
    }

    // The generator dialog filled in and closed with OK; the success
    // message answered.
    void MakeModule(const std::string& name, const std::string& title, const std::vector<int>& boxes = {}) {
        int16_t result = RunMake([&](DialogScript* s, HWND) {
            SetControlText(s, kControlModuleName, name);
            SetControlText(s, kControlTitle, title);
            SetControlText(s, kControlAuthorLine, "Ada");
            SetControlText(s, kControlSliderLabelEdit0 + 1, "Helligkeit");
            SetControlText(s, kControlMapLabelEdit0 + 2, "Farbe");
            for (int id : boxes) ClickButton(s, id);
            ClickButton(s, kControlOk);
            AnswerMessageBox(s, IDOK);
        });
        EXPECT_EQ(result, kFilterOk);
    }

    std::string directory;
    std::string generatorPath;
    HWND mainWindow = nullptr;
    Filter generator;
    Filter made;
    std::vector<AnsweredMessage> messages;
};

TEST_F(GeneratorDialogTest, OpensWithTheRecordsFieldsAndTheFocusOnTheName) {
    FilterSettings* s = Settings();
    SetField(s->moduleName, kTextBytes, "Glimmer");
    SetField(s->author, kTextBytes, "Ada");
    SetField(s->sliderLabel[7], kTextBytes, "Tiefe");
    SetField(s->mapLabel[3], kTextBytes, "Ton");
    // Initialisation shows a map and one of its sliders both set.
    s->mapUsed[0] = 1;
    s->sliderUsed[1] = 1;
    s->sliderUsed[7] = 1;
    RunMake([&](DialogScript* s2, HWND dialog) {
        OnDialogThread(s2, [&] {
            EXPECT_EQ(ControlText(dialog, kControlModuleName), "Glimmer");
            EXPECT_EQ(ControlText(dialog, kControlTitle), "Begrenzer");
            EXPECT_EQ(ControlText(dialog, kControlAuthorLine), "Ada");
            EXPECT_EQ(ControlText(dialog, kControlSliderLabelEdit0 + 7), "Tiefe");
            EXPECT_EQ(ControlText(dialog, kControlMapLabelEdit0 + 3), "Ton");
            EXPECT_EQ(Offers(dialog), "1000 01000001");
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, kControlModuleName));
            char caption[64] = "";
            GetWindowTextA(dialog, caption, sizeof caption);
            EXPECT_STREQ(caption, "Eigene Filter erstellen");
            // Owned by the settings dialog, the host's last active popup.
            HWND settingsDialog = GetWindow(dialog, GW_OWNER);
            EXPECT_NE(GetDlgItem(settingsDialog, kControlPreview), nullptr);
        });
        ClickButton(s2, kControlCancel);
    });
}

// Each row clicks one box and shows every box afterwards.
TEST_F(GeneratorDialogTest, AMapAndItsOwnSlidersAreNeverOfferedTogetherAfterAClick) {
    const struct { int click; const char* offers; } steps[] = {
        {kControlMapOffered0 + 1, "0100 00000000"},      // map 1
        {kControlSliderOffered0 + 2, "0000 00100000"},   // its slider 2 clears it
        {kControlMapOffered0 + 1, "0100 00000000"},      // map 1 clears sliders 2 and 3
        {kControlSliderOffered0 + 3, "0000 00010000"},   // slider 3 clears map 1
        {kControlSliderOffered0 + 2, "0000 00110000"},   // both sliders of a pair together
        {kControlMapOffered0 + 0, "1000 00110000"},      // another map leaves them
        {kControlSliderOffered0 + 2, "1000 00010000"},   // clearing changes nothing else
        {kControlMapOffered0 + 0, "0000 00010000"},
        {kControlSliderOffered0 + 7, "0000 00010001"},
        {kControlMapOffered0 + 3, "0001 00010000"},      // map 3 clears slider 7
    };
    RunMake([&](DialogScript* s, HWND dialog) {
        for (const auto& step : steps) {
            ClickButton(s, step.click);
            std::string offers;
            OnDialogThread(s, [&] { offers = Offers(dialog); });
            EXPECT_EQ(offers, step.offers) << "after clicking " << step.click;
        }
        ClickButton(s, kControlCancel);
    });
}

TEST_F(GeneratorDialogTest, CancelAfterEditsStoresNothingAndWritesNoModule) {
    std::vector<uint8_t> before(sizeof(FilterSettings));
    std::memcpy(before.data(), Settings(), before.size());
    bool unchanged = false;
    RunMake([&](DialogScript* s, HWND) {
        SetControlText(s, kControlModuleName, "Neu");
        SetControlText(s, kControlTitle, "Anders");
        SetControlText(s, kControlSliderLabelEdit0 + 4, "Wert");
        ClickButton(s, kControlMapOffered0 + 2);
        ClickButton(s, kControlSliderOffered0);
        ClickButton(s, kControlCancel);
        if (!WaitForDialogClosed(s)) return;
        OnDialogThread(s, [&] { unchanged = std::memcmp(before.data(), Settings(), before.size()) == 0; });
    });
    EXPECT_TRUE(unchanged);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(DirectoryEntries(directory), std::vector<std::string>{kBuiltModule});
}

TEST_F(GeneratorDialogTest, AFileOfThatNameIsRefusedOnOkEvenWhenTheNameWasNotEdited) {
    SetField(Settings()->moduleName, kTextBytes, "Formix");
    bool stayedOpen = false;
    std::pair<DWORD, DWORD> selection;
    bool focusOnName = false;
    RunMake([&](DialogScript* s, HWND dialog) {
        // The caption is the working record's title, not the edit's text.
        SetControlText(s, kControlTitle, "Nicht der Titel");
        ClickButton(s, kControlOk);
        AnswerMessageBox(s, IDOK);
        OnDialogThread(s, [&] {
            stayedOpen = IsWindow(dialog) != FALSE;
            focusOnName = GetFocus() == GetDlgItem(dialog, kControlModuleName);
            SendDlgItemMessageA(dialog, kControlModuleName, EM_GETSEL, reinterpret_cast<WPARAM>(&selection.first),
                                reinterpret_cast<LPARAM>(&selection.second));
        });
        ClickButton(s, kControlCancel);
    });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kExistsText);
    EXPECT_EQ(messages[0].caption, "Begrenzer");
    EXPECT_TRUE(stayedOpen);
    EXPECT_TRUE(focusOnName);
    EXPECT_EQ(selection, std::make_pair(DWORD{0}, DWORD{6}));
    EXPECT_EQ(Field(Settings()->title), "Begrenzer");   // nothing stored
}

// The name of a library loaded in the process, as typed: the system adds
// its library extension.
TEST_F(GeneratorDialogTest, TheNameOfALoadedLibraryIsReservedAndChecksRunOnceAfterAnEdit) {
    bool secondFocusLossAsked = true;
    bool stillOpen = false;
    RunMake([&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] { SetFocus(GetDlgItem(dialog, kControlModuleName)); });
        SetControlText(s, kControlModuleName, "kernel32");
        // Focus loss after the edit runs the check: its message box opens
        // from inside the focus change, so that is posted.
        PostToDialogThread(s, [dialog] { SetFocus(GetDlgItem(dialog, kControlTitle)); });
        AnswerMessageBox(s, IDOK);
        // The check gave the focus back; leaving again without an edit runs
        // no check.
        PostToDialogThread(s, [dialog] { SetFocus(GetDlgItem(dialog, kControlTitle)); });
        Sync(s);
        secondFocusLossAsked = MessageBoxOpen(s);
        if (secondFocusLossAsked) AnswerMessageBox(s, IDOK);
        // OK checks again, edited or not.
        ClickButton(s, kControlOk);
        AnswerMessageBox(s, IDOK);
        OnDialogThread(s, [&] { stillOpen = IsWindow(dialog) != FALSE; });
        ClickButton(s, kControlCancel);
    });
    EXPECT_FALSE(secondFocusLossAsked);
    EXPECT_TRUE(stillOpen);
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kReservedText);
    EXPECT_EQ(messages[1].text, kReservedText);
    EXPECT_EQ(messages.size(), 2u);
}

TEST_F(GeneratorDialogTest, TheNameTakesAtMostEightCharacters) {
    std::string pasted, typed;
    RunMake([&](DialogScript* s, HWND dialog) {
        SetControlText(s, kControlModuleName, "ABCDEFGHIJ");
        OnDialogThread(s, [&] {
            pasted = ControlText(dialog, kControlModuleName);
            HWND edit = GetDlgItem(dialog, kControlModuleName);
            SendMessageA(edit, EM_SETSEL, 8, 8);
            SendMessageA(edit, WM_CHAR, 'X', 1);
            typed = ControlText(dialog, kControlModuleName);
        });
        ClickButton(s, kControlCancel);
    });
    EXPECT_EQ(pasted, "ABCDEFGH");
    EXPECT_EQ(typed, "ABCDEFGH");
}

TEST_F(GeneratorDialogTest, OkStoresTheFieldsAndShowDialogWhenAnythingIsOffered) {
    const struct { std::vector<int> boxes; int32_t showDialog; } cases[] = {
        {{}, 0},
        {{kControlSliderOffered0 + 6}, 1},
        {{kControlMapOffered0 + 3}, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        Settings()->reserved[1] = 99;
        std::string name = "Neu" + std::to_string(n++);
        MakeModule(name, "Titel " + name, c.boxes);
        const FilterSettings* s = Settings();
        EXPECT_EQ(Field(s->moduleName), name);
        EXPECT_EQ(Field(s->title), "Titel " + name);
        EXPECT_EQ(Field(s->author), "Ada");
        EXPECT_EQ(Field(s->sliderLabel[1]), "Helligkeit");
        EXPECT_EQ(Field(s->mapLabel[2]), "Farbe");
        EXPECT_EQ(s->showDialog, c.showDialog);
        EXPECT_EQ(s->reserved[1], 0);
        EXPECT_EQ(s->standalone, 0);   // the working record stays the generator's
        EXPECT_EQ(s->sliderValue[0], 17);
        EXPECT_TRUE(FileExists(directory + name + ".qlm"));
    }
}

TEST_F(GeneratorDialogTest, WritesAModuleThatLoadsWithoutDialogAndRendersTheSavedFormulas) {
    MakeModule("Glow", "Glow");
    ASSERT_EQ(messages.size(), 1u);
    std::string target = directory + "Glow.qlm";
    EXPECT_EQ(messages[0].text.rfind(kModuleWrittenStart, 0), 0u) << messages[0].text;
    EXPECT_NE(messages[0].text.find("\n" + target + ".\r\n"), std::string::npos) << messages[0].text;
    EXPECT_EQ(messages[0].caption, "Glow");

    // The generator's file patched with the record as it is now, byte for
    // byte, and nothing else in the directory.
    Bytes expected = ReadBytes(generatorPath);
    std::string error;
    ASSERT_TRUE(PatchModule(&expected, *Settings(), &error)) << error;
    Bytes written = ReadBytes(target);
    EXPECT_EQ(written.size(), expected.size());
    EXPECT_TRUE(written == expected);
    ModuleContents contents;
    ASSERT_TRUE(ReadModuleContents(written, &contents, &error)) << error;
    EXPECT_EQ(contents.exportName, "GlowZZZ.qlm");
    EXPECT_EQ(contents.displayName, "Glow");
    EXPECT_EQ(contents.settings.standalone, 1);
    EXPECT_EQ(DirectoryEntries(directory).size(), 2u);

    ASSERT_TRUE(OpenFilter(target, &made, &error)) << error;
    int16_t result = RunSetup(&made, 0, [&](DialogScript* s, HWND) {
        EXPECT_FALSE(MessageBoxOpen(s));
    });
    EXPECT_EQ(result, kFilterOk);
    ASSERT_EQ(CallFilter(&made.host, kSelectorExecute), kFilterOk);
    const HostPixelMap& out = made.host.destination;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = &out.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(p[0], std::min(x * 40, 255));
            EXPECT_EQ(p[1], x * 20 + 17);
            EXPECT_EQ(p[2], 17 + x);
            EXPECT_EQ(p[3], 255);
        }
}

TEST_F(GeneratorDialogTest, AModuleThatOffersSlidersShowsThemInItsSliderDialog) {
    // Slider 1 alone and map 2 (sliders 4 and 5).
    MakeModule("Regler", "Sanft", {kControlSliderOffered0 + 1, kControlMapOffered0 + 2});
    std::string error;
    ModuleContents contents;
    ASSERT_TRUE(ReadModuleContents(ReadBytes(directory + "Regler.qlm"), &contents, &error)) << error;
    EXPECT_EQ(contents.displayName, "Sanft...");
    EXPECT_EQ(Field(contents.settings.title), "Sanft");
    EXPECT_EQ(contents.exportName, "ReglerZ.qlm");

    ASSERT_TRUE(OpenFilter(directory + "Regler.qlm", &made, &error)) << error;
    std::string sliders, sliderLabel, mapLabel;
    int16_t result = RunSetup(&made, kControlPreview, [&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] {
            for (int j = 0; j < kSliderCount; ++j) sliders += GetDlgItem(dialog, kControlSlider0 + j) ? '1' : '0';
            sliderLabel = ControlText(dialog, kControlSliderLabel0 + 1);
            mapLabel = ControlText(dialog, kControlMapLabel0 + 2);
        });
        ClickButton(s, kControlOk);
    });
    EXPECT_EQ(result, kFilterOk);
    EXPECT_EQ(sliders, "01001100");
    EXPECT_EQ(sliderLabel, "Helligkeit");
    EXPECT_EQ(mapLabel, "Farbe");
}

// The new file is written under a temporary name beside the target first;
// when none can be made (every name this process tries is taken, here by
// folders), nothing is written and what was there stays.
TEST_F(GeneratorDialogTest, AModuleThatCannotBeWrittenIsReportedAndLeavesNoFile) {
    std::string target = directory + "Voll.qlm";
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt)
        ASSERT_TRUE(CreateDirectoryA(TemporaryModulePath(target, GetCurrentProcessId(), attempt).c_str(), nullptr));
    int16_t result = RunMake([&](DialogScript* s, HWND) {
        SetControlText(s, kControlModuleName, "Voll");
        ClickButton(s, kControlOk);
        AnswerMessageBox(s, IDOK);
    });
    EXPECT_EQ(result, kFilterOk);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, kOpenFailedText);
    EXPECT_FALSE(FileExists(target));
    EXPECT_EQ(DirectoryEntries(directory).size(), 1u + kTemporaryNameTries);
}

// Temporary files a killed make left beside the target, under the name an
// older writer used and under this process's first name, are not this
// make's: the module is written all the same and they stay as they were.
TEST_F(GeneratorDialogTest, LeftoverTemporaryFilesDoNotBlockAMakeAndAreLeftAlone) {
    std::string target = directory + "Glow.qlm";
    const std::string leftovers[] = {target + ".tmp", TemporaryModulePath(target, GetCurrentProcessId(), 0)};
    for (const std::string& path : leftovers) std::ofstream(path, std::ios::binary) << "alt";
    MakeModule("Glow", "Glow");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind(kModuleWrittenStart, 0), 0u) << messages[0].text;
    EXPECT_EQ(ReadBytes(target).size(), ReadBytes(generatorPath).size());
    for (const std::string& path : leftovers) EXPECT_EQ(ReadBytes(path), (Bytes{'a', 'l', 't'})) << path;
    EXPECT_EQ(DirectoryEntries(directory).size(), 4u) << "no temporary file of this make is left";
}

// A name that cannot be a file name in the module directory gets message
// 1035, shown as 1033 is: the dialog stays open with the focus on the name
// and the name selected, nothing is stored and no file is written, beside
// the generator or wherever a path in the name leads. A name typed is
// checked when the focus leaves it and again on OK; a name the record
// brings, on OK.
TEST_F(GeneratorDialogTest, ANameThatIsNoFileNameIsRefusedAndNothingIsWritten) {
    const struct { const char* name; bool typed; } cases[] = {
        {"..\\Evil", false}, {"", false},     {"..\\Evil", true}, {"", true},        {"../Evil", true},
        {"C:Evil", true},    {"a|b", true},   {"NUL", true},      {"nul.txt", false}, {"Evil.", true},
    };
    std::string parent = directory.substr(0, directory.find_last_of('\\', directory.size() - 2) + 1);
    std::string escaped = parent + "Evil.qlm";
    ASSERT_FALSE(FileExists(escaped)) << "left by an earlier run";
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.typed ? ", typed" : ", from the record"));
        SetField(Settings()->moduleName, kTextBytes, c.typed ? "Glow" : c.name);
        bool stayedOpen = false;
        bool focusOnName = false;
        std::pair<DWORD, DWORD> selection;
        RunMake([&](DialogScript* s, HWND dialog) {
            if (c.typed) {
                OnDialogThread(s, [&] { SetFocus(GetDlgItem(dialog, kControlModuleName)); });
                SetControlText(s, kControlModuleName, c.name);
                PostToDialogThread(s, [dialog] { SetFocus(GetDlgItem(dialog, kControlTitle)); });
                AnswerMessageBox(s, IDOK);
            }
            ClickButton(s, kControlOk);
            AnswerMessageBox(s, IDOK);
            OnDialogThread(s, [&] {
                stayedOpen = IsWindow(dialog) != FALSE;
                focusOnName = GetFocus() == GetDlgItem(dialog, kControlModuleName);
                SendDlgItemMessageA(dialog, kControlModuleName, EM_GETSEL,
                                    reinterpret_cast<WPARAM>(&selection.first),
                                    reinterpret_cast<LPARAM>(&selection.second));
            });
            ClickButton(s, kControlCancel);
        });
        // Removed at once, so the next case and the next run start clean.
        bool escapedWritten = FileExists(escaped);
        DeleteFileA(escaped.c_str());
        EXPECT_FALSE(escapedWritten);
        EXPECT_EQ(DirectoryEntries(directory), std::vector<std::string>{kBuiltModule});
        ASSERT_EQ(messages.size(), c.typed ? 2u : 1u);
        for (const AnsweredMessage& message : messages) {
            EXPECT_EQ(message.text, kNotAFileNameText);
            EXPECT_EQ(message.caption, "Begrenzer");
        }
        EXPECT_TRUE(stayedOpen);
        EXPECT_TRUE(focusOnName);
        EXPECT_EQ(selection, std::make_pair(DWORD{0}, static_cast<DWORD>(std::strlen(c.name))));
        EXPECT_EQ(Field(Settings()->moduleName), c.typed ? "Glow" : c.name);   // nothing stored
    }
}

}  // namespace
