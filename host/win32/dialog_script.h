// Driving a module's modal dialog from a script, for the test host and the
// dialog tests.
//
// The setup call runs the dialog modally on the calling thread (the "dialog
// thread"), so the script runs on a second thread (the "script thread") and
// hands every action to the dialog thread as a job: a message posted to a
// hidden window that the dialog thread owns. The dialog's modal loop, and
// the loop of any message box or other dialog it opens, fetch that message
// and run the job between two of the dialog's own messages. So a job never
// runs in the middle of a timer tick or a render (the render loop only
// peeks for key and mouse presses, it fetches nothing), and what a job
// reads is a consistent state.
//
// Timer ticks are counted by a WH_GETMESSAGE hook on the dialog thread: it
// sees each WM_TIMER of the dialog as the loop fetches it. To act right
// after a tick, the hook posts a job of its own at that moment; posted
// messages come before the next WM_TIMER, so the job runs after exactly
// that tick has been handled and before the next one.
//
// One script at a time; every wait is bounded. A job the dialog thread does
// not take up within kScriptJobTimeoutMs means the thread is stuck; the
// process then ends with a message rather than hanging.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "entry/settings_record.h"

constexpr DWORD kScriptJobTimeoutMs = 30000;
constexpr DWORD kScriptWaitTimeoutMs = 15000;   // for a window to appear or go

// A message box the script answered.
struct AnsweredMessage {
    std::string caption;
    std::string text;
    bool ownedByDialog;   // the box's owner was the dialog being driven
    bool dialogDisabled;  // the dialog was disabled while the box was open
};

// An answer for the next file-name question: a name, or cancel.
struct FileAnswer {
    bool cancel;
    std::string name;
};

struct DialogScript {
    DWORD dialogThread;
    HWND helper;          // the dialog thread's hidden job window
    HHOOK messageHook;
    HANDLE scriptThread;
    std::function<void(DialogScript*)> body;
    HWND dialog;          // the dialog being driven, once found (set on the dialog thread)

    // Read and written on the dialog thread only.
    long ticks;           // WM_TIMER messages of `dialog` fetched so far
    int tickJobsLeft;
    std::function<void(int)> tickJob;
    HANDLE tickJobsDone;
    std::deque<FileAnswer> fileAnswers;
    std::vector<std::string> fileQuestions;   // "open" or "save", in order; read after the end
    int unansweredQuestions;                  // becomes a failure at the end

    // Written on the script thread; read after FinishDialogScript.
    std::vector<AnsweredMessage> messages;
    std::vector<std::string> failures;   // what the script could not do
};

// On the dialog thread, before the call that runs the dialog: makes the job
// window, hooks the thread and starts `body` on the script thread.
bool StartDialogScript(DialogScript* script, std::function<void(DialogScript*)> body);
// On the dialog thread, after that call returned: serves jobs until the
// script has ended, then unhooks and cleans up. A script that left a dialog
// or a message box open has them cancelled and notes it as a failure.
void FinishDialogScript(DialogScript* script);

// What the script thread may do. Each waits until the dialog thread has
// done it, unless said otherwise.

// Runs `work` on the dialog thread.
void OnDialogThread(DialogScript* script, const std::function<void()>& work);
// Runs `work` on the dialog thread without waiting: for actions that may
// open a modal loop (a message box, a file dialog) and so return only once
// that loop has ended. Sync() afterwards waits until the dialog thread is
// back in a message loop, be it the dialog's or the new one.
void PostToDialogThread(DialogScript* script, std::function<void()> work);
void Sync(DialogScript* script);

// Waits for a visible dialog of the dialog thread that has a control
// `markerControl` (so message boxes do not count) and has painted itself
// once; null after the timeout. (Posted jobs come before WM_PAINT, so
// without the wait a script could see the dialog before its first paint.)
HWND WaitForDialog(DialogScript* script, int markerControl);
// Waits until the dialog window is gone; false after the timeout.
bool WaitForDialogClosed(DialogScript* script);
bool DialogOpen(DialogScript* script);

// Waits until `count` more timer ticks of the dialog have been handled.
void WaitTicks(DialogScript* script, int count);
// Runs `work(k)` on the dialog thread right after each of the next `count`
// ticks (k = 0 .. count-1) and returns after the last. `first`, when given,
// runs on the dialog thread just before the counting starts, so no tick
// comes between it and the first counted one.
void AfterEachTick(DialogScript* script, int count, std::function<void(int)> work,
                   const std::function<void()>& first = nullptr);

// Replaces an edit control's text as a user would: select all, then paste
// over the selection (EM_SETSEL, EM_REPLACESEL). The edit then tells its
// parent EN_CHANGE by itself; WM_SETTEXT would not do for the formula
// fields, as a multi-line edit sends no EN_CHANGE for it.
void SetControlText(DialogScript* script, int id, const std::string& text);
// The same on the dialog thread, for use inside a job.
void PasteTextNow(HWND edit, const std::string& text);
// A mouse click on a button (BM_CLICK), which may open a modal loop; the
// script goes on once the dialog thread is back in a message loop.
void ClickButton(DialogScript* script, int id);
// Moves a slider of the host's class to `position` with the keyboard, as a
// user would: focus, Home, Page Up, then arrows; the slider tells the
// dialog of each step. The keys go straight to the slider. False when the
// position could not be reached.
bool MoveSlider(DialogScript* script, int id, int position);
// The same on the dialog thread, for use inside a job.
bool MoveSliderNow(HWND slider, int position);
// A mouse click at x (client coordinates, vertical middle) of a control.
void ClickControlAt(DialogScript* script, int id, int x);
// A key press and release posted to the focused window, so it goes through
// the dialog's loop like a real one (Escape cancels, Enter presses the
// default button, and a render in progress sees it waiting).
void PressKey(DialogScript* script, WORD virtualKey);

// Whether a message box of the dialog thread is open now.
bool MessageBoxOpen(DialogScript* script);
// Waits for a message box on the dialog thread, records it, and presses
// `button` (IDOK, IDCANCEL, ...). False when none appeared.
bool AnswerMessageBox(DialogScript* script, int button, AnsweredMessage* answered = nullptr);

// The file-name question: the script queues answers before it presses load
// or save; the program's hook for the question calls TakeFileAnswer (on the
// dialog thread). An empty queue answers cancel and is noted as a failure.
void QueueFileAnswer(DialogScript* script, const FileAnswer& answer);
FileAnswer TakeFileAnswer(bool save);
// The script whose dialog runs now, for such hooks; null when none.
DialogScript* ActiveDialogScript();

// Reading the dialog; on the dialog thread (inside OnDialogThread) or from
// any thread (the calls then go through the dialog thread's loop).
std::string ControlText(HWND dialog, int id);
bool ControlVisible(HWND dialog, int id);
// A control's rectangle in the dialog's client coordinates; empty when the
// control does not exist.
RECT ControlClientRect(HWND dialog, int id);
RECT ClientRect(HWND window);
// Who owns a window, and whether the owner takes input (a modal dialog or
// message box disables its owner): "main window" (the host's), "dialog
// "CAPTION"", "window of class NAME" or "none", then ", enabled" or
// ", disabled".
std::string OwnerDescription(HWND window);

// A picture of a window as it is on the screen, frame included: 32-bit
// pixels, top row first, B G R x.
struct WindowPicture {
    int width;
    int height;
    std::vector<uint8_t> pixels;
    POINT clientOrigin;   // the client area's top left within the picture
};
// On the dialog thread. Brings the window to the top, lets it paint, and
// copies it from the screen. False when the copy failed.
bool CaptureWindow(HWND window, WindowPicture* picture);
bool WriteBmp(const WindowPicture& picture, const std::string& path);

// The test host's script language: one action a line, words separated by
// blanks, "quoted words" with \" \\ \n \r \t escapes, # comments.
std::vector<std::string> SplitScriptLine(const std::string& line);
// `set FIELD [INDEX] VALUE` lines, applied to a settings record before the
// dialog opens. Fields: standalone, showDialog, singleFormula, title,
// author, formula I, slider I, sliderUsed I, sliderLabel I, mapUsed K,
// mapLabel K. False with a reason for anything else.
bool ApplySettingLine(FilterSettings* settings, const std::vector<std::string>& words, std::string* error);
// Every other line, run on the script thread against the open dialog:
//   dialog [ID]           wait for the dialog (done first in any case), or
//                         for a dialog with control ID, which the lines
//                         after it then drive
//   text ID "TEXT"        set an edit's text
//   click ID              click a button
//   slider ID VALUE       move a slider with the keyboard
//   key VK                press a key (a number, or enter, escape, tab)
//   ticks N               wait for N timer ticks
//   message BUTTON        answer a message box, printing its text
//   owner                 print the dialog's owner (OwnerDescription)
//   capture FILE.bmp      write the dialog's picture
// False with a reason when the line is not understood or did not work.
bool RunScriptLine(DialogScript* script, const std::vector<std::string>& words, std::string* error);
