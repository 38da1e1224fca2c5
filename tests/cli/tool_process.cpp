/*
 * Runs the built formix binary as a child process and collects its results. StartTool makes two
 * unnamed temporary files and forks. The child points standard input at /dev/null and standard
 * output and error at those files, clears the signal mask, restores default SIGINT and SIGTERM
 * handling, optionally changes folder and drops to the nobody identity, then execs the tool.
 * WaitForTool polls every 2 ms until the child ends or the deadline passes, killing it with
 * SIGKILL at the deadline. It then reads both files back from their start. Exit codes 125, 126 and
 * 127 from the child mark a failed chdir, identity change or exec.
 */
#include "tests/cli/tool_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

// A file without a name, to catch one of the child's streams.
int CaptureFile() {
    // mkstemp replaces the XXXXXX and opens the file; unlinking at once leaves it reachable only
    // through the descriptor, so nothing stays on disk.
    char name[] = "/tmp/formix-tool-stream-XXXXXX";
    int descriptor = mkstemp(name);
    if (descriptor >= 0) unlink(name);
    return descriptor;
}

std::string ReadAll(int descriptor) {
    std::string text;
    // Parent and child share the file offset, which the child's writes moved to the end, so
    // reading starts with a seek to 0.
    lseek(descriptor, 0, SEEK_SET);
    char buffer[4096];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(count));
    close(descriptor);
    return text;
}

// In the child: streams, folder, identity, then the tool. Only calls that
// are safe after fork in a threaded process.
[[noreturn]] void ExecTool(const std::vector<char*>& argv, const ToolLaunch& launch, int out, int err) {
    // Empty input, so a tool that reads standard input sees EOF at once instead of the test's
    // input.
    int input = open("/dev/null", O_RDONLY);
    dup2(input, 0);
    dup2(out, 1);
    dup2(err, 2);
    // The test's own handlers and mask are not the tool's to inherit.
    sigset_t none;
    // A blocked-signal mask survives execv, so it is cleared explicitly.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(125);
    // Supplementary groups and the gid are dropped before setuid, because once the uid is no
    // longer root those calls are not permitted.
    if (launch.asNobody && (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    // execv returns only on failure, which gives exit code 127.
    execv(argv[0], argv.data());
    _exit(127);
}

}  // namespace

bool StartTool(const std::vector<std::string>& arguments, const ToolLaunch& launch, ToolProcess* process) {
    // The tool's own path is argv[0], ahead of the caller's arguments.
    std::vector<std::string> words = {FORMIX_TOOL_PATH};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    process->out = CaptureFile();
    process->err = CaptureFile();
    if (process->out < 0 || process->err < 0) return false;
    process->pid = fork();
    // Only the child (pid 0) runs ExecTool, which never returns. A fork failure (-1) makes the
    // result false.
    if (process->pid == 0) ExecTool(argv, launch, process->out, process->err);
    return process->pid > 0;
}

ToolRun WaitForTool(ToolProcess* process, double timeoutSeconds) {
    using Clock = std::chrono::steady_clock;
    // Converts the fractional seconds into the steady clock's own duration; for example, 0.5
    // becomes half a second of ticks.
    Clock::time_point deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(timeoutSeconds));
    // exitCode stays -1 when the status shows a signal rather than a normal exit.
    ToolRun run = {false, -1, 0, "", ""};
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child is still running.
    while (waitpid(process->pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            run.timedOut = true;
            kill(process->pid, SIGKILL);
            // A blocking wait after SIGKILL reaps the child, so its status then reports SIGKILL.
            waitpid(process->pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.out = ReadAll(process->out);
    run.err = ReadAll(process->err);
    return run;
}

ToolRun RunTool(const std::vector<std::string>& arguments, const ToolLaunch& launch, double timeoutSeconds) {
    ToolProcess process;
    // A start failure is reported through err, so callers that print err see it.
    if (!StartTool(arguments, launch, &process)) return ToolRun{false, -1, 0, "", "formix did not start"};
    return WaitForTool(&process, timeoutSeconds);
}
