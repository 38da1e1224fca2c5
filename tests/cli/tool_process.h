// The built formix tool run as a process of its own, for what only a
// process shows: the tool's choice of command and its exit code, signals
// sent to it, and what another user may do.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ToolLaunch {
    std::string folder;   // the working folder; empty: the test's own
    bool asNobody;        // run as user and group 65534 (the test must be root)
};

struct ToolProcess {
    pid_t pid;
    int out;              // files the process writes its standard output and error to
    int err;
};

struct ToolRun {
    bool timedOut;        // killed after the time allowed
    int exitCode;         // -1 when ended by a signal
    int signal;           // the signal that ended it, or 0
    std::string out;
    std::string err;
};

// Starts formix with these arguments (after the program's name), standard
// input empty. False when it cannot start.
bool StartTool(const std::vector<std::string>& arguments, const ToolLaunch& launch, ToolProcess* process);

// Waits for the process to end, at most timeoutSeconds, then kills it.
ToolRun WaitForTool(ToolProcess* process, double timeoutSeconds);

// Starts formix and waits for it.
ToolRun RunTool(const std::vector<std::string>& arguments, const ToolLaunch& launch = {"", false},
                double timeoutSeconds = 60);

// The identity ToolLaunch::asNobody takes.
constexpr uid_t kNobody = 65534;
