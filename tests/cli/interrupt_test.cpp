// Signals sent to a real render: one, two or more in quick succession,
// SIGINT, SIGTERM and SIGHUP, while a still image is rendered as a long clip
// into a video, an image sequence or raw frames over an older output. Each
// ends formix with 130 and leaves the folder as it was: no temporary file,
// no part of the new output, the older output byte for byte. The fault this
// holds fixed showed about one try in five, so each case is tried often,
// with the signals at different distances.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "media/image_png.h"
#include "tests/cli/tool_process.h"
#include "tests/media/media_test_support.h"

namespace {

constexpr int kExitInterrupted = 130;
constexpr int kTries = 8;

struct OutputCase {
    const char* output;     // what formix writes
    const char* existing;   // an older file of the output, there before
};

const OutputCase kOutputs[] = {
#if FORMIX_HAVE_VIDEO
    {"out.mkv", "out.mkv"},
#endif
    {"out_%06d.png", "out_000001.png"},
    {"out.raw", "out.raw"},
};

const std::vector<int> kSignalRuns[] = {
    {SIGINT},
    {SIGTERM},
    {SIGINT, SIGINT},
    {SIGTERM, SIGTERM},
    {SIGINT, SIGTERM, SIGINT, SIGINT},
    {SIGHUP, SIGINT},
};

std::string SignalsText(const std::vector<int>& signals) {
    std::string text;
    for (int signal : signals)
        text += std::string(text.empty() ? "" : " ") +
                (signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "?");
    return text;
}

class InterruptTest : public ScratchFolderTest {
protected:
    // Whether the render has made a file of its output yet: the temporary
    // files are hidden and named after what they become.
    bool OutputStarted() const {
        for (const std::string& name : Names())
            if (name.find(".formix-") != std::string::npos) return true;
        return false;
    }

    bool WaitUntilOutputStarted(const ToolProcess& process) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point deadline = Clock::now() + std::chrono::seconds(30);
        while (!OutputStarted()) {
            if (Clock::now() > deadline || waitpid(process.pid, nullptr, WNOHANG) != 0) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
};

TEST_F(InterruptTest, AnyRunOfSignalsEndsTheRenderWith130AndLeavesNothingOfTheOutput) {
    Frame image;
    ResizeFrame(&image, 64, 48);
    for (size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = static_cast<uint8_t>(i * 7);
    std::string error;
    ASSERT_TRUE(WritePng(Path("in.png"), image, &error)) << error;
    for (const OutputCase& output : kOutputs) {
        WriteBytes(Path(output.existing), "an older output");
        const std::vector<std::string> before = Names();
        for (const std::vector<int>& signals : kSignalRuns) {
            for (int attempt = 0; attempt < kTries; ++attempt) {
                SCOPED_TRACE(std::string(output.output) + ", " + SignalsText(signals) + ", try " +
                             std::to_string(attempt + 1));
                ToolProcess process;
                ASSERT_TRUE(StartTool({"render", "-q", "--frames", "100000", "-r", "255-r", "in.png", output.output},
                                      ToolLaunch{Path(""), false}, &process));
                ASSERT_TRUE(WaitUntilOutputStarted(process));
                // Some tries a little later, so the signals meet the render
                // at different points of a frame, and with the signals a
                // little apart: one sent before the last was taken would
                // merge with it.
                std::this_thread::sleep_for(std::chrono::microseconds(attempt * 700));
                for (size_t k = 0; k < signals.size(); ++k) {
                    if (k > 0) std::this_thread::sleep_for(std::chrono::microseconds(attempt * 300));
                    kill(process.pid, signals[k]);
                }
                ToolRun run = WaitForTool(&process, 60);
                ASSERT_FALSE(run.timedOut);
                EXPECT_EQ(run.signal, 0) << "ended by signal " << run.signal;
                EXPECT_EQ(run.exitCode, kExitInterrupted) << run.err;
                EXPECT_NE(run.err.find(std::string("formix: interrupted; ") + output.output + " was not written\n"),
                          std::string::npos)
                    << run.err;
                EXPECT_EQ(Names(), before);
                EXPECT_EQ(ReadBytes(Path(output.existing)), "an older output");
                // What one try left would spoil the next.
                if (HasFailure()) return;
            }
        }
        std::remove(Path(output.existing).c_str());
    }
}

}  // namespace
