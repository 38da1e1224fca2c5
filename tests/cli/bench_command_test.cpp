// formix bench: its argument errors, and the shape of its JSON on the
// cheapest request. The figures themselves are measurements, not checked.
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "runtime/formula_runner.h"
#include "runtime/render_frame.h"
#include "tests/cli/cli_test_support.h"

namespace {

// Just enough of a JSON reader to say whether a text is one well-formed
// value: the tools that read the benchmark's output refuse anything else.
struct JsonReader {
    const std::string& text;
    size_t at;

    void SkipSpace() {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    }
    bool Take(char c) {
        SkipSpace();
        if (at >= text.size() || text[at] != c) return false;
        ++at;
        return true;
    }
    bool String() {
        if (!Take('"')) return false;
        while (at < text.size() && text[at] != '"') at += text[at] == '\\' ? 2 : 1;
        return at++ < text.size();
    }
    bool Number() {
        size_t start = at;
        if (at < text.size() && text[at] == '-') ++at;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) ++at;
        return at > start && std::isdigit(static_cast<unsigned char>(text[at - 1]));
    }
    // Items separated by commas up to `close`; `item` reads one.
    template <typename Item>
    bool Sequence(char close, Item item) {
        if (Take(close)) return true;
        do {
            if (!item()) return false;
        } while (Take(','));
        return Take(close);
    }
    bool Value() {
        SkipSpace();
        if (at >= text.size()) return false;
        if (text[at] == '"') return String();
        if (Take('[')) return Sequence(']', [this] { return Value(); });
        if (Take('{')) return Sequence('}', [this] { return String() && Take(':') && Value(); });
        return Number();
    }
};

bool IsOneJsonValue(const std::string& text) {
    JsonReader reader{text, 0};
    if (!reader.Value()) return false;
    reader.SkipSpace();
    return reader.at == text.size();
}

TEST(JsonReaderForTheBenchTests, TellsWellFormedFromBroken) {
    for (const char* good : {"{}", "{\"a\": [1, 2.5, -3], \"b\": {\"c\": \"x\"}}\n", "[]"})
        EXPECT_TRUE(IsOneJsonValue(good)) << good;
    for (const char* bad : {"", "{\"a\": 1,}", "{\"a\" 1}", "[1 2]", "{\"a\": 1} {}", "{\"a\": 1.}", "[1,"})
        EXPECT_FALSE(IsOneJsonValue(bad)) << bad;
}

TEST(BenchCommand, UsageErrorsExitWithTwoAndSayWhy) {
    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"--workload"}, "formix: --workload needs a value\n"},
        {{"--workload", "sharpen"},
         "formix: unknown workload 'sharpen' (workloads: limiter, blur, noise, swirl, math, cells)\n"},
        {{"--runs", "0"}, "formix: --runs takes a whole number from 1 to 100: '0'\n"},
        {{"--runs", "101"}, "formix: --runs takes a whole number from 1 to 100: '101'\n"},
        {{"--runs", "3x"}, "formix: --runs takes a whole number from 1 to 100: '3x'\n"},
        {{"--runs"}, "formix: --runs needs a value\n"},
        {{"--fast"}, "formix: bench: unknown argument '--fast'\n"},
        {{"--json", "blur"}, "formix: bench: unknown argument 'blur'\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        CommandRun run = RunBench(c.words);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, c.message.size()), c.message);
        EXPECT_NE(run.err.find("usage: formix bench"), std::string::npos);
    }
}

TEST(BenchCommand, HelpListsTheOptionsAndWorkloads) {
    CommandRun run = RunBench({"--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    for (const char* word : {"usage: formix bench", "--json", "--workload", "--runs", "limiter", "cells"})
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
}

using BackendAndThreads = std::pair<std::string, int>;

std::set<BackendAndThreads> ExpectedFigures() {
    int all = static_cast<int>(std::thread::hardware_concurrency());
    std::set<BackendAndThreads> expected;
    for (Backend backend : {Backend::Interpreter, Backend::NativeX86, Backend::NativeX64}) {
        if (!BackendAvailable(backend)) continue;
        expected.insert({BackendName(backend), 1});
        if (all > 1) expected.insert({BackendName(backend), all});
    }
    return expected;
}

// One entry per backend and thread count, each with a rate above 0, and one
// overhead per backend; standard output holds the object and nothing else.
TEST(BenchCommand, JsonHasAFigureForEveryBackendAndThreadCount) {
    SelectBackend(Backend::Interpreter);
    SetRenderThreads(3);
    CommandRun run = RunBench({"--json", "--workload", "blur", "--runs", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(IsOneJsonValue(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"frame\": [720, 576]"), std::string::npos) << run.out;

    std::regex figure(R"re(\{"workload": "(\w+)", "backend": "([\w-]+)", "threads": (\d+), "mpix_per_s": ([\d.]+)\})re");
    std::set<BackendAndThreads> figures;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), figure), end; it != end; ++it) {
        EXPECT_EQ((*it)[1], "blur");
        EXPECT_GT(std::stod((*it)[4]), 0) << (*it)[0];
        EXPECT_TRUE(figures.insert({(*it)[2], std::stoi((*it)[3])}).second) << "twice: " << (*it)[0];
    }
    EXPECT_EQ(figures, ExpectedFigures()) << run.out;

    std::regex overhead(R"re(\{"backend": "([\w-]+)", "us_per_frame": ([\d.]+), "prepare_us": [\d.]+, "render_us": [\d.]+\})re");
    std::set<std::string> overheads;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), overhead), end; it != end; ++it)
        overheads.insert((*it)[1]);
    std::set<std::string> backends;
    for (const BackendAndThreads& expected : ExpectedFigures()) backends.insert(expected.first);
    EXPECT_EQ(overheads, backends) << run.out;

    // The tool's choices are left as they were.
    EXPECT_EQ(SelectedBackend(), Backend::Interpreter);
    EXPECT_EQ(RenderThreads(), 3);
    SelectBackend(DefaultBackend());
    SetRenderThreads(1);
}

}  // namespace
