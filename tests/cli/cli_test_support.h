// What the command tests share: the commands run on temporary streams
// (and, from tests/media, a scratch folder per test and files as bytes).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame.h"
#include "tests/media/media_test_support.h"

struct CommandRun {
    int exitCode;
    std::string out;   // the bytes written to standard output
    std::string err;
};

// Runs a command function on the words given, with standard input holding
// `input` (a regular file, so its length is known up front).
CommandRun RunRender(const std::vector<std::string>& words, const std::string& input = "");
CommandRun RunCheck(const std::vector<std::string>& words);
CommandRun RunDemo(const std::vector<std::string>& words);
CommandRun RunBench(const std::vector<std::string>& words);

// Any command as the tool runs it: the first word names the command
// (render, check, demo, bench, settings, make, compile, info or help), the
// others are its arguments.
CommandRun RunFormix(const std::vector<std::string>& words, const std::string& input = "");

// Render with standard input a pipe that holds `input` and then ends, the
// way another tool feeds frames.
CommandRun RunRenderFromPipe(const std::vector<std::string>& words, const std::string& input);

// True when err is nothing but the line a finished render ends with, for
// that many frames: "formix: 3 frames in 0.02 s, filter 41.5 Mpix/s".
bool IsRenderSummary(const std::string& err, int64_t frames);
