// The host's window classes Slider and gedit from quelinfo.dll, used the way
// the module's dialogs use them: children of a dialog, sliders made at run
// time under the host's instance, a gedit control from a dialog template.
// The dialog's procedure records every WM_COMMAND it gets.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "host/quelinfo_windows.h"

namespace {

// Control ID of the template's gedit control; the edit test filters the recorded commands by it.
constexpr int kEditId = 204;
constexpr int kTemplateSliderId = 410;
// Slider style bits, passed to the control as given; these tests only check behaviour across them.
constexpr DWORD kFrameStyle = 0x02;
constexpr DWORD kValueStyle = 0x53;
// The range message takes the minimum in the low word and the maximum in the high word, as
// MAKELPARAM(10, 20) giving a 10 to 20 range shows below; here the minimum is 0 and the maximum is
// 255.
constexpr LPARAM kZeroTo255 = 0x00FF0000;
// Pixel size of every slider MakeSlider creates; Print and Picture assume the client area is
// exactly kSliderWidth by kSliderHeight.
constexpr int kSliderWidth = 135;
constexpr int kSliderHeight = 16;
constexpr int kMiddleY = kSliderHeight / 2;

// One WM_COMMAND as received: the control ID from LOWORD(wParam), the notification code from
// HIWORD(wParam), and the sender's handle from lParam.
struct Command {
    int id;
    int code;
    HWND control;
};

// The LPARAM given to CreateDialogIndirectParamA arrives with WM_INITDIALOG and is kept in
// DWLP_USER, so later WM_COMMANDs can reach the log; messages before that find a null pointer and
// are not recorded, and FALSE hands all other messages to the default dialog handling.
INT_PTR CALLBACK RecordingDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_COMMAND) {
        auto* log = reinterpret_cast<std::vector<Command>*>(GetWindowLongPtrA(dialog, DWLP_USER));
        if (log) log->push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
        return TRUE;
    }
    return FALSE;
}

// An in-memory dialog template: the header, then DWORD-aligned items.
struct DialogTemplate {
    // The template as 16-bit words; the vector's storage is aligned for any fundamental type, so
    // the template starts on a DWORD boundary and Item pads relative to that start.
    std::vector<WORD> words;

    // Low word first, which is the little-endian layout the template expects.
    void Dword(DWORD value) {
        words.push_back(LOWORD(value));
        words.push_back(HIWORD(value));
    }
    // Copies each UTF-16 code unit and ends with a zero word, so Text(L"") writes a single zero,
    // which is an empty string.
    void Text(const wchar_t* text) {
        for (; *text; ++text) words.push_back(static_cast<WORD>(*text));
        words.push_back(0);
    }
    // Writes style, extended style 0, the item count, x and y 0, then width and height, then zero
    // words for menu, class and title: 13 words, 26 bytes in all.
    void Header(DWORD style, WORD itemCount, short width, short height) {
        Dword(style);
        Dword(0);
        // itemCount must match the number of Item calls that follow; SetUpTestSuite passes 2 for
        // its two items.
        words.insert(words.end(), {itemCount, 0, 0, static_cast<WORD>(width), static_cast<WORD>(height)});
        words.insert(words.end(), {0, 0, 0});   // no menu, the dialog class, no title
    }
    // Each item holds style, extended style, position, size and a WORD ID, then the class named by
    // string rather than by atom, an empty title and a zero creation-data size.
    void Item(const wchar_t* className, int id, DWORD style, short x, short y, short width, short height) {
        // An odd word count leaves the end two bytes past a DWORD boundary; after the 13-word
        // header one padding word brings it to 28 bytes.
        if (words.size() % 2) words.push_back(0);
        Dword(style);
        Dword(0);
        words.insert(words.end(), {static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width),
                                   static_cast<WORD>(height), static_cast<WORD>(id)});
        Text(className);
        Text(L"");
        words.push_back(0);   // no creation data
    }
};

// One dialog for the whole suite: closing a window the display had to map
// costs seconds under wine without a window manager. Each test's sliders
// go with the test.
class WindowClassesTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; the modeless dialog is given &commands, so the
    // recording procedure writes into the static log.
    static void SetUpTestSuite() {
        DialogTemplate form;
        form.Header(WS_POPUP | WS_BORDER | WS_VISIBLE, 2, 300, 150);
        // The module's formula field style: border, tab stop, multi-line,
        // return allowed, automatic vertical scrolling.
        form.Item(L"gedit", kEditId, 0x50811044, 10, 10, 180, 48);
        // Made under the test program's instance, not the host's.
        form.Item(L"Slider", kTemplateSliderId, WS_CHILD | WS_VISIBLE | kValueStyle, 10, 70, 90, 10);
        // A failed creation leaves dialog null, and each test's SetUp then fails on its assertion
        // instead of using a null parent.
        dialog = CreateDialogIndirectParamA(GetModuleHandleA(nullptr),
                                            reinterpret_cast<const DLGTEMPLATE*>(form.words.data()), nullptr,
                                            RecordingDialogProcedure, reinterpret_cast<LPARAM>(&commands));
    }
    // Sliders have already been destroyed by each TearDown; destroying the dialog also takes the
    // two template controls with it.
    static void TearDownTestSuite() {
        if (dialog) DestroyWindow(dialog);
        dialog = nullptr;
    }
    // Clearing the shared log makes each test's notification counts start from zero.
    void SetUp() override {
        ASSERT_NE(dialog, nullptr);
        commands.clear();
    }
    // Only the sliders this test made; the template controls stay for the following tests.
    void TearDown() override {
        for (HWND slider : made) DestroyWindow(slider);
    }

    // As the module's dialog makes its sliders.
    HWND MakeSlider(DWORD styleBits, int id, int y = 100) {
        // Unlike the template slider, these are created under QuHostInstance(); WS_CHILD and
        // WS_VISIBLE are always added to the given bits, and the ID travels in the HMENU argument.
        HWND slider = CreateWindowExA(0, "Slider", "", styleBits | WS_CHILD | WS_VISIBLE, 10, y, kSliderWidth,
                                      kSliderHeight, dialog, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                      QuHostInstance(), nullptr);
        // EXPECT rather than ASSERT because the helper returns a value; a null handle is still
        // recorded, and DestroyWindow on it in TearDown just fails.
        EXPECT_NE(slider, nullptr);
        made.push_back(slider);
        return slider;
    }

    // Keeps the order in which the commands arrived.
    std::vector<Command> CommandsFrom(int id) const {
        std::vector<Command> found;
        for (const Command& c : commands)
            if (c.id == id) found.push_back(c);
        return found;
    }

    // commands and dialog are shared by the whole suite; made belongs to the fixture object, which
    // gtest creates anew for each test.
    static std::vector<Command> commands;
    static HWND dialog;
    std::vector<HWND> made;
};

std::vector<Command> WindowClassesTest::commands;
HWND WindowClassesTest::dialog = nullptr;

int Position(HWND slider) { return static_cast<int>(SendMessageA(slider, kQuSliderGetPosition, 0, 0)); }

void SetPosition(HWND slider, int position) {
    // The position goes in wParam; the case table expects -1, passed this way, to end at the
    // minimum 0.
    SendMessageA(slider, kQuSliderSetPosition, static_cast<WPARAM>(position), 0x10000);
}

// The WORD casts keep the low 16 bits, so a negative coordinate such as -50 becomes 0xFFCE, the
// form a captured mouse reports left of the window.
LPARAM At(int x, int y = kMiddleY) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// SendMessageA runs the slider's handler before returning, so capture, focus and position changes
// are visible right after each call.
void Click(HWND slider, int x) {
    SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, At(x));
    SendMessageA(slider, WM_LBUTTONUP, 0, At(x));
}

// lParam 1 is a repeat count of one with no other key flags.
void Key(HWND slider, WPARAM key) { SendMessageA(slider, WM_KEYDOWN, key, 1); }

// The buffer starts zeroed, so a failed lookup gives an empty name.
std::string ClassName(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// A plain TEST: only class registration is checked, and no dialog is needed.
TEST(WindowClassRegistration, BothClassesBelongToTheHostInstanceAndAreGlobal) {
    ASSERT_NE(QuHostInstance(), nullptr);
    for (const char* name : {QU_SLIDER_CLASS, QU_EDIT_CLASS}) {
        SCOPED_TRACE(name);
        WNDCLASSEXA info = {};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetClassInfoExA(QuHostInstance(), name, &info));
        EXPECT_TRUE(info.style & CS_GLOBALCLASS);
        // Looking the class up through the test program's instance succeeds only because the class
        // is global.
        EXPECT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), name, &info));
    }
    // Registering again finds both and succeeds.
    EXPECT_TRUE(QuRegisterClasses());
}

// The template names the classes but is created under the program's instance, so finding these
// controls shows the global classes resolve there.
TEST_F(WindowClassesTest, TemplateControlsOfTheHostClassesAreMadeUnderAnyInstance) {
    EXPECT_EQ(ClassName(GetDlgItem(dialog, kEditId)), "gedit");
    EXPECT_EQ(ClassName(GetDlgItem(dialog, kTemplateSliderId)), "Slider");
}

// With range 0 to 255, the table shows clamping at both ends: 256 and 70000 give 255, and -1 gives
// 0.
TEST_F(WindowClassesTest, RangeAndPositionRoundTripClampedAndSilent) {
    HWND slider = MakeSlider(kValueStyle, 401);
    SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
    const struct { int set, expected; } cases[] = {{0, 0}, {128, 128}, {255, 255}, {256, 255}, {70000, 255},
                                                   {-1, 0}, {17, 17}};
    for (const auto& c : cases) {
        SetPosition(slider, c.set);
        EXPECT_EQ(Position(slider), c.expected) << c.set;
    }

    // A narrower range pulls the position in.
    SetPosition(slider, 255);
    // The position 255 is pulled down to the new maximum 20, and a later 5 rises to the minimum
    // 10.
    SendMessageA(slider, kQuSliderSetRange, 0, MAKELPARAM(10, 20));
    EXPECT_EQ(Position(slider), 20);
    SetPosition(slider, 5);
    EXPECT_EQ(Position(slider), 10);

    // Both ends are unsigned 16-bit numbers.
    SendMessageA(slider, kQuSliderSetRange, 0, static_cast<LPARAM>(0xFFFF0000u));
    SetPosition(slider, 65535);
    EXPECT_EQ(Position(slider), 65535);
    SetPosition(slider, 40000);
    EXPECT_EQ(Position(slider), 40000);

    // A frame slider over an empty span holds 0.
    SendMessageA(slider, kQuSliderSetRange, 0, 0);
    EXPECT_EQ(Position(slider), 0);
    SetPosition(slider, 3);
    EXPECT_EQ(Position(slider), 0);

    // Neither range nor position messages produce any WM_COMMAND.
    EXPECT_TRUE(CommandsFrom(401).empty());
}

TEST_F(WindowClassesTest, AClickOnTheTrackMovesThereFocusesAndTellsTheParent) {
    // Each style gets a new slider with the same ID 402; earlier ones stay until TearDown but
    // receive no input, so the cleared log holds only the current slider's commands.
    for (DWORD style : {kFrameStyle, kValueStyle, DWORD(0)}) {
        SCOPED_TRACE(style);
        commands.clear();
        HWND slider = MakeSlider(style, 402);
        SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
        SetPosition(slider, 128);

        // Capture and focus must both be taken on button down, before the button is released.
        SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, At(0));
        EXPECT_EQ(GetCapture(), slider);
        EXPECT_EQ(GetFocus(), slider);
        SendMessageA(slider, WM_LBUTTONUP, 0, At(0));
        EXPECT_NE(GetCapture(), slider);
        EXPECT_EQ(Position(slider), 0);

        // x 134 is the last pixel and gives 255; x 67 gives about 128, with 2 allowed for
        // pixel-to-value rounding.
        Click(slider, kSliderWidth - 1);
        EXPECT_EQ(Position(slider), 255);
        Click(slider, kSliderWidth / 2);
        EXPECT_NEAR(Position(slider), 128, 2);

        // One notification per move, from this control, the code ignored.
        // (A gedit control that had the focus may report losing it.)
        std::vector<Command> moves = CommandsFrom(402);
        // Three moves: 128 to 0, 0 to 255, then 255 to about 128; the earlier SetPosition sent
        // nothing.
        ASSERT_EQ(moves.size(), 3u);
        for (const Command& move : moves) EXPECT_EQ(move.control, slider);
        // Any command sent with this slider's handle must carry its ID.
        for (const Command& c : commands) EXPECT_TRUE(c.control != slider || c.id == 402);

        // Further right is never less.
        int last = -1;
        // Twenty clicks at x 0, 7, up to 133; each must give a position at least as large as the
        // one before.
        for (int x = 0; x < kSliderWidth; x += 7) {
            Click(slider, x);
            EXPECT_GE(Position(slider), last) << x;
            last = Position(slider);
        }
    }
}

// With an empty range neither a click nor VK_END changes the position or sends a notification.
TEST_F(WindowClassesTest, AClickOnAnEmptyRangeChangesAndTellsNothing) {
    HWND slider = MakeSlider(kFrameStyle, 409);
    SendMessageA(slider, kQuSliderSetRange, 0, 0);
    Click(slider, kSliderWidth / 2);
    Key(slider, VK_END);
    EXPECT_EQ(Position(slider), 0);
    EXPECT_TRUE(CommandsFrom(409).empty());
}

TEST_F(WindowClassesTest, DraggingTheThumbFollowsTheMouseWithoutAJump) {
    HWND slider = MakeSlider(kValueStyle, 403);
    SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
    SetPosition(slider, 100);
    RECT thumb;
    ASSERT_TRUE(HostSliderThumbRect(slider, &thumb));
    // Grabbing off-centre shows whether the thumb jumps to centre itself on the mouse.
    int grab = thumb.left + 1;   // off the thumb's centre

    // A press on the thumb itself neither moves it nor notifies.
    SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, At(grab));
    EXPECT_EQ(Position(slider), 100);
    EXPECT_TRUE(CommandsFrom(403).empty());

    SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, At(grab + 20));
    int moved = Position(slider);
    EXPECT_GT(moved, 100);
    ASSERT_FALSE(CommandsFrom(403).empty());
    EXPECT_EQ(CommandsFrom(403).back().control, slider);

    // Returning to the grab point gives exactly 100 again, so the drag keeps the offset from where
    // the thumb was grabbed.
    SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, At(grab));
    EXPECT_EQ(Position(slider), 100);
    // The mouse is captured: beyond either end the thumb stops there.
    SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, At(-50));
    EXPECT_EQ(Position(slider), 0);
    SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, At(kSliderWidth + 50));
    EXPECT_EQ(Position(slider), 255);
    // Four notifications: to above 100, back to 100, to 0 and to 255.
    EXPECT_EQ(CommandsFrom(403).size(), 4u);

    // After release the capture is gone, and a move without the button changes nothing.
    SendMessageA(slider, WM_LBUTTONUP, 0, At(kSliderWidth + 50));
    SendMessageA(slider, WM_MOUSEMOVE, 0, At(0));
    EXPECT_EQ(Position(slider), 255);
    EXPECT_EQ(CommandsFrom(403).size(), 4u);
}

TEST_F(WindowClassesTest, HostSliderThumbRectKnowsOnlySliders) {
    RECT thumb;
    // Both the gedit control and the dialog are refused.
    EXPECT_FALSE(HostSliderThumbRect(GetDlgItem(dialog, kEditId), &thumb));
    EXPECT_FALSE(HostSliderThumbRect(dialog, &thumb));
    HWND slider = MakeSlider(kFrameStyle, 404);
    SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
    SetPosition(slider, 0);
    ASSERT_TRUE(HostSliderThumbRect(slider, &thumb));
    // At the minimum the thumb touches the left edge, at the maximum the right edge at 135, and it
    // spans the full height of 16.
    EXPECT_EQ(thumb.left, 0);
    SetPosition(slider, 255);
    ASSERT_TRUE(HostSliderThumbRect(slider, &thumb));
    EXPECT_EQ(thumb.right, kSliderWidth);
    EXPECT_EQ(thumb.bottom - thumb.top, kSliderHeight);
}

TEST_F(WindowClassesTest, KeysMoveByOneByATenthAndToTheEnds) {
    HWND slider = MakeSlider(kValueStyle, 405);
    SetFocus(slider);
    // Without DLGC_WANTARROWS the dialog manager would take the arrow keys for its own navigation.
    EXPECT_TRUE(SendMessageA(slider, WM_GETDLGCODE, 0, 0) & DLGC_WANTARROWS);
    SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
    SetPosition(slider, 100);

    // Arrows move by 1; Page Up and Page Down move by 25, a tenth of 255 rounded down; End and
    // Home jump to the ends; 'A' is ignored. Ten of the eleven keys change the position.
    const struct { WPARAM key; int expected; } steps[] = {
        {VK_RIGHT, 101}, {VK_UP, 102}, {VK_LEFT, 101}, {VK_DOWN, 100}, {VK_PRIOR, 125}, {VK_NEXT, 100},
        {VK_END, 255},   {VK_HOME, 0}, {VK_PRIOR, 25}, {VK_NEXT, 0}, {'A', 0}};
    for (const auto& step : steps) {
        Key(slider, step.key);
        EXPECT_EQ(Position(slider), step.expected) << step.key;
    }
    EXPECT_EQ(CommandsFrom(405).size(), 10u);

    // At either end a key that would leave the range changes nothing.
    commands.clear();
    // At 0, Left, Home and Page Down change nothing; End moves to 255 and is the one notification;
    // at 255, Right and Page Up change nothing.
    Key(slider, VK_LEFT);
    Key(slider, VK_HOME);
    Key(slider, VK_NEXT);
    EXPECT_EQ(Position(slider), 0);
    Key(slider, VK_END);
    Key(slider, VK_RIGHT);
    Key(slider, VK_PRIOR);
    EXPECT_EQ(Position(slider), 255);
    EXPECT_EQ(CommandsFrom(405).size(), 1u);
}

// A global, because the painter is a bare function pointer with no context argument.
std::vector<HWND> gPaintedSliders;

void RecordingPainter(HWND slider, HDC dc) {
    // Records only paints that come with a device context.
    if (dc) gPaintedSliders.push_back(slider);
}

int TimesPainted(HWND slider) {
    int times = 0;
    for (HWND painted : gPaintedSliders) times += painted == slider;
    return times;
}

void PaintNow(HWND slider) {
    // Erasing invalidation followed by UpdateWindow paints the slider before the call returns.
    InvalidateRect(slider, nullptr, TRUE);
    UpdateWindow(slider);
}

TEST_F(WindowClassesTest, PaintingCallsTheInstalledPainterWithTheSlider) {
    HWND withPainter = MakeSlider(kValueStyle, 406, 100);
    HWND withDefault = MakeSlider(kFrameStyle, 407, 120);
    SendMessageA(withPainter, kQuSliderSetPainter, 0, reinterpret_cast<LPARAM>(RecordingPainter));
    SendMessageA(withDefault, kQuSliderSetPainter, 0, reinterpret_cast<LPARAM>(QuDefaultSliderPainter));
    gPaintedSliders.clear();

    PaintNow(withPainter);
    PaintNow(withDefault);
    EXPECT_GE(TimesPainted(withPainter), 1);
    // Every recorded paint came from withPainter, so the default painter on withDefault recorded
    // nothing.
    EXPECT_EQ(gPaintedSliders.size(), static_cast<size_t>(TimesPainted(withPainter)));

    // Null puts the default painter back.
    SendMessageA(withPainter, kQuSliderSetPainter, 0, 0);
    gPaintedSliders.clear();
    PaintNow(withPainter);
    EXPECT_TRUE(gPaintedSliders.empty());
}

const COLORREF kPainterColour = RGB(255, 0, 0);

// Fills the whole client area; the brush is deleted once used.
void RedPainter(HWND slider, HDC dc) {
    RECT client;
    GetClientRect(slider, &client);
    HBRUSH red = CreateSolidBrush(kPainterColour);
    FillRect(dc, &client, red);
    DeleteObject(red);
}

// The slider's client area as WM_PRINTCLIENT draws it, one COLORREF a pixel.
struct Picture {
    std::vector<COLORREF> pixels;
    // Row-major, kSliderWidth pixels per row: pixel (x, y) is at y * 135 + x.
    COLORREF At(int x, int y) const { return pixels[y * kSliderWidth + x]; }
};

// Renders through WM_PRINTCLIENT into a memory DC holding a screen-compatible bitmap of the
// slider's size, then reads every pixel back; the old bitmap is selected back in before the new
// one is deleted.
Picture Print(HWND slider) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, kSliderWidth, kSliderHeight);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageA(slider, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    Picture picture;
    for (int y = 0; y < kSliderHeight; ++y)
        for (int x = 0; x < kSliderWidth; ++x) picture.pixels.push_back(GetPixel(dc, x, y));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return picture;
}

TEST_F(WindowClassesTest, EveryStyleShowsThePositionOverThePaintersBackground) {
    for (DWORD style : {DWORD(0), DWORD(0x01), DWORD(0x02), DWORD(0x10), DWORD(0x40), DWORD(0x13), kValueStyle}) {
        SCOPED_TRACE(style);
        HWND slider = MakeSlider(style, 408);
        SendMessageA(slider, kQuSliderSetRange, 0, kZeroTo255);
        SendMessageA(slider, kQuSliderSetPainter, 0, reinterpret_cast<LPARAM>(RedPainter));
        RECT thumb;

        SetPosition(slider, 0);
        Picture atMinimum = Print(slider);
        ASSERT_TRUE(HostSliderThumbRect(slider, &thumb));
        // The thumb's centre is measured at each end, since its width may depend on the style.
        int minimumCentre = (thumb.left + thumb.right) / 2;
        SetPosition(slider, 255);
        Picture atMaximum = Print(slider);
        ASSERT_TRUE(HostSliderThumbRect(slider, &thumb));
        int maximumCentre = (thumb.left + thumb.right) / 2;

        // The painter's background is there, away from track and thumb...
        EXPECT_EQ(atMinimum.At(kSliderWidth - 1, 0), kPainterColour);
        EXPECT_EQ(atMaximum.At(0, 0), kPainterColour);
        // ...and the position is drawn over it.
        EXPECT_NE(atMinimum.At(minimumCentre, kMiddleY), kPainterColour);
        EXPECT_NE(atMaximum.At(maximumCentre, kMiddleY), kPainterColour);
        EXPECT_NE(atMinimum.pixels, atMaximum.pixels);
    }
}

// Up to 255 characters, and an empty string if nothing is read.
std::string Text(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof text);
    return text;
}

TEST_F(WindowClassesTest, GeditHoldsLinesAndSelectionsAndReportsChanges) {
    HWND edit = GetDlgItem(dialog, kEditId);
    ASSERT_NE(edit, nullptr);

    SetWindowTextA(edit, "255-r");
    EXPECT_EQ(Text(edit), "255-r");
    SetWindowTextA(edit, "x = 1\r\ny = 2");
    EXPECT_EQ(Text(edit), "x = 1\r\ny = 2");
    // 12 characters: five in "x = 1", the two of CR LF, and five in "y = 2".
    EXPECT_EQ(GetWindowTextLengthA(edit), 12);
    EXPECT_EQ(SendMessageA(edit, EM_GETLINECOUNT, 0, 0), 2);

    DWORD start = 0, end = 0;
    // Selects characters 2 to 5, the "= 1" of the first line.
    SendMessageA(edit, EM_SETSEL, 2, 5);
    SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);

    // Counts only EN_CHANGE from the edit; other codes, such as focus notifications, are skipped.
    auto changes = [&] {
        int count = 0;
        for (const Command& c : CommandsFrom(kEditId)) {
            if (c.code != EN_CHANGE) continue;
            EXPECT_EQ(c.control, edit);
            ++count;
        }
        return count;
    };
    commands.clear();
    // TRUE makes the replacement undoable; "= 1" becomes "Q", and the caret ends after it at 3.
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("Q"));
    EXPECT_EQ(Text(edit), "x Q\r\ny = 2");
    EXPECT_EQ(changes(), 1);

    // Typed as a user would, at the caret after the replacement.
    SendMessageA(edit, WM_CHAR, 'z', 1);
    EXPECT_EQ(Text(edit), "x Qz\r\ny = 2");
    EXPECT_EQ(changes(), 2);
}

}  // namespace
