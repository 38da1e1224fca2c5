// formix compile: the summary line, the template listing, the reason and
// caret of a failed compile, and the command's streams and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/compile_listing.h"
#include "cli/help_texts.h"
#include "compiler/template_table.h"

namespace {

CompileOutcome Compiled(const std::string& formula) {
    CompileOutcome outcome;
    CompileWholeFormula(formula, &outcome);
    return outcome;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// One template of a listing read back: its first line's offset and label,
// its bytes from all its lines, and the column where the label starts.
struct ListedTemplate {
    int offset;
    std::vector<uint8_t> bytes;
    std::string label;
    size_t labelColumn;
};

// A line that starts with an offset begins a template; an indented one
// continues its bytes. The label follows the byte column after two spaces.
std::vector<ListedTemplate> ReadListing(const std::string& listing) {
    std::vector<ListedTemplate> listed;
    for (const std::string& line : Lines(listing)) {
        size_t bytesStart = line.find_first_not_of(' ', line[0] == ' ' ? 0 : line.find(' '));
        size_t gap = line.find("  ", bytesStart);   // bytes are one space apart
        if (line[0] != ' ') {
            size_t labelColumn = line.find_first_not_of(' ', gap);
            int offset = std::stoi(line.substr(0, 4), nullptr, 16);
            listed.push_back({offset, {}, line.substr(labelColumn), labelColumn});
        }
        size_t bytesLength = gap == std::string::npos ? std::string::npos : gap - bytesStart;
        std::string bytes = line.substr(bytesStart, bytesLength);
        for (size_t i = 0; i + 1 < bytes.size(); i += 3)
            listed.back().bytes.push_back(static_cast<uint8_t>(std::stoi(bytes.substr(i, 2), nullptr, 16)));
    }
    return listed;
}

std::vector<std::string> Labels(const std::vector<ListedTemplate>& listed) {
    std::vector<std::string> labels;
    for (const ListedTemplate& t : listed) labels.push_back(t.label);
    return labels;
}

// A name of the language whose template this build lacks, or "".
std::string NameWithoutBody() {
    for (const CodeTemplate* entry = TemplateTable(); entry->name[0]; ++entry)
        if (entry->body == TemplateBody::None && FindArity(entry->name) >= 0) return entry->name;
    return "";
}

std::string Repeated(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

TEST(CompileListing, SummaryLine) {
    const struct {
        const char* formula;
        const char* line;
    } cases[] = {
        {"r", "result=0 span=1,1 size=29"},
        {"r != 0", "result=0 span=6,6 size=46"},
        {"", "result=1 span=0,0 size=10"},
        {"r +", "result=1 span=3,3 size=13"},
        {"1 2", "result=1 span=2,3 size=23"},
    };
    for (const auto& c : cases) EXPECT_EQ(SummaryLine(Compiled(c.formula)), c.line) << c.formula;
}

TEST(CompileListing, ListsTheTemplatesInOrderWithTheirValues) {
    CompileOutcome outcome = Compiled("2 + 3 * 4");
    std::vector<ListedTemplate> listed = ReadListing(TemplateListing(outcome.code, outcome.size));
    EXPECT_EQ(Labels(listed),
              (std::vector<std::string>{"prolog", "number 2", "number 3", "number 4", "*", "+", "epilog"}));
    // A number's line ends with its value's bytes, least significant first.
    for (int i = 1; i <= 3; ++i) {
        ASSERT_GE(listed[i].bytes.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(listed[i].bytes.end() - 4, listed[i].bytes.end()),
                  (std::vector<uint8_t>{static_cast<uint8_t>(i + 1), 0, 0, 0}));
    }
}

// Every byte written shows once, in order, under the offset of its
// template, however many lines a template takes; the labels line up.
TEST(CompileListing, ShowsEveryByteAtItsOffset) {
    for (const char* formula : {"2 + 3 * 4", "c1 / 3 % 2", "-4294967295 ? r : 0x7FFFFFFF", "r +", ""}) {
        CompileOutcome outcome = Compiled(formula);
        std::vector<ListedTemplate> listed = ReadListing(TemplateListing(outcome.code, outcome.size));
        std::vector<uint8_t> shown;
        for (const ListedTemplate& t : listed) {
            EXPECT_EQ(t.offset, static_cast<int>(shown.size())) << formula << ": " << t.label;
            EXPECT_EQ(t.labelColumn, listed[0].labelColumn) << formula << ": " << t.label;
            shown.insert(shown.end(), t.bytes.begin(), t.bytes.end());
        }
        EXPECT_EQ(shown, std::vector<uint8_t>(outcome.code, outcome.code + outcome.size)) << formula;
    }
}

TEST(CompileListing, NumbersShowTheirValueInDecimal) {
    CompileOutcome outcome = Compiled("4294967295 + 0x10 + 017");
    EXPECT_EQ(Labels(ReadListing(TemplateListing(outcome.code, outcome.size))),
              (std::vector<std::string>{"prolog", "number -1", "number 16", "+", "number 15", "+", "epilog"}));
}

TEST(CompileListing, BytesThatMatchNoTemplateAreListedRaw) {
    BodyBytes prolog = BodyOf(TemplateBody::Prolog);
    BodyBytes number = BodyOf(TemplateBody::Number);
    const struct {
        const char* what;
        std::vector<uint8_t> tail;
    } cases[] = {
        {"foreign bytes", {0xFF, 0xFF}},
        {"a number cut off", std::vector<uint8_t>(number.bytes, number.bytes + number.length + 2)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> code(prolog.bytes, prolog.bytes + prolog.length);
        code.insert(code.end(), c.tail.begin(), c.tail.end());
        int32_t size = static_cast<int32_t>(code.size());
        std::vector<ListedTemplate> listed = ReadListing(TemplateListing(code.data(), size));
        ASSERT_EQ(listed.size(), 2u) << c.what;
        EXPECT_EQ(listed[0].label, "prolog") << c.what;
        EXPECT_EQ(listed[1].offset, prolog.length) << c.what;
        EXPECT_EQ(listed[1].bytes, c.tail) << c.what;
        EXPECT_EQ(listed[1].label, "(bytes that match no template)") << c.what;
    }
    EXPECT_EQ(TemplateListing(nullptr, 0), "");
}

TEST(CompileListing, FailureReasons) {
    const struct {
        std::string formula;
        std::string reason;
    } cases[] = {
        {"", "the formula is empty"},
        {" \t\r\n", "the formula is empty"},
        {"// only", "the formula is empty (only a comment)"},
        {"\r\n  // brighten\r\n", "the formula is empty (only a comment)"},
        {"// a LF alone\n+ 1 does not end a comment", "the formula is empty (only a comment)"},
        {"// one\r// two", "the formula is empty (only comments)"},
        {"r // c\r+", "unexpected end of formula"},
        {"/ / r", "unexpected '/'"},
        {"r +", "unexpected end of formula"},
        {"(r + g\n", "unexpected end of formula"},
        {"r + foo", "unknown name 'foo'"},
        {"1 + prolog", "unknown name 'prolog'"},
        {"Foo(1)", "unknown name 'Foo'"},
        {"08", "bad number '08'"},
        {"r * 12ab", "bad number '12ab'"},
        {"1 2", "unexpected '2'"},
        {"r g", "unexpected 'g'"},
        {"r * )", "unexpected ')'"},
        {"r = 1", "unexpected '='"},
        {"r; g", "unexpected ';'"},
        {"r \x01", "unexpected '\\x01'"},
        // A character of UTF-8 is named as itself and by its code point; a
        // byte that begins none stays a byte.
        {"r + \xC3\xA9", "unexpected '\xC3\xA9' (U+00E9)"},
        {"r + \xE2\x82\xAC 2", "unexpected '\xE2\x82\xAC' (U+20AC)"},
        {"r + \xF0\x9F\x98\x80", "unexpected '\xF0\x9F\x98\x80' (U+1F600)"},
        {"r + \xE9", "unexpected '\\xE9'"},                  // Latin-1, not UTF-8
        {"r + \xC3", "unexpected '\\xC3'"},                  // cut short
        {"r + \xC3+", "unexpected '\\xC3'"},
        {"r + \xC0\xAF", "unexpected '\\xC0'"},             // overlong
        {"r + \xE0\x80\xAF", "unexpected '\\xE0'"},        // overlong
        {"r + \xED\xA0\x80", "unexpected '\\xED'"},        // a surrogate
        {"r + \xF4\x90\x80\x80", "unexpected '\\xF4'"},   // past U+10FFFF
        {"r + \xA9", "unexpected '\\xA9'"},                  // a lone continuation byte
        // Characters that would not show, or would turn the line around.
        {"r + \xE2\x80\x8B", "unexpected invisible character U+200B"},
        {"r + \xE2\x80\xAE", "unexpected invisible character U+202E"},
        {"r + \xC2\x85", "unexpected invisible character U+0085"},
        // The buffer fills in the middle, or only the epilog does not fit.
        {Repeated("r+", 200) + "r", "formula too long for the code buffer (2048 bytes)"},
        {"1" + Repeated("+1", 225), "formula too long for the code buffer (2048 bytes)"},
        {Repeated("r+", 200) + "foo", "formula too long for the code buffer (2048 bytes)"},
        // Long, but the error comes before the buffer is full.
        {Repeated("r+", 20) + "foo" + Repeated("+r", 200), "unknown name 'foo'"},
    };
    for (const auto& c : cases) {
        CompileOutcome outcome = Compiled(c.formula);
        ASSERT_EQ(outcome.result, 1) << c.formula;
        EXPECT_EQ(FailureReason(c.formula, outcome), c.reason) << c.formula;
    }
}

// The compiler stops on one byte; the fault marks the whole character.
TEST(CompileListing, AFaultSpansAWholeCharacter) {
    const struct {
        std::string formula;
        int32_t start, end;
    } cases[] = {
        {"r + \xC3\xA9", 4, 6},
        {"r\r\n+ \xE2\x82\xAC 2", 5, 8},
        {"r + \xF0\x9F\x98\x80", 4, 8},
        {"r + \xC3", 4, 5},
        {"r + \xE9\xA9", 4, 5},
        {"r + foo", 4, 7},
        {"r +", 3, 3},
    };
    for (const auto& c : cases) {
        CompileOutcome outcome = Compiled(c.formula);
        ASSERT_EQ(outcome.result, 1) << c.formula;
        int32_t start = -1, end = -1;
        FaultSpan(c.formula, outcome, &start, &end);
        EXPECT_EQ(start, c.start) << c.formula;
        EXPECT_EQ(end, c.end) << c.formula;
    }
}

TEST(CompileListing, NameWithoutBodyIsNotAvailableYet) {
    std::string name = NameWithoutBody();
    if (name.empty()) GTEST_SKIP() << "every name has its template in this build";
    std::string formula = "r + " + name + "(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)";
    CompileOutcome outcome = Compiled(formula);
    ASSERT_EQ(outcome.result, 1);
    EXPECT_EQ(FailureReason(formula, outcome), "'" + name + "' is not available yet");
}

TEST(CompileListing, CaretUnderTheSpan) {
    const struct {
        std::string formula;
        int32_t start, end;
        std::string header, line, caret;
    } cases[] = {
        {"r + foo", 4, 7, "formula:1:5:", "  r + foo", "      ^~~"},
        {"1 2", 2, 3, "formula:1:3:", "  1 2", "    ^"},
        {"r +", 3, 3, "formula:1:4:", "  r +", "     ^"},
        {"", 0, 0, "formula:1:1:", "  ", "  ^"},
        // An empty span at the end stays after the last token, not on the
        // blank lines after it.
        {"r +\n\n  ", 7, 7, "formula:1:4:", "  r +", "     ^"},
        // Tabs stay tabs in the padding; the other line breaks count too.
        {"r +\n\tg\t+ $", 9, 10, "formula:2:6:", "  \tg\t+ $", "  \t \t  ^"},
        {"r\r\n+ foo", 5, 8, "formula:2:3:", "  + foo", "    ^~~"},
        {"r\r\r\nfoo", 4, 7, "formula:3:1:", "  foo", "  ^~~"},
        // A multi-byte character takes one column.
        {"\xC3\xA9 + foo", 5, 8, "formula:1:5:", "  \xC3\xA9 + foo", "      ^~~"},
        // A control character shows as a space, so the line stays a line.
        {"r\f+ foo", 4, 7, "formula:1:5:", "  r + foo", "      ^~~"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = Lines(SpanDiagnostic(c.formula, c.start, c.end, "why"));
        ASSERT_EQ(lines.size(), 3u) << c.formula;
        EXPECT_EQ(lines[0], c.header + " error: why") << c.formula;
        EXPECT_EQ(lines[1], c.line) << c.formula;
        EXPECT_EQ(lines[2], c.caret) << c.formula;
    }
}

std::string ReadBack(std::FILE* file) {
    std::string text;
    std::rewind(file);
    for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
    return text;
}

// The summary and listing on out, a diagnostic only for a failure, on err.
TEST(CompileListing, CommandStreamsAndExitCodes) {
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string outStart;
        std::string err;
    } cases[] = {
        {{"r"}, 0, "result=0 span=1,1 size=29\n0000  ", ""},
        {{"r + foo"}, 1, "result=1 span=4,7 size=13\n0000  ",
         "formula:1:5: error: unknown name 'foo'\n  r + foo\n      ^~~\n"},
        {{""}, 1, "result=1 span=0,0 size=10\n", "formula:1:1: error: the formula is empty\n  \n  ^\n"},
        {{}, 2, "", "formix: compile takes one formula: formix compile FORMULA\n" + UsageReminder("compile")},
        {{"r", "g"}, 2, "", "formix: compile takes one formula: formix compile FORMULA\n" + UsageReminder("compile")},
        {{"-r"}, 0, "result=0 span=2,2 size=31\n0000  ", ""},
        {{"--", "--help"}, 1, "result=1 span=2,6 size=14\n0000  ",
         "formula:1:3: error: unknown name 'help'\n  --help\n    ^~~~\n"},
    };
    for (const auto& c : cases) {
        std::vector<char*> arguments;
        for (const std::string& a : c.arguments) arguments.push_back(const_cast<char*>(a.c_str()));
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_TRUE(out && err);
        EXPECT_EQ(RunCompileCommand(static_cast<int>(arguments.size()), arguments.data(), out, err), c.exitCode);
        std::string outText = ReadBack(out);
        EXPECT_EQ(outText.substr(0, c.outStart.size()), c.outStart);
        if (c.outStart.empty()) {
            EXPECT_EQ(outText, "");
        }
        EXPECT_EQ(ReadBack(err), c.err);
        std::fclose(out);
        std::fclose(err);
    }
}

}  // namespace
