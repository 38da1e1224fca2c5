// What the command tests share: a scratch folder per test,
// files as byte strings, and the commands run on temporary streams.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "cli/frame.h"

// A fresh folder for each test, removed afterwards.
class ScratchFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A path inside the folder.
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    // The names in the folder, sorted: a temporary file left behind shows.
    std::vector<std::string> Names() const;

private:
    std::string folder_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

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
// (render, check, demo, bench, settings, make, compile, or info with a
// module), the others are its arguments.
CommandRun RunFormix(const std::vector<std::string>& words, const std::string& input = "");

// Render with standard input a pipe that holds `input` and then ends, the
// way another tool feeds frames.
CommandRun RunRenderFromPipe(const std::vector<std::string>& words, const std::string& input);

// True when err is nothing but the line a finished render ends with, for
// that many frames: "formix: 3 frames in 0.02 s, filter 41.5 Mpix/s".
bool IsRenderSummary(const std::string& err, int64_t frames);

// A frame from its bytes, and its bytes as a string for raw files.
Frame MakeFrame(int32_t width, int32_t height, const std::vector<uint8_t>& bgra);
std::string Bytes(const std::vector<uint8_t>& values);
