/*
 * Drives a modal dialog from a second thread as a user would. StartDialogScript runs the script
 * body on a new thread while the calling thread, the dialog thread, shows the dialog. The windows
 * belong to the dialog thread, so each touch of one goes there as a job posted to a message-only
 * helper window. A WH_GETMESSAGE hook counts the dialog's WM_TIMER messages as ticks, and scripts
 * can wait for them or act after each one. gActiveScript is the single running script.
 * FinishDialogScript is called on the dialog thread once the dialog returns and serves jobs until
 * the script thread ends. SplitScriptLine, RunScriptLine and ApplySettingLine turn text lines into
 * actions and FilterSettings fields.
 */
#include "host/win32/dialog_script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "host/quelinfo_windows.h"

namespace {

// Carries a Job* in lParam to the helper window.
constexpr UINT kJobMessage = WM_APP + 1;
// Carries the tick number from the hook in wParam.
constexpr UINT kTickMessage = WM_APP + 2;
constexpr DWORD kPollMs = 20;
const char kHelperClass[] = "FormixDialogScriptJobs";
// The system dialog class, which both dialogs and message boxes use.
const char kDialogClass[] = "#32770";
constexpr int kMessageBoxTextId = 0xFFFF;   // the static that holds a message box's text

// Set only between StartDialogScript and FinishDialogScript; a second script is refused while one
// runs.
DialogScript* gActiveScript = nullptr;

// A job for the dialog thread. `done` is signalled after it ran; a job
// nobody waits for has none and is deleted by the dialog thread.
struct Job {
    std::function<void()> work;
    HANDLE done;
};

// Exits with code 3 after flushing output. Used where the script could not go on and would
// otherwise hang.
void Fatal(const char* what) {
    std::fprintf(stderr, "dialog script: %s\n", what);
    std::fflush(stderr);
    std::fflush(stdout);
    ExitProcess(3);
}

LRESULT CALLBACK HelperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kJobMessage) {
        Job* job = reinterpret_cast<Job*>(lParam);
        job->work();
        // A job with an event belongs to its waiter in OnDialogThread, which deletes it; a posted
        // job is deleted here.
        if (job->done) {
            SetEvent(job->done);
        } else {
            delete job;
        }
        return 0;
    }
    if (message == kTickMessage) {
        DialogScript* script = gActiveScript;
        // tickJobsLeft changes only on the dialog thread, here and in AfterEachTick's job, so no
        // lock is needed.
        if (!script || script->tickJobsLeft <= 0) return 0;
        int left = --script->tickJobsLeft;
        if (script->tickJob) script->tickJob(static_cast<int>(wParam));
        // With a count of 2, the first tick leaves 1 and runs the job; the second leaves 0, clears
        // the job and wakes AfterEachTick.
        if (left == 0) {
            script->tickJob = nullptr;
            SetEvent(script->tickJobsDone);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// Sees every message the dialog thread's loops fetch. A WM_TIMER of the
// dialog is a tick; a job waiting for it is posted now, so that it runs
// after this tick and before the next.
LRESULT CALLBACK GetMessageHook(int code, WPARAM wParam, LPARAM lParam) {
    DialogScript* script = gActiveScript;
    // Only removed messages count, so a message that was peeked first and removed later is one
    // tick, not two.
    if (code == HC_ACTION && wParam == PM_REMOVE && script) {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (message->message == WM_TIMER && script->dialog && message->hwnd == script->dialog) {
            long tick = ++script->ticks;
            // Posted rather than run, so the job runs after the dialog has handled this WM_TIMER.
            if (script->tickJobsLeft > 0) PostMessageA(script->helper, kTickMessage, static_cast<WPARAM>(tick), 0);
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

bool EnsureHelperClass() {
    WNDCLASSA known;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    // Registered once per process; a later script finds the class and reuses it.
    if (GetClassInfoA(instance, kHelperClass, &known)) return true;
    WNDCLASSA helper = {};
    helper.lpfnWndProc = HelperProcedure;
    helper.hInstance = instance;
    helper.lpszClassName = kHelperClass;
    return RegisterClassA(&helper) != 0;
}

bool IsClass(HWND window, const char* name) {
    char found[32] = "";
    GetClassNameA(window, found, sizeof found);
    return std::strcmp(found, name) == 0;
}

struct WindowSearch {
    int control;      // a control the window must have
    HWND exclude;
    bool painted;     // and nothing left to paint
    HWND found;
};

BOOL CALLBACK FindDialogWindow(HWND window, LPARAM parameter) {
    WindowSearch* search = reinterpret_cast<WindowSearch*>(parameter);
    // Dialogs and message boxes share the class, so `exclude` keeps the dialog from being taken
    // for its own message box.
    if (window == search->exclude || !IsWindowVisible(window) || !IsClass(window, kDialogClass)) return TRUE;
    if (!GetDlgItem(window, search->control)) return TRUE;
    // A window with a pending update region has not painted yet; it is skipped until it has.
    if (search->painted && GetUpdateRect(window, nullptr, FALSE)) return TRUE;
    search->found = window;
    // FALSE stops the enumeration at the first match.
    return FALSE;
}

// On the dialog thread: the first visible dialog of the thread with that
// control, other than `exclude`.
HWND FindThreadDialog(DWORD thread, int control, HWND exclude, bool painted = false) {
    WindowSearch search = {control, exclude, painted, nullptr};
    EnumThreadWindows(thread, FindDialogWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

void SendKey(HWND window, WORD key) {
    SendMessageA(window, WM_KEYDOWN, key, 1);
    // Repeat count 1, with the previous-state and transition bits set, as a real key release has.
    SendMessageA(window, WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

LRESULT SliderPosition(HWND slider) { return SendMessageA(slider, kQuSliderGetPosition, 0, 0); }

bool ParseInt(const std::string& word, long* value) {
    if (word.empty()) return false;
    char* end = nullptr;
    *value = std::strtol(word.c_str(), &end, 0);
    return *end == 0;
}

bool ParseIndexed(const std::vector<std::string>& words, int count, int* index, std::string* error) {
    long value;
    // The line must be exactly "set FIELD INDEX VALUE", with INDEX from 0 to count - 1.
    if (words.size() != 4 || !ParseInt(words[2], &value) || value < 0 || value >= count) {
        *error = "expected: set " + words[1] + " INDEX(0.." + std::to_string(count - 1) + ") VALUE";
        return false;
    }
    *index = static_cast<int>(value);
    return true;
}

bool SetText(char* field, size_t size, const std::string& value, std::string* error) {
    // One byte is kept for the terminator: a field of 32 bytes takes at most 31 characters.
    if (value.size() >= size) {
        *error = "text longer than " + std::to_string(size - 1) + " characters";
        return false;
    }
    // Clearing the whole field leaves nothing of the old text after the new one.
    std::memset(field, 0, size);
    std::memcpy(field, value.data(), value.size());
    return true;
}

bool SetNumber(int32_t* field, const std::string& value, std::string* error) {
    long number;
    if (!ParseInt(value, &number)) {
        *error = "not a number: " + value;
        return false;
    }
    *field = static_cast<int32_t>(number);
    return true;
}

DWORD WINAPI ScriptThread(LPVOID parameter) {
    DialogScript* script = static_cast<DialogScript*>(parameter);
    // The body runs here, off the dialog thread; it reaches windows through OnDialogThread and
    // PostToDialogThread.
    script->body(script);
    // Whatever the script left open is closed, so the setup call returns:
    // a message box first, then the dialog.
    for (int attempt = 0; attempt < 10 && DialogOpen(script); ++attempt) {
        script->failures.push_back("the script left the dialog open; cancelled");
        HWND box = nullptr;
        OnDialogThread(script, [&] { box = FindThreadDialog(script->dialogThread, kMessageBoxTextId, script->dialog); });
        HWND target = box ? box : script->dialog;
        // Sync then waits until the dialog thread has taken the posted cancel.
        PostToDialogThread(script, [target] { PostMessageA(target, WM_COMMAND, IDCANCEL, 0); });
        Sync(script);
        // Closing a message box leaves the dialog open, so the close wait is only for the dialog
        // itself.
        if (!box) WaitForDialogClosed(script);
    }
    return 0;
}

}  // namespace

bool StartDialogScript(DialogScript* script, std::function<void(DialogScript*)> body) {
    if (gActiveScript || !EnsureHelperClass()) return false;
    // The hook and the helper window are bound to the calling thread, which runs the dialog.
    script->dialogThread = GetCurrentThreadId();
    script->helper = CreateWindowExA(0, kHelperClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    script->messageHook = SetWindowsHookExA(WH_GETMESSAGE, GetMessageHook, nullptr, script->dialogThread);
    // Auto-reset; signalled when the last tick job of AfterEachTick has run.
    script->tickJobsDone = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    script->dialog = nullptr;
    script->ticks = 0;
    script->tickJobsLeft = 0;
    script->tickJob = nullptr;
    script->fileAnswers.clear();
    script->fileQuestions.clear();
    script->unansweredQuestions = 0;
    script->messages.clear();
    script->failures.clear();
    script->body = std::move(body);
    // A partial setup is undone, and the script does not start.
    if (!script->helper || !script->messageHook || !script->tickJobsDone) {
        if (script->messageHook) UnhookWindowsHookEx(script->messageHook);
        if (script->helper) DestroyWindow(script->helper);
        if (script->tickJobsDone) CloseHandle(script->tickJobsDone);
        return false;
    }
    // Set before the thread starts, so the body and TakeFileAnswer already see it.
    gActiveScript = script;
    script->scriptThread = CreateThread(nullptr, 0, ScriptThread, script, 0, nullptr);
    if (!script->scriptThread) {
        gActiveScript = nullptr;
        UnhookWindowsHookEx(script->messageHook);
        DestroyWindow(script->helper);
        CloseHandle(script->tickJobsDone);
        return false;
    }
    return true;
}

void FinishDialogScript(DialogScript* script) {
    // The script may still have jobs for this thread, such as checks after
    // the dialog closed: serve them until it ends.
    for (;;) {
        // Dispatches while waiting: the script's jobs run only through this thread's message loop,
        // and without it OnDialogThread would end in Fatal.
        DWORD woken = MsgWaitForMultipleObjects(1, &script->scriptThread, FALSE, INFINITE, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0) break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    CloseHandle(script->scriptThread);
    // Counted only now, since file dialogs may ask until the script ends.
    if (script->unansweredQuestions > 0)
        script->failures.push_back(std::to_string(script->unansweredQuestions) +
                                   " file name question(s) found no queued answer");
    UnhookWindowsHookEx(script->messageHook);
    DestroyWindow(script->helper);
    CloseHandle(script->tickJobsDone);
    gActiveScript = nullptr;
}

void OnDialogThread(DialogScript* script, const std::function<void()>& work) {
    Job* job = new Job{work, CreateEventA(nullptr, FALSE, FALSE, nullptr)};
    // Fatal rather than a wait on a job that can never run.
    if (!job->done || !PostMessageA(script->helper, kJobMessage, 0, reinterpret_cast<LPARAM>(job)))
        Fatal("cannot post a job to the dialog thread");
    // A dialog thread busy outside any message loop for kScriptJobTimeoutMs ends the process
    // instead of hanging the run.
    if (WaitForSingleObject(job->done, kScriptJobTimeoutMs) != WAIT_OBJECT_0)
        Fatal("the dialog thread took no job for 30 s; it is stuck outside a message loop");
    // HelperProcedure leaves jobs with an event alone, so the waiter deletes this one.
    CloseHandle(job->done);
    delete job;
}

void PostToDialogThread(DialogScript* script, std::function<void()> work) {
    // For work that may not return at once. A BM_CLICK that opens a modal box stays inside
    // SendMessage until the box closes, so a waiting job would end in Fatal.
    Job* job = new Job{std::move(work), nullptr};
    if (!PostMessageA(script->helper, kJobMessage, 0, reinterpret_cast<LPARAM>(job)))
        Fatal("cannot post a job to the dialog thread");
}

void Sync(DialogScript* script) {
    // Posted messages to one window are handled in order, so this returns once everything posted
    // before it has run.
    OnDialogThread(script, [] {});
}

HWND WaitForDialog(DialogScript* script, int markerControl) {
    // Unsigned tick differences stay right across a GetTickCount wrap.
    DWORD start = GetTickCount();
    HWND found = nullptr;
    while (!found) {
        // Painted only: the script starts once the dialog has drawn itself.
        OnDialogThread(script, [&] { found = FindThreadDialog(script->dialogThread, markerControl, nullptr, true); });
        if (found) break;
        if (GetTickCount() - start > kScriptWaitTimeoutMs) {
            script->failures.push_back("no dialog appeared");
            return nullptr;
        }
        Sleep(kPollMs);
    }
    // Set on the dialog thread, where the hook reads it.
    OnDialogThread(script, [&] {
        script->dialog = found;
        script->ticks = 0;
    });
    return found;
}

bool DialogOpen(DialogScript* script) {
    // Before WaitForDialog found a dialog this is false, with no job.
    if (!script->dialog) return false;
    bool open = false;
    // Once the dialog is destroyed its handle no longer names a window.
    OnDialogThread(script, [&] { open = IsWindow(script->dialog) != FALSE; });
    return open;
}

bool WaitForDialogClosed(DialogScript* script) {
    DWORD start = GetTickCount();
    while (DialogOpen(script)) {
        if (GetTickCount() - start > kScriptWaitTimeoutMs) {
            script->failures.push_back("the dialog did not close");
            return false;
        }
        Sleep(kPollMs);
    }
    return true;
}

void AfterEachTick(DialogScript* script, int count, std::function<void(int)> work,
                   const std::function<void()>& first) {
    if (count <= 0) return;
    // Reading ticks and setting the count on the dialog thread keeps the hook from counting a tick
    // in between.
    OnDialogThread(script, [&] {
        if (first) first();
        script->tickJobsLeft = count;
        long start = script->ticks;
        // The job gets the tick's index from 0: with start at 5, tick 6 gives 0 and tick 7 gives
        // 1.
        script->tickJob = [start, work](int tick) {
            if (work) work(tick - static_cast<int>(start) - 1);
        };
    });
    // A tick comes every 250 ms; allow for a slow machine, not for a dead
    // timer.
    DWORD limit = kScriptJobTimeoutMs + static_cast<DWORD>(count) * 1000;
    if (WaitForSingleObject(script->tickJobsDone, limit) != WAIT_OBJECT_0)
        Fatal("the dialog's timer stopped ticking (or the dialog closed while the script waited for ticks)");
}

// No work: only waits for `count` ticks.
void WaitTicks(DialogScript* script, int count) { AfterEachTick(script, count, nullptr); }

void PasteTextNow(HWND edit, const std::string& text) {
    // Selecting everything first makes the paste replace the old text; TRUE lets the change be
    // undone.
    SendMessageA(edit, EM_SETSEL, 0, -1);
    SendMessageA(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(text.c_str()));
}

void SetControlText(DialogScript* script, int id, const std::string& text) {
    OnDialogThread(script, [&] { PasteTextNow(GetDlgItem(script->dialog, id), text); });
}

void ClickButton(DialogScript* script, int id) {
    HWND dialog = script->dialog;
    // Posted: a click that opens a modal box does not return until the box closes, and Sync
    // returns once that box's loop runs.
    PostToDialogThread(script, [dialog, id] { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); });
    Sync(script);
}

bool MoveSliderNow(HWND slider, int position) {
    if (!slider) return false;
    // Focus first, as a user's keys would have it.
    SetFocus(slider);
    SendKey(slider, VK_HOME);
    // Pages while they do not pass the target, then single steps.
    for (int step = 0; step < 100 && SliderPosition(slider) < position; ++step) {
        LRESULT before = SliderPosition(slider);
        SendKey(slider, VK_PRIOR);
        if (SliderPosition(slider) == before) break;
    }
    // After an overshoot it steps back; 70000 steps cover the whole unsigned 16-bit range a slider
    // can have.
    for (int step = 0; step < 70000 && SliderPosition(slider) > position; ++step) SendKey(slider, VK_LEFT);
    for (int step = 0; step < 70000 && SliderPosition(slider) < position; ++step) {
        LRESULT before = SliderPosition(slider);
        SendKey(slider, VK_RIGHT);
        // A step that does not move means the slider is at its maximum.
        if (SliderPosition(slider) == before) break;
    }
    // False when the target lies outside the range or the steps cannot land on it.
    return SliderPosition(slider) == position;
}

bool MoveSlider(DialogScript* script, int id, int position) {
    bool reached = false;
    OnDialogThread(script, [&] { reached = MoveSliderNow(GetDlgItem(script->dialog, id), position); });
    if (!reached) script->failures.push_back("slider " + std::to_string(id) + " cannot reach " + std::to_string(position));
    return reached;
}

void ClickControlAt(DialogScript* script, int id, int x) {
    OnDialogThread(script, [&] {
        HWND control = GetDlgItem(script->dialog, id);
        RECT client = ClientRect(control);
        // At the given x, halfway down the control.
        LPARAM point = MAKELPARAM(x, (client.top + client.bottom) / 2);
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
        SendMessageA(control, WM_LBUTTONUP, 0, point);
    });
}

void PressKey(DialogScript* script, WORD virtualKey) {
    OnDialogThread(script, [&] {
        // The key goes to the focused control, or the dialog when nothing has focus. Posting makes
        // it pass through the dialog's own message loop, as a real key press does.
        HWND focus = GetFocus();
        if (!focus) focus = script->dialog;
        PostMessageA(focus, WM_KEYDOWN, virtualKey, 1);
        PostMessageA(focus, WM_KEYUP, virtualKey, static_cast<LPARAM>(0xC0000001u));
    });
    Sync(script);
}

bool MessageBoxOpen(DialogScript* script) {
    HWND box = nullptr;
    OnDialogThread(script, [&] { box = FindThreadDialog(script->dialogThread, kMessageBoxTextId, script->dialog); });
    return box != nullptr;
}

bool AnswerMessageBox(DialogScript* script, int button, AnsweredMessage* answered) {
    DWORD start = GetTickCount();
    HWND box = nullptr;
    AnsweredMessage message = {};
    while (!box) {
        OnDialogThread(script, [&] {
            box = FindThreadDialog(script->dialogThread, kMessageBoxTextId, script->dialog);
            if (!box) return;
            char text[1024] = "";
            GetWindowTextA(box, text, sizeof text);
            message.caption = text;
            GetDlgItemTextA(box, kMessageBoxTextId, text, sizeof text);
            message.text = text;
            // Ownership by the dialog and a disabled dialog show that the box was modal to it.
            message.ownedByDialog = script->dialog && GetWindow(box, GW_OWNER) == script->dialog;
            message.dialogDisabled = script->dialog && !IsWindowEnabled(script->dialog);
        });
        if (box) break;
        if (GetTickCount() - start > kScriptWaitTimeoutMs) {
            script->failures.push_back("no message box appeared");
            return false;
        }
        Sleep(kPollMs);
    }
    script->messages.push_back(message);
    if (answered) *answered = message;
    // Posted: the click ends the box's modal loop, and Sync waits until that has happened.
    PostToDialogThread(script, [box, button] { SendMessageA(GetDlgItem(box, button), BM_CLICK, 0, 0); });
    Sync(script);
    return true;
}

void QueueFileAnswer(DialogScript* script, const FileAnswer& answer) {
    // The queue is changed on the dialog thread, where TakeFileAnswer reads it without a lock.
    OnDialogThread(script, [&] { script->fileAnswers.push_back(answer); });
}

FileAnswer TakeFileAnswer(bool save) {
    DialogScript* script = gActiveScript;
    // Without a script, or with no queued answer, the answer is FileAnswer{true, ""}; an
    // unanswered question is counted and reported by FinishDialogScript.
    if (!script) return FileAnswer{true, ""};
    script->fileQuestions.push_back(save ? "save" : "open");
    if (script->fileAnswers.empty()) {
        ++script->unansweredQuestions;
        return FileAnswer{true, ""};
    }
    FileAnswer answer = script->fileAnswers.front();
    script->fileAnswers.pop_front();
    return answer;
}

DialogScript* ActiveDialogScript() { return gActiveScript; }

std::string ControlText(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (!control) return "";
    int length = GetWindowTextLengthA(control);
    // One byte more for the terminator; the resize drops anything after the first terminator if
    // fewer characters came back.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowTextA(control, &text[0], length + 1);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool ControlVisible(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    // Only the control's own WS_VISIBLE bit counts, so it reads as visible even while the dialog
    // is hidden.
    return control && (GetWindowLongA(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

RECT ControlClientRect(HWND dialog, int id) {
    RECT rect = {0, 0, 0, 0};
    HWND control = GetDlgItem(dialog, id);
    if (!control || !GetWindowRect(control, &rect)) return RECT{0, 0, 0, 0};
    // Both corners of the rectangle, from screen into the dialog's client coordinates.
    MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT ClientRect(HWND window) {
    RECT rect = {0, 0, 0, 0};
    GetClientRect(window, &rect);
    return rect;
}

std::string OwnerDescription(HWND window) {
    HWND owner = window ? GetWindow(window, GW_OWNER) : nullptr;
    if (!owner) return "none";
    std::string name;
    if (owner == QuMainWindow()) {
        name = "main window";
    } else if (IsClass(owner, kDialogClass)) {
        char caption[256] = "";
        GetWindowTextA(owner, caption, sizeof caption);
        name = std::string("dialog \"") + caption + "\"";
    } else {
        char className[64] = "";
        GetClassNameA(owner, className, sizeof className);
        name = std::string("window of class ") + className;
    }
    return name + (IsWindowEnabled(owner) ? ", enabled" : ", disabled");
}

bool CaptureWindow(HWND window, WindowPicture* picture) {
    // Raised and brought to the foreground, because the copy comes from the window's device
    // context and covered parts would show other windows.
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(window);
    // Without a window manager the frame may not have been told that it is
    // active; the picture shows it as the user would see it.
    if (GetActiveWindow() == window) SendMessageA(window, WM_NCACTIVATE, TRUE, 0);
    // Paints everything, frame and children, now; GdiFlush finishes the drawing before the copy.
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    GdiFlush();
    RECT box;
    GetWindowRect(window, &box);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    picture->width = box.right - box.left;
    picture->height = box.bottom - box.top;
    // The client's position inside the picture: a window at x 100 whose client starts at screen x
    // 108 gives 8.
    picture->clientOrigin = {origin.x - box.left, origin.y - box.top};
    if (picture->width <= 0 || picture->height <= 0) return false;

    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture->width;
    // A negative height makes a top-down bitmap, with row 0 at the top.
    info.bmiHeader.biHeight = -picture->height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetWindowDC(window);
    HDC memory = CreateCompatibleDC(windowDc);
    HBITMAP bitmap = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool copied = false;
    if (memory && bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        copied = BitBlt(memory, 0, 0, picture->width, picture->height, windowDc, 0, 0, SRCCOPY) != FALSE;
        GdiFlush();
        // 32-bit rows need no padding, so the image is width x height x 4 bytes.
        picture->pixels.assign(static_cast<uint8_t*>(bits),
                               static_cast<uint8_t*>(bits) + static_cast<size_t>(picture->width) * picture->height * 4);
        SelectObject(memory, old);
    }
    if (bitmap) DeleteObject(bitmap);
    if (memory) DeleteDC(memory);
    ReleaseDC(window, windowDc);
    return copied;
}

bool WriteBmp(const WindowPicture& picture, const std::string& path) {
    // A bottom-up 32-bit BMP, the form every reader takes.
    uint32_t imageBytes = static_cast<uint32_t>(picture.width) * picture.height * 4;
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER header = {};
    // The BMP file signature.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + imageBytes;
    header.biSize = sizeof header;
    header.biWidth = picture.width;
    // A positive height means bottom-up, so the rows are written last first.
    header.biHeight = picture.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = imageBytes;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof file);
    out.write(reinterpret_cast<const char*>(&header), sizeof header);
    for (int y = picture.height - 1; y >= 0; --y)
        out.write(reinterpret_cast<const char*>(picture.pixels.data() + static_cast<size_t>(y) * picture.width * 4),
                  picture.width * 4);
    return static_cast<bool>(out);
}

// Splits at blanks; '#' outside quotes ends the line. In quotes, \n, \r and \t become control
// characters and any other escaped character stands for itself: `text 5 "a\"b" # x` gives text, 5
// and a"b.
std::vector<std::string> SplitScriptLine(const std::string& line) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '#') break;
        std::string word;
        if (c == '"') {
            for (++i; i < line.size() && line[i] != '"'; ++i) {
                if (line[i] == '\\' && i + 1 < line.size()) {
                    char e = line[++i];
                    word += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                } else {
                    word += line[i];
                }
            }
            // With no closing quote, the word runs to the end of the line.
            ++i;   // the closing quote
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
                word += line[i++];
        }
        words.push_back(word);
    }
    return words;
}

bool ApplySettingLine(FilterSettings* settings, const std::vector<std::string>& words, std::string* error) {
    if (words.size() < 3 || words[0] != "set") {
        *error = "expected: set FIELD [INDEX] VALUE";
        return false;
    }
    const std::string& field = words[1];
    int index = 0;
    // Unindexed fields take exactly "set FIELD VALUE".
    bool unindexed = field == "standalone" || field == "showDialog" || field == "singleFormula" ||
                     field == "title" || field == "author";
    if (unindexed && words.size() != 3) {
        *error = "expected: set " + field + " VALUE";
        return false;
    }
    if (field == "standalone") return SetNumber(&settings->standalone, words[2], error);
    if (field == "showDialog") return SetNumber(&settings->showDialog, words[2], error);
    if (field == "singleFormula") return SetNumber(&settings->singleFormula, words[2], error);
    if (field == "title") return SetText(settings->title, kTextBytes, words[2], error);
    if (field == "author") return SetText(settings->author, kTextBytes, words[2], error);
    if (field == "formula")
        return ParseIndexed(words, kFormulaCount, &index, error) &&
               SetText(settings->formula[index], kFormulaBytes, words[3], error);
    if (field == "slider")
        return ParseIndexed(words, kSliderCount, &index, error) &&
               SetNumber(&settings->sliderValue[index], words[3], error);
    if (field == "sliderUsed")
        return ParseIndexed(words, kSliderCount, &index, error) &&
               SetNumber(&settings->sliderUsed[index], words[3], error);
    if (field == "sliderLabel")
        return ParseIndexed(words, kSliderCount, &index, error) &&
               SetText(settings->sliderLabel[index], kTextBytes, words[3], error);
    if (field == "mapUsed")
        return ParseIndexed(words, kMapCount, &index, error) && SetNumber(&settings->mapUsed[index], words[3], error);
    if (field == "mapLabel")
        return ParseIndexed(words, kMapCount, &index, error) &&
               SetText(settings->mapLabel[index], kTextBytes, words[3], error);
    *error = "unknown field: " + field;
    return false;
}

bool RunScriptLine(DialogScript* script, const std::vector<std::string>& words, std::string* error) {
    if (words.empty()) return true;
    const std::string& action = words[0];
    long a = 0, b = 0;
    *error = "a number was expected in: " + action;   // unless a later check says more
    auto expect = [&](size_t count, const char* usage) {
        if (words.size() == count) return true;
        *error = std::string("expected: ") + usage;
        return false;
    };
    if (action == "dialog") {
        // A bare "dialog" does not wait for anything.
        if (words.size() == 1) return true;
        if (!expect(2, "dialog [ID]") || !ParseInt(words[1], &a)) return false;
        if (WaitForDialog(script, static_cast<int>(a))) return true;
        *error = "no dialog with control " + words[1] + " appeared";
        return false;
    }
    if (action == "text") {
        if (!expect(3, "text ID \"TEXT\"") || !ParseInt(words[1], &a)) return false;
        SetControlText(script, static_cast<int>(a), words[2]);
        return true;
    }
    if (action == "click") {
        if (!expect(2, "click ID") || !ParseInt(words[1], &a)) return false;
        ClickButton(script, static_cast<int>(a));
        return true;
    }
    if (action == "slider") {
        if (!expect(3, "slider ID VALUE") || !ParseInt(words[1], &a) || !ParseInt(words[2], &b)) return false;
        if (MoveSlider(script, static_cast<int>(a), static_cast<int>(b))) return true;
        *error = "the slider cannot reach that value";
        return false;
    }
    if (action == "key") {
        if (!expect(2, "key VK")) return false;
        // Names first, then a number such as "key 13".
        const struct { const char* name; WORD key; } names[] = {
            {"enter", VK_RETURN}, {"escape", VK_ESCAPE}, {"tab", VK_TAB}};
        for (const auto& name : names)
            if (words[1] == name.name) {
                PressKey(script, name.key);
                return true;
            }
        if (!ParseInt(words[1], &a)) return false;
        PressKey(script, static_cast<WORD>(a));
        return true;
    }
    if (action == "ticks") {
        if (!expect(2, "ticks N") || !ParseInt(words[1], &a)) return false;
        WaitTicks(script, static_cast<int>(a));
        return true;
    }
    if (action == "message") {
        if (!expect(2, "message BUTTON") || !ParseInt(words[1], &a)) return false;
        AnsweredMessage answered;
        if (!AnswerMessageBox(script, static_cast<int>(a), &answered)) {
            *error = "no message box appeared";
            return false;
        }
        // Printed so the caller can compare the box's text with what it expects.
        std::printf("message: %s: %s\n", answered.caption.c_str(), answered.text.c_str());
        return true;
    }
    if (action == "owner") {
        if (!expect(1, "owner")) return false;
        std::string owner;
        OnDialogThread(script, [&] { owner = OwnerDescription(script->dialog); });
        std::printf("owner: %s\n", owner.c_str());
        return true;
    }
    if (action == "capture") {
        if (!expect(2, "capture FILE.bmp")) return false;
        WindowPicture picture;
        bool captured = false;
        OnDialogThread(script, [&] { captured = CaptureWindow(script->dialog, &picture); });
        if (!captured || !WriteBmp(picture, words[1])) {
            *error = "cannot capture the dialog into " + words[1];
            return false;
        }
        return true;
    }
    *error = "unknown action: " + action;
    return false;
}
