// The settings dialog, run by the setup call as the host makes it, driven
// by a script on a second thread (host/win32/dialog_script.h). The module's
// code is linked in (formix_core), so its instance is null and the dialog
// templates, strings and icon come from this program's own resources; the
// file-name question of load and save is answered through the flows' hook.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dialog/win32/settings_dialog.h"
#include "dialog/win32/settings_file_flows.h"
#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "host/quelinfo_windows.h"
#include "host/win32/dialog_script.h"
#include "host/win32/main_window.h"

namespace {

constexpr int kWidth = 160;    // the preview's size, so it shows the frame 1:1
constexpr int kHeight = 120;
constexpr int kTotal = 100;

const char kReadFailedText[] = "Beim Lesen der Einstellungsdatei ist ein Fehler aufgetreten.";

std::string Field(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void SetField(char* field, size_t size, const std::string& value) {
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
}

bool Visible(HWND dialog, int id) { return ControlVisible(dialog, id); }

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The selection of an edit control as (start, end).
std::pair<int, int> Selection(HWND dialog, int id) {
    DWORD start = 0, end = 0;
    SendMessageA(GetDlgItem(dialog, id), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    return {static_cast<int>(start), static_cast<int>(end)};
}

int SliderPosition(HWND dialog, int id) {
    return static_cast<int>(SendMessageA(GetDlgItem(dialog, id), kSliderGetPosition, 0, 0));
}

// A settings file written byte for byte; every line ends with CR alone.
std::string SettingsFileText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r";
    return text;
}

std::string SliderLine(int value) {
    std::string digits = std::to_string(value);
    return std::string(1, static_cast<char>(digits.size())) + digits;
}

std::string TempPath(const std::string& name) {
    char directory[MAX_PATH] = "";
    GetTempPathA(sizeof directory, directory);
    return std::string(directory) + "formix-dialog-test-" + name;
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// 81 characters: two lines of 63 and 18 in the file.
std::string LongFormula() {
    std::string text = "a";
    for (int i = 0; i < 40; ++i) text += "+1";
    return text;
}

// The file-name question of the flows, answered by the running script.
bool AnswerFileQuestion(HWND, bool save, char* name, int size) {
    FileAnswer answer = TakeFileAnswer(save);
    if (answer.cancel || static_cast<int>(answer.name.size()) >= size) return false;
    std::memcpy(name, answer.name.c_str(), answer.name.size() + 1);
    return true;
}

class SettingsDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test host's main window: the dialog's parent and the owner
        // of message boxes are found from it.
        mainWindow = OpenHostMainWindow();
        EXPECT_NE(mainWindow, nullptr);
        previousFileHook = gAskForFileName;
        gAskForFileName = AnswerFileQuestion;
        OpenFilterHost(&host, xFilter, kWidth, kHeight);
        Record(&host)->total = kTotal;
        // A selector without a meaning creates the state from the shipped
        // record and runs nothing; the tests then shape the record.
        CallFilter(&host, 2);
        ASSERT_NE(::State(&host), nullptr);
        FilterSettings* s = Settings();
        s->standalone = 0;
        SetField(s->title, kTextBytes, "Begrenzer");
        const int32_t sliders[kSliderCount] = {0, 255, 7, 100, 128, 1, 254, 33};
        std::memcpy(s->sliderValue, sliders, sizeof sliders);
    }
    void TearDown() override {
        gAskForFileName = previousFileHook;
        CloseFilterHost(&host);
        CloseHostMainWindow(mainWindow);
    }

    FilterState* State() { return ::State(&host); }
    FilterSettings* Settings() { return &::State(&host)->settings; }

    // The setup call with `body` driving its dialog; the setup's result.
    int16_t RunSetup(const std::function<void(DialogScript*, HWND)>& body) {
        DialogScript script;
        bool started = StartDialogScript(&script, [&](DialogScript* s) {
            HWND dialog = WaitForDialog(s, kControlPreview);
            if (dialog) body(s, dialog);
        });
        EXPECT_TRUE(started);
        if (!started) return -1000;
        int16_t result = CallFilter(&host, kSelectorSetup);
        FinishDialogScript(&script);
        for (const std::string& failure : script.failures) ADD_FAILURE() << "script: " << failure;
        messages = script.messages;
        fileQuestions = script.fileQuestions;
        return result;
    }

    HWND mainWindow = nullptr;
    bool (*previousFileHook)(HWND, bool, char*, int) = nullptr;
    FilterHost host;
    std::vector<AnsweredMessage> messages;
    std::vector<std::string> fileQuestions;
};

TEST_F(SettingsDialogTest, OpensWithTheRecordInItsControlsAndSlidersOfTheHostsClass) {
    SetField(Settings()->formula[1], kFormulaBytes, "g*2\r\n+1");
    State()->animating = 1;   // every dialog opens with the animation off
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] {
            for (int i = 0; i < kFormulaCount; ++i)
                EXPECT_EQ(ControlText(dialog, kControlFormulaEdit0 + i), Field(Settings()->formula[i], kFormulaBytes))
                    << i;
            for (int j = 0; j < kSliderCount; ++j) {
                SCOPED_TRACE(j);
                HWND slider = GetDlgItem(dialog, kControlSlider0 + j);
                ASSERT_NE(slider, nullptr);
                EXPECT_EQ(ClassOf(slider), "Slider");
                EXPECT_EQ(GetDlgItem(dialog, kControlSliderPlaceholder0 + j), nullptr);
                EXPECT_EQ(SliderPosition(dialog, kControlSlider0 + j), Settings()->sliderValue[j]);
                EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + j), std::to_string(Settings()->sliderValue[j]));
                // The full dialog shows map labels, not slider labels.
                EXPECT_FALSE(Visible(dialog, kControlSliderLabel0 + j));
            }
            EXPECT_EQ(ClassOf(GetDlgItem(dialog, kControlFrameSlider)), "Slider");
            EXPECT_EQ(SliderPosition(dialog, kControlFrameSlider), 0);
            for (int k = 0; k < kMapCount; ++k) EXPECT_TRUE(Visible(dialog, kControlMapLabel0 + k)) << k;
            EXPECT_EQ(IsDlgButtonChecked(dialog, kControlSingleFormula), BST_UNCHECKED);
            EXPECT_EQ(IsDlgButtonChecked(dialog, kControlAnimate), BST_UNCHECKED);
            EXPECT_EQ(State()->animating, 0);
            // Everything compiled at initialisation.
            for (int i = 0; i < kFormulaCount; ++i) {
                EXPECT_EQ(State()->compileFailed[i], 0) << i;
                EXPECT_FALSE(Visible(dialog, kControlMarker0 + i)) << i;
            }
            // The dialog is owned by the host's main window.
            EXPECT_EQ(GetWindow(dialog, GW_OWNER), mainWindow);
        });
        ClickButton(s, kControlCancel);
    });
    EXPECT_EQ(result, kFilterSetupNotOk);
}

TEST_F(SettingsDialogTest, CaptionIsTheTitleFollowedByEinstellenCutTo255Characters) {
    const struct { std::string title, caption; } cases[] = {
        {"Begrenzer", "Begrenzer einstellen"},
        {"", " einstellen"},
        {std::string(250, 't'), std::string(250, 't') + " eins"},
        {std::string(255, 'u'), std::string(255, 'u')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title.size());
        SetField(Settings()->title, kTextBytes, c.title);
        std::string caption;
        RunSetup([&](DialogScript* s, HWND dialog) {
            OnDialogThread(s, [&] {
                char text[1024] = "";
                GetWindowTextA(dialog, text, sizeof text);
                caption = text;
            });
            ClickButton(s, kControlCancel);
        });
        EXPECT_EQ(caption, c.caption);
    }
}

TEST_F(SettingsDialogTest, CancelAfterEditsSliderMovesAndALoadLeavesTheRecordAsItWas) {
    std::string file = TempPath("cancel.qvs");
    WriteFile(file, SettingsFileText({"%RGB-1.0", SliderLine(9), SliderLine(9), SliderLine(9), SliderLine(9),
                                      SliderLine(9), SliderLine(9), SliderLine(9), SliderLine(9), "b/2", "", "g/2", "",
                                      "r/2", "", "255", ""}));
    std::vector<uint8_t> before(sizeof(FilterSettings));
    std::memcpy(before.data(), Settings(), before.size());
    bool changedBeforeCancel = false;
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        SetControlText(s, 201, "255-b");
        SetControlText(s, 204, "x");
        MoveSlider(s, kControlSlider0 + 0, 77);
        MoveSlider(s, kControlSlider0 + 7, 200);
        ClickButton(s, kControlSingleFormula);
        WaitTicks(s, 1);   // the edits reach the record
        QueueFileAnswer(s, {false, file});
        ClickButton(s, kControlLoad);
        OnDialogThread(s, [&] {
            changedBeforeCancel = std::memcmp(before.data(), Settings(), before.size()) != 0;
            EXPECT_EQ(ControlText(dialog, 203), "r/2");
        });
        ClickButton(s, kControlCancel);
    });
    EXPECT_EQ(result, kFilterSetupNotOk);
    EXPECT_TRUE(changedBeforeCancel);
    EXPECT_EQ(std::memcmp(before.data(), Settings(), before.size()), 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fileQuestions, std::vector<std::string>{"open"});
    std::remove(file.c_str());
}

TEST_F(SettingsDialogTest, EscapeClosesLikeCancel) {
    std::vector<uint8_t> before(sizeof(FilterSettings));
    std::memcpy(before.data(), Settings(), before.size());
    int16_t result = RunSetup([&](DialogScript* s, HWND) {
        MoveSlider(s, kControlSlider0 + 3, 3);
        PressKey(s, VK_ESCAPE);
        EXPECT_TRUE(WaitForDialogClosed(s));
    });
    EXPECT_EQ(result, kFilterSetupNotOk);
    EXPECT_EQ(std::memcmp(before.data(), Settings(), before.size()), 0);
}

// Formula 1 "g*2+foo(1)" fails on the unknown name at 4..7, formula 3
// "a+bar" on the one at 2..5.
TEST_F(SettingsDialogTest, OkWithFaultyFormulasSelectsTheFirstFaultAndStaysOpenUntilAllCompile) {
    SetField(Settings()->formula[1], kFormulaBytes, "g*2+foo(1)");
    SetField(Settings()->formula[3], kFormulaBytes, "a+bar");
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        ClickButton(s, kControlOk);
        OnDialogThread(s, [&] {
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_EQ(Selection(dialog, 202), std::make_pair(4, 7));
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 202));
            const bool shown[kFormulaCount] = {false, true, false, true};
            for (int i = 0; i < kFormulaCount; ++i) EXPECT_EQ(Visible(dialog, kControlMarker0 + i), shown[i]) << i;
        });
        // Mended G: now A is the first fault.
        SetControlText(s, 202, "g*2");
        ClickButton(s, kControlOk);
        OnDialogThread(s, [&] {
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_EQ(Selection(dialog, 204), std::make_pair(2, 5));
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 204));
            EXPECT_FALSE(Visible(dialog, 207));
            EXPECT_TRUE(Visible(dialog, 209));
        });
        // A marker click selects its formula's fault again.
        OnDialogThread(s, [&] { SetFocus(GetDlgItem(dialog, 201)); });
        ClickButton(s, 209);
        OnDialogThread(s, [&] {
            EXPECT_EQ(Selection(dialog, 204), std::make_pair(2, 5));
            EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 204));
        });
        SetControlText(s, 204, "a+1");
        ClickButton(s, kControlOk);
        EXPECT_TRUE(WaitForDialogClosed(s));
    });
    EXPECT_EQ(result, kFilterOk);
    // The record holds the fields' texts and code that matches them.
    EXPECT_EQ(Field(Settings()->formula[1], kFormulaBytes), "g*2");
    EXPECT_EQ(Field(Settings()->formula[3], kFormulaBytes), "a+1");
    for (int i = 0; i < kFormulaCount; ++i) EXPECT_EQ(State()->compileFailed[i], 0) << i;
}

TEST_F(SettingsDialogTest, SingleFormulaModeHidesThreeFieldsButStillCompilesThem) {
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        SetControlText(s, 201, "b+");   // typed before the switch
        ClickButton(s, kControlSingleFormula);
        OnDialogThread(s, [&] {
            EXPECT_EQ(Settings()->singleFormula, 1);
            for (int id : {201, 202, 203, 143, 144, 145, 146}) EXPECT_FALSE(Visible(dialog, id)) << id;
            EXPECT_TRUE(Visible(dialog, 204));
            EXPECT_EQ(State()->recompileNeeded, 1);
        });
        // The hidden formula is compiled on the next tick.
        AfterEachTick(s, 1, [&](int) {
            EXPECT_EQ(State()->compileFailed[0], 1);
            EXPECT_TRUE(Visible(dialog, 206));
        });
        ClickButton(s, kControlOk);
        OnDialogThread(s, [&] {
            EXPECT_TRUE(IsWindowVisible(dialog));
            EXPECT_TRUE(Visible(dialog, 206));
            EXPECT_EQ(Selection(dialog, 201), std::make_pair(2, 2));
        });
        ClickButton(s, kControlSingleFormula);
        OnDialogThread(s, [&] {
            EXPECT_EQ(Settings()->singleFormula, 0);
            for (int id : {201, 202, 203, 143, 144, 145, 146, 204}) EXPECT_TRUE(Visible(dialog, id)) << id;
        });
        ClickButton(s, kControlCancel);
    });
    EXPECT_EQ(result, kFilterSetupNotOk);
    EXPECT_EQ(Settings()->singleFormula, 0);
}

// A faulty formula that is hidden from the start keeps OK from closing too.
TEST_F(SettingsDialogTest, SingleFormulaModeWithAFaultyHiddenFormulaKeepsOkFromClosing) {
    Settings()->singleFormula = 1;
    SetField(Settings()->formula[2], kFormulaBytes, "r*(");
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] {
            EXPECT_EQ(IsDlgButtonChecked(dialog, kControlSingleFormula), BST_CHECKED);
            EXPECT_FALSE(Visible(dialog, 203));
            EXPECT_TRUE(Visible(dialog, 208));
        });
        ClickButton(s, kControlOk);
        OnDialogThread(s, [&] { EXPECT_TRUE(IsWindowVisible(dialog)); });
        SetControlText(s, 203, "r*(1)");
        ClickButton(s, kControlOk);
        EXPECT_TRUE(WaitForDialogClosed(s));
    });
    EXPECT_EQ(result, kFilterOk);
    EXPECT_EQ(Field(Settings()->formula[2], kFormulaBytes), "r*(1)");
}

TEST_F(SettingsDialogTest, AnEditRecompilesOnTheNextTickAndShowsOrHidesItsMarker) {
    RunSetup([&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] {
            PasteTextNow(GetDlgItem(dialog, 203), "r*(2");
            // Only marked: nothing compiles before the tick.
            EXPECT_EQ(State()->recompileNeeded, 1);
            EXPECT_EQ(State()->compileFailed[2], 0);
            EXPECT_FALSE(Visible(dialog, 208));
        });
        AfterEachTick(s, 1, [&](int) {
            EXPECT_EQ(Field(Settings()->formula[2], kFormulaBytes), "r*(2");
            EXPECT_EQ(State()->compileFailed[2], 1);
            EXPECT_EQ(State()->recompileNeeded, 0);
            EXPECT_EQ(State()->previewDirty, 0);   // drawn on that tick
            EXPECT_TRUE(Visible(dialog, 208));
            PasteTextNow(GetDlgItem(dialog, 203), "r*(2)");
        });
        AfterEachTick(s, 1, [&](int) {
            EXPECT_EQ(State()->compileFailed[2], 0);
            EXPECT_FALSE(Visible(dialog, 208));
        });
        ClickButton(s, kControlCancel);
    });
}

TEST_F(SettingsDialogTest, ValueSliderMoveShowsTheValueAndRedrawsOnTheNextTick) {
    RunSetup([&](DialogScript* s, HWND dialog) {
        AfterEachTick(
            s, 1,
            [&](int) {
                EXPECT_EQ(State()->previewDirty, 0);
                EXPECT_EQ(State()->sliderValue[2], 180);   // the frame was prepared with it
            },
            [&] {
                EXPECT_TRUE(MoveSliderNow(GetDlgItem(dialog, kControlSlider0 + 2), 180));
                EXPECT_EQ(Settings()->sliderValue[2], 180);
                EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + 2), "180");
                EXPECT_EQ(State()->previewDirty, 1);
                EXPECT_NE(State()->sliderValue[2], 180);   // not rendered yet
            });
        // A mouse click on the track, left of the thumb, moves it down.
        ClickControlAt(s, kControlSlider0 + 4, 2);
        OnDialogThread(s, [&] {
            EXPECT_EQ(Settings()->sliderValue[4], SliderPosition(dialog, kControlSlider0 + 4));
            EXPECT_LT(Settings()->sliderValue[4], 128);
            EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + 4), std::to_string(Settings()->sliderValue[4]));
            const int32_t others[] = {0, 255, 180, 100, -1, 1, 254, 33};
            for (int j = 0; j < kSliderCount; ++j)
                if (others[j] >= 0) {
                    EXPECT_EQ(Settings()->sliderValue[j], others[j]) << j;
                }
        });
        ClickButton(s, kControlCancel);
    });
}

TEST_F(SettingsDialogTest, AnimationVisitsNinePositionsOfTheSpanOnePerTick) {
    std::vector<int> times, positions;
    RunSetup([&](DialogScript* s, HWND dialog) {
        AfterEachTick(
            s, 10,
            [&](int) {
                times.push_back(Record(&host)->time);
                positions.push_back(SliderPosition(dialog, kControlFrameSlider));
            },
            [&] { SendMessageA(GetDlgItem(dialog, kControlAnimate), BM_CLICK, 0, 0); });
        ClickButton(s, kControlAnimate);   // off: time stays where it is
        int stopped = 0;
        OnDialogThread(s, [&] { stopped = Record(&host)->time; });
        WaitTicks(s, 2);
        OnDialogThread(s, [&] { EXPECT_EQ(Record(&host)->time, stopped); });
        ClickButton(s, kControlCancel);
    });
    const std::vector<int> expected = {12, 25, 37, 50, 62, 75, 87, 100, 0, 12};
    EXPECT_EQ(times, expected);
    EXPECT_EQ(positions, expected);
}

TEST_F(SettingsDialogTest, FrameSliderSetsTheTimeAndTheNextTickFetchesThatFrameOnce) {
    RunSetup([&](DialogScript* s, HWND dialog) {
        int fetchesBefore = 0;
        AfterEachTick(
            s, 2,
            [&](int tick) {
                EXPECT_EQ(host.fetchCount, fetchesBefore + 1) << tick;
                EXPECT_EQ(host.lastFetchTime, 40) << tick;
                EXPECT_EQ(State()->frameTime, 40) << tick;
            },
            [&] {
                fetchesBefore = host.fetchCount;
                EXPECT_TRUE(MoveSliderNow(GetDlgItem(dialog, kControlFrameSlider), 40));
                EXPECT_EQ(Record(&host)->time, 40);
                EXPECT_EQ(State()->previewDirty, 1);
                EXPECT_EQ(host.fetchCount, fetchesBefore);   // not before the tick
            });
        ClickButton(s, kControlCancel);
    });
    // Cancel restores the settings only; the time stays.
    EXPECT_EQ(Record(&host)->time, 40);
}

// A key press waiting in the queue stops a render after its first row: the
// old picture stays, previewDirty stays set, and the key then reaches the
// focused field. A WM_TIMER sent by hand is a tick (the id is not looked
// at), so the key is surely waiting when the render starts.
TEST_F(SettingsDialogTest, AKeyPressDuringARenderLeavesThePreviewDirtyAndReachesTheField) {
    RunSetup([&](DialogScript* s, HWND dialog) {
        OnDialogThread(s, [&] {
            HWND edit = GetDlgItem(dialog, 204);
            SetFocus(edit);
            SendMessageA(edit, EM_SETSEL, 0, 1);
            State()->previewDirty = 1;
            PostMessageA(edit, WM_KEYDOWN, VK_END, 1);
            SendMessageA(dialog, WM_TIMER, 1, 0);
            EXPECT_EQ(State()->previewDirty, 1);
            EXPECT_EQ(Selection(dialog, 204), std::make_pair(0, 1));   // the key still waits
        });
        AfterEachTick(s, 1, [&](int) {
            EXPECT_EQ(State()->previewDirty, 0);
            EXPECT_EQ(Selection(dialog, 204), std::make_pair(1, 1));
        });
        ClickButton(s, kControlCancel);
    });
}

// Both templates: control 106 is 160 x 120 at 6 from the client's right
// edge and 8 from its top, the frame slider as wide and 4 below it, the
// animation switch ending 10 from the right edge, 7 below the slider.
TEST_F(SettingsDialogTest, PreviewFrameSliderAndAnimationSwitchArePlacedAtTheTopRight) {
    for (bool sliderDialog : {false, true}) {
        SCOPED_TRACE(sliderDialog ? "slider dialog" : "full dialog");
        Settings()->standalone = sliderDialog;
        Settings()->showDialog = sliderDialog;
        RunSetup([&](DialogScript* s, HWND dialog) {
            OnDialogThread(s, [&] {
                RECT client = ClientRect(dialog);
                RECT preview = ControlClientRect(dialog, kControlPreview);
                RECT slider = ControlClientRect(dialog, kControlFrameSlider);
                RECT animate = ControlClientRect(dialog, kControlAnimate);
                EXPECT_EQ(preview.right - preview.left, 160);
                EXPECT_EQ(preview.bottom - preview.top, 120);
                EXPECT_EQ(preview.right, client.right - 6);
                EXPECT_EQ(preview.top, 8);
                EXPECT_TRUE(Visible(dialog, kControlPreview));
                EXPECT_EQ(slider.left, preview.left);
                EXPECT_EQ(slider.right - slider.left, 160);
                EXPECT_EQ(slider.top, preview.bottom + 4);
                EXPECT_GT(slider.bottom, slider.top);
                EXPECT_EQ(animate.right, client.right - 10);
                EXPECT_EQ(animate.top, slider.bottom + 7);
            });
            ClickButton(s, kControlCancel);
        });
    }
}

// The preview area shows the destination frame: at 160 x 120 pixel for
// pixel, blue, green and red as the render loop wrote them. Its outermost
// ring is left out: control 106 lies under the picture and draws its own
// frame there whenever it repaints after the dialog.
TEST_F(SettingsDialogTest, PreviewShowsTheFilteredFrame) {
    SetField(Settings()->formula[0], kFormulaBytes, "255-b");
    SetField(Settings()->formula[1], kFormulaBytes, "x");
    SetField(Settings()->formula[2], kFormulaBytes, "y*2");
    RunSetup([&](DialogScript* s, HWND dialog) {
        AfterEachTick(s, 1, [&](int) {
            WindowPicture picture;
            ASSERT_TRUE(CaptureWindow(dialog, &picture));
            RECT preview = ControlClientRect(dialog, kControlPreview);
            const HostPixelMap& destination = host.destination;
            int mismatches = 0;
            for (int y = 1; y < kHeight - 1; ++y)
                for (int x = 1; x < kWidth - 1; ++x) {
                    int px = picture.clientOrigin.x + preview.left + x;
                    int py = picture.clientOrigin.y + preview.top + y;
                    const uint8_t* shown = &picture.pixels[(static_cast<size_t>(py) * picture.width + px) * 4];
                    const uint8_t* rendered = &destination.pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                    if (std::memcmp(shown, rendered, 3) != 0 && mismatches++ < 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << int(shown[0]) << " "
                                      << int(shown[1]) << " " << int(shown[2]) << ", rendered " << int(rendered[0])
                                      << " " << int(rendered[1]) << " " << int(rendered[2]);
                }
            EXPECT_EQ(mismatches, 0);
            // And the render was the formulas' own.
            const uint8_t* corner = &destination.pixels[(static_cast<size_t>(10) * kWidth + 20) * 4];
            EXPECT_EQ(corner[1], 20);
            EXPECT_EQ(corner[2], (kHeight - 1 - 10) * 2);   // y counts from the last row
        });
        ClickButton(s, kControlCancel);
    });
}

// mapUsed[1], sliderUsed[2], sliderUsed[5]: sliders 2 and 3 under the map's
// label, slider 5 under its own; the rest go with labels and displays.
TEST_F(SettingsDialogTest, SliderDialogKeepsAndLabelsExactlyTheOfferedSliders) {
    FilterSettings* s = Settings();
    s->standalone = 1;
    s->showDialog = 1;
    s->mapUsed[1] = 1;
    s->sliderUsed[2] = 1;
    s->sliderUsed[5] = 1;
    SetField(s->mapLabel[1], kTextBytes, "Farbverlauf");
    SetField(s->sliderLabel[2], kTextBytes, "not shown");
    SetField(s->sliderLabel[5], kTextBytes, "Helligkeit");
    SetField(s->author, kTextBytes, "Ein Filter & sein Autor");
    int16_t result = RunSetup([&](DialogScript* script, HWND dialog) {
        OnDialogThread(script, [&] {
            const bool kept[kSliderCount] = {false, false, true, true, false, true, false, false};
            for (int j = 0; j < kSliderCount; ++j) {
                SCOPED_TRACE(j);
                EXPECT_EQ(GetDlgItem(dialog, kControlSlider0 + j) != nullptr, kept[j]);
                EXPECT_EQ(Visible(dialog, kControlValueDisplay0 + j), kept[j]);
                EXPECT_EQ(Visible(dialog, kControlSliderLabel0 + j), j == 5);
                if (kept[j]) {
                    EXPECT_EQ(SliderPosition(dialog, kControlSlider0 + j), s->sliderValue[j]);
                    EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + j), std::to_string(s->sliderValue[j]));
                }
            }
            EXPECT_EQ(ControlText(dialog, 136), "Helligkeit");
            for (int k = 0; k < kMapCount; ++k) EXPECT_EQ(Visible(dialog, kControlMapLabel0 + k), k == 1) << k;
            EXPECT_EQ(ControlText(dialog, 140), "Farbverlauf");
            EXPECT_EQ(ControlText(dialog, kControlAuthor), "Ein Filter & sein Autor");
            EXPECT_EQ(GetDlgItem(dialog, 204), nullptr);   // no formulas here
            State()->previewDirty = 1;
        });
        // No markers here; a tick still renders the preview.
        AfterEachTick(script, 1, [&](int) { EXPECT_EQ(State()->previewDirty, 0); });
        ClickButton(script, kControlOk);
        EXPECT_TRUE(WaitForDialogClosed(script));
    });
    EXPECT_EQ(result, kFilterOk);
}

// Moving a slider reads all slider controls again; a removed slider has no
// control and keeps the value it had (the original set it to 0).
TEST_F(SettingsDialogTest, RemovedSlidersKeepTheirValuesWhenAnotherSliderMoves) {
    FilterSettings* s = Settings();
    s->standalone = 1;
    s->showDialog = 1;
    s->mapUsed[1] = 1;
    s->sliderUsed[2] = 1;
    s->sliderUsed[5] = 1;
    const int32_t values[kSliderCount] = {10, 20, 30, 40, 50, 60, 70, 80};
    std::memcpy(s->sliderValue, values, sizeof values);
    int16_t result = RunSetup([&](DialogScript* script, HWND dialog) {
        MoveSlider(script, kControlSlider0 + 2, 99);
        MoveSlider(script, kControlSlider0 + 5, 5);
        OnDialogThread(script, [&] {
            EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + 2), "99");
            EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + 5), "5");
        });
        ClickButton(script, kControlOk);
    });
    EXPECT_EQ(result, kFilterOk);
    const int32_t expected[kSliderCount] = {10, 20, 99, 40, 50, 5, 70, 80};
    for (int j = 0; j < kSliderCount; ++j) EXPECT_EQ(s->sliderValue[j], expected[j]) << j;
}

// A standalone filter's OK ends the dialog at once: a formula made faulty
// while the dialog is open is not compiled.
TEST_F(SettingsDialogTest, StandaloneSliderDialogClosesOnOkWithoutCompiling) {
    Settings()->standalone = 1;
    Settings()->showDialog = 1;
    int16_t result = RunSetup([&](DialogScript* s, HWND) {
        OnDialogThread(s, [&] {
            EXPECT_EQ(State()->compileFailed[0], 0);
            SetField(Settings()->formula[0], kFormulaBytes, "b+");
        });
        ClickButton(s, kControlOk);
        EXPECT_TRUE(WaitForDialogClosed(s));
    });
    EXPECT_EQ(result, kFilterOk);
    EXPECT_EQ(State()->compileFailed[0], 0);
    EXPECT_EQ(Field(Settings()->formula[0], kFormulaBytes), "b+");
}

// Formulas with quotes, backslashes, line breaks, tabs and high bytes and
// all eight sliders go out through save and come back through load.
TEST_F(SettingsDialogTest, SaveThenLoadThroughTheDialogRestoresFormulasAndSliders) {
    std::string file = TempPath("round-trip.qvs");
    std::remove(file.c_str());
    const std::string formulas[kFormulaCount] = {
        "b*ctl(0)/255 // \"quoted\" 'x' \\", "(g+ctl(1))\r\n/2\t", "r // \xE4\x80\xFF", LongFormula()};
    const int values[kSliderCount] = {3, 250, 0, 255, 17, 128, 64, 9};
    int16_t result = RunSetup([&](DialogScript* s, HWND dialog) {
        for (int i = 0; i < kFormulaCount; ++i) SetControlText(s, kControlFormulaEdit0 + i, formulas[i]);
        for (int j = 0; j < kSliderCount; ++j) MoveSlider(s, kControlSlider0 + j, values[j]);
        WaitTicks(s, 1);   // the edits reach the record, which is what is saved
        QueueFileAnswer(s, {false, file});
        ClickButton(s, kControlSave);
        // Something else in the controls and the record, then load.
        for (int i = 0; i < kFormulaCount; ++i) SetControlText(s, kControlFormulaEdit0 + i, "0");
        for (int j = 0; j < kSliderCount; ++j) MoveSlider(s, kControlSlider0 + j, 1);
        WaitTicks(s, 1);
        QueueFileAnswer(s, {false, file});
        ClickButton(s, kControlLoad);
        OnDialogThread(s, [&] {
            for (int i = 0; i < kFormulaCount; ++i) {
                EXPECT_EQ(ControlText(dialog, kControlFormulaEdit0 + i), formulas[i]) << i;
                EXPECT_EQ(Field(Settings()->formula[i], kFormulaBytes), formulas[i]) << i;
            }
            for (int j = 0; j < kSliderCount; ++j) {
                EXPECT_EQ(SliderPosition(dialog, kControlSlider0 + j), values[j]) << j;
                EXPECT_EQ(ControlText(dialog, kControlValueDisplay0 + j), std::to_string(values[j])) << j;
                EXPECT_EQ(Settings()->sliderValue[j], values[j]) << j;
            }
        });
        ClickButton(s, kControlOk);
        EXPECT_TRUE(WaitForDialogClosed(s));
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fileQuestions, (std::vector<std::string>{"save", "open"}));
    std::ifstream in(file, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved.substr(0, 9), "%RGB-1.0\r");
    in.close();
    std::remove(file.c_str());
    EXPECT_EQ(result, kFilterOk);
}

// A file that fails to read gives message 1027 (over the dialog, which it
// holds modal) and leaves the record as the controls show it, even where
// the reading had already changed it.
TEST_F(SettingsDialogTest, AFileThatFailsToReadGivesMessage1027AndKeepsWhatTheControlsShow) {
    std::vector<std::string> good = {"%RGB-1.0"};
    for (int j = 0; j < kSliderCount; ++j) good.push_back(SliderLine(200 + j));
    for (const char* formula : {"b/3", "", "g/3", "", "r/3", "", "a/3", ""}) good.push_back(formula);
    std::vector<std::string> wrongHeader = good;
    wrongHeader[0] = "%RGB-1.1";
    std::vector<std::string> noFinalEmptyLine(good.begin(), good.end() - 1);
    std::string crlf;
    for (const std::string& line : good) crlf += line + "\r\n";
    const struct { const char* name; std::string bytes; } cases[] = {
        {"wrong header", SettingsFileText(wrongHeader)},
        {"no final empty line", SettingsFileText(noFinalEmptyLine)},
        {"CR LF line ends", crlf},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = TempPath("bad.qvs");
        WriteFile(file, c.bytes);
        std::vector<std::string> shownFormulas;
        std::vector<int> shownSliders;
        RunSetup([&](DialogScript* s, HWND dialog) {
            // Shown but not yet in the record: the edit waits for a tick.
            OnDialogThread(s, [&] { SetDlgItemTextA(dialog, 202, "g*3"); });
            MoveSlider(s, kControlSlider0 + 6, 66);
            QueueFileAnswer(s, {false, file});
            PostToDialogThread(s, [dialog] { SendMessageA(GetDlgItem(dialog, kControlLoad), BM_CLICK, 0, 0); });
            AnsweredMessage box;
            if (AnswerMessageBox(s, IDOK, &box)) {
                EXPECT_EQ(box.text, kReadFailedText);
                EXPECT_EQ(box.caption, "Begrenzer");
                EXPECT_TRUE(box.ownedByDialog);
                EXPECT_TRUE(box.dialogDisabled);
            }
            OnDialogThread(s, [&] {
                for (int i = 0; i < kFormulaCount; ++i) {
                    shownFormulas.push_back(ControlText(dialog, kControlFormulaEdit0 + i));
                    EXPECT_EQ(Field(Settings()->formula[i], kFormulaBytes), shownFormulas.back()) << i;
                }
                for (int j = 0; j < kSliderCount; ++j) {
                    shownSliders.push_back(SliderPosition(dialog, kControlSlider0 + j));
                    EXPECT_EQ(Settings()->sliderValue[j], shownSliders.back()) << j;
                }
                EXPECT_EQ(State()->compileFailed[1], 0);   // compiled after the failure
            });
            ClickButton(s, kControlOk);
        });
        EXPECT_EQ(shownFormulas.size(), 4u);
        if (shownFormulas.size() == 4) {
            EXPECT_EQ(shownFormulas[1], "g*3");
        }
        EXPECT_EQ(shownSliders.size(), 8u);
        if (shownSliders.size() == 8) {
            EXPECT_EQ(shownSliders[6], 66);
        }
        EXPECT_EQ(messages.size(), 1u);
        std::remove(file.c_str());
    }
}

TEST_F(SettingsDialogTest, CancelledFileQuestionsChangeNothingAndShowNothing) {
    std::vector<uint8_t> before(sizeof(FilterSettings));
    RunSetup([&](DialogScript* s, HWND) {
        OnDialogThread(s, [&] { std::memcpy(before.data(), Settings(), before.size()); });
        QueueFileAnswer(s, {true, ""});
        ClickButton(s, kControlLoad);
        QueueFileAnswer(s, {true, ""});
        ClickButton(s, kControlSave);
        OnDialogThread(s, [&] { EXPECT_EQ(std::memcmp(before.data(), Settings(), before.size()), 0); });
        ClickButton(s, kControlOk);
    });
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(fileQuestions, (std::vector<std::string>{"open", "save"}));
}

}  // namespace
