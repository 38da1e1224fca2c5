// formix bench: its argument errors, and the shape of its JSON and table
// on the cheapest requests. The figures themselves are measurements, not
// checked; what is derived from them (the thread ratio) and the tier the
// rows ran on are.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <map>
#include <regex>
#include <sstream>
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
        if (text.compare(at, 4, "null") == 0) {
            at += 4;
            return true;
        }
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
    for (const char* good : {"{}", "{\"a\": [1, 2.5, -3], \"b\": {\"c\": \"x\"}}\n", "[]", "[null, 1]"})
        EXPECT_TRUE(IsOneJsonValue(good)) << good;
    for (const char* bad : {"", "{\"a\": 1,}", "{\"a\" 1}", "[1 2]", "{\"a\": 1} {}", "{\"a\": 1.}", "[1,", "[nul]",
                            "[nulll]"})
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
    for (Backend backend : AvailableBackends()) {
        expected.insert({BackendName(backend), 1});
        if (all > 1) expected.insert({BackendName(backend), all});
    }
    return expected;
}

// The tiers a backend's rows may run on: none on the interpreter and the
// x86-32 code, which run pixel by pixel; x86-64 code on x86-64; the vector
// tier, or x86-64 code for a set it does not take, on the vector backend.
std::set<std::string> TiersOf(const std::string& backend) {
    if (backend == BackendName(Backend::NativeX64)) return {"x86-64"};
    if (backend == BackendName(Backend::Vector)) return {"vector", "x86-64"};
    return {"null"};
}

// One entry per backend and thread count, each with a rate above 0 and the
// tier its rows ran on, and one overhead per backend; standard output holds
// the object and nothing else.
TEST(BenchCommand, JsonHasAFigureForEveryBackendAndThreadCount) {
    SelectBackend(Backend::Interpreter);
    SetRenderThreads(3);
    CommandRun run = RunBench({"--json", "--workload", "blur", "--runs", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(IsOneJsonValue(run.out)) << run.out;
    EXPECT_NE(run.out.find("\"frame\": [720, 576]"), std::string::npos) << run.out;

    std::regex figure(
        R"re(\{"workload": "(\w+)", "backend": "([\w-]+)", "threads": (\d+), "mpix_per_s": ([\d.]+), )re"
        R"re("tier": (null|"([\w-]+)"), "compile_ms": (null|[\d.]+)\})re");
    std::set<BackendAndThreads> figures;
    std::map<std::string, std::string> tierOfBackend;
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), figure), end; it != end; ++it) {
        const std::smatch& entry = *it;
        SCOPED_TRACE(entry[0].str());
        EXPECT_EQ(entry[1], "blur");
        EXPECT_GT(std::stod(entry[4]), 0);
        EXPECT_TRUE(figures.insert({entry[2], std::stoi(entry[3])}).second) << "twice";
        std::string tier = entry[6].matched ? entry[6].str() : "null";
        EXPECT_EQ(TiersOf(entry[2]).count(tier), 1u) << "not a tier of " << entry[2];
        // A compile time exactly when there is a routine; the routine is
        // the set's, whatever the thread count.
        EXPECT_EQ(entry[7] == "null", tier == "null");
        if (entry[7] != "null") {
            EXPECT_GE(std::stod(entry[7]), 0);
        }
        auto known = tierOfBackend.insert({entry[2], tier});
        EXPECT_EQ(known.first->second, tier) << "another tier on another thread count";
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

struct TableLine {
    std::string workload, backend;
    int threads;
    double megapixelsPerSecond;
    std::string threadRatio, tier, compileMilliseconds;
};

// The lines of the table, from the header's to the first blank line.
std::vector<TableLine> TableLines(const std::string& out) {
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line) && line.rfind("workload ", 0) != 0) {
    }
    std::vector<TableLine> table;
    while (std::getline(lines, line) && !line.empty()) {
        std::istringstream words(line);
        TableLine entry;
        words >> entry.workload >> entry.backend >> entry.threads >> entry.megapixelsPerSecond >> entry.threadRatio >>
            entry.tier >> entry.compileMilliseconds;
        EXPECT_TRUE(words && words.peek() == EOF) << "not a table line: " << line;
        table.push_back(entry);
    }
    return table;
}

// The thread ratio is the figure over the same backend's one-thread figure,
// shown only on more threads; the tier and compile time as in the JSON.
TEST(BenchCommand, TableShowsTheThreadRatioTierAndCompileTime) {
    CommandRun run = RunBench({"--workload", "cells", "--runs", "1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<TableLine> table = TableLines(run.out);
    ASSERT_EQ(table.size(), ExpectedFigures().size()) << run.out;
    std::map<std::string, double> oneThread;
    for (const TableLine& line : table)
        if (line.threads == 1) oneThread[line.backend] = line.megapixelsPerSecond;
    for (const TableLine& line : table) {
        SCOPED_TRACE(line.backend + " on " + std::to_string(line.threads));
        EXPECT_EQ(line.workload, "cells");
        EXPECT_EQ(TiersOf(line.backend).count(line.tier == "-" ? "null" : line.tier), 1u) << line.tier;
        EXPECT_EQ(line.compileMilliseconds == "-", line.tier == "-");
        if (line.compileMilliseconds != "-") {
            EXPECT_GE(std::stod(line.compileMilliseconds), 0);
        }
        if (line.threads == 1) {
            EXPECT_EQ(line.threadRatio, "-");
            continue;
        }
        ASSERT_TRUE(line.threadRatio.size() > 1 && line.threadRatio.back() == 'x') << line.threadRatio;
        double shown = std::stod(line.threadRatio.substr(0, line.threadRatio.size() - 1));
        // The figures are shown to a tenth, the ratio to a hundredth.
        double single = oneThread.at(line.backend);
        double slack = 0.006 + 0.05 * (1 + line.megapixelsPerSecond / single) / single;
        EXPECT_NEAR(shown, line.megapixelsPerSecond / single, slack);
    }
}

}  // namespace
