#include "cli/render_interrupts.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include "media/output_file.h"

namespace {

const int kCaughtSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t gSignalsSeen = 0;
pthread_t gRenderThread;
int gExitCode = 1;
// What a second signal prints, ready before it comes: a handler cannot
// allocate.
char gMessage[8192];
size_t gMessageLength = 0;
bool gMidLine = false;

void WriteError(const char* text, size_t length) {
    if (write(STDERR_FILENO, text, length) < 0) {
        // Nothing more to be done about it: the process ends either way.
    }
}

[[noreturn]] void EndNow() {
    RemovePendingOutputFiles();
    if (gMidLine) WriteError("\n", 1);
    WriteError(gMessage, gMessageLength);
    _exit(gExitCode);
}

// The outputs' files are only ever changed on the render thread, with
// these signals blocked there (output_file.h), so only its handler may
// remove them; a signal another thread took (the render's helpers, the
// video libraries') is passed on.
extern "C" void NoteInterrupt(int signal) {
    if (!pthread_equal(pthread_self(), gRenderThread)) {
        pthread_kill(gRenderThread, signal);
        return;
    }
    gSignalsSeen = gSignalsSeen + 1;
    if (gSignalsSeen > 1) EndNow();
}

extern "C" void EndAtOnce(int) { _exit(gExitCode); }

sigset_t CaughtSignals() {
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal : kCaughtSignals) sigaddset(&caught, signal);
    return caught;
}

void SetHandler(void (*handler)(int), InterruptHandlers* previous) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // One handler at a time, whichever of the signals comes.
    action.sa_mask = CaughtSignals();
    // No SA_RESTART: a read blocked on a pipe returns, so the render stops.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, previous ? &previous->interrupt : nullptr);
    sigaction(SIGTERM, &action, previous ? &previous->terminate : nullptr);
    sigaction(SIGHUP, &action, previous ? &previous->hangUp : nullptr);
}

}  // namespace

void CatchInterrupts(int exitCode, const std::string& message, bool midLine, InterruptHandlers* previous) {
    gSignalsSeen = 0;
    gRenderThread = pthread_self();
    gExitCode = exitCode;
    gMessageLength = message.copy(gMessage, sizeof gMessage);
    gMidLine = midLine;
    SetHandler(NoteInterrupt, previous);
}

bool Interrupted() { return gSignalsSeen > 0; }

void RestoreInterrupts(const InterruptHandlers& previous) {
    sigaction(SIGINT, &previous.interrupt, nullptr);
    sigaction(SIGTERM, &previous.terminate, nullptr);
    sigaction(SIGHUP, &previous.hangUp, nullptr);
}

// The signals wait while the message is printed, so a second one cannot
// print it again or end the process before it is out.
void EndInterrupted(std::FILE* err) {
    sigset_t caught = CaughtSignals();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &caught, &previous);
    std::fwrite(gMessage, 1, gMessageLength, err);
    std::fflush(err);
    SetHandler(EndAtOnce, nullptr);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}
