#include "engine/formula_diagnostic.h"

#include <cstdio>
#include <vector>

#include "compiler/compile_formula.h"
#include "compiler/template_table.h"
#include "compiler/tokenizer.h"

namespace {

// Code room per character of a formula, plenty for any formula: a token is
// at least one character and emits at most one template (and a value).
constexpr int32_t kRoomPerCharacter = 64;

// The characters the tokenizer skips between tokens.
bool IsWhitespace(unsigned char c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsLineBreak(unsigned char c) { return c == '\n' || c == '\r'; }
// A UTF-8 continuation byte takes no column of its own.
bool TakesColumn(unsigned char c) { return c < 0x80 || c > 0xBF; }

// snprintf of up to four integers, as a string.
std::string Formatted(const char* format, int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// --- the reason ----------------------------------------------------------

// Printable ASCII as it is, anything else as \xHH.
std::string Printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += Formatted("\\x%02X", c);
    }
    return out;
}

// --- characters beyond ASCII ------------------------------------------------

// A character of UTF-8 at an offset: its bytes and code point; length 0
// when the bytes there are not one (a stray byte, a cut or overlong
// sequence, a surrogate).
struct Utf8Character {
    int32_t length;
    uint32_t codePoint;
};

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

Utf8Character CharacterAt(const std::string& text, int32_t offset) {
    unsigned char lead = text[offset];
    int32_t length = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                   : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || offset + length > static_cast<int32_t>(text.size())) return {0, 0};
    uint32_t codePoint = lead & (0x7F >> length);
    for (int32_t i = 1; i < length; ++i) {
        unsigned char c = text[offset + i];
        if (!IsContinuation(c)) return {0, 0};
        codePoint = codePoint << 6 | (c & 0x3F);
    }
    bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (overlong || surrogate || codePoint > 0x10FFFF) return {0, 0};
    return {length, codePoint};
}

// Characters a terminal or a page would not show, or that would reorder the
// text around them: the C1 controls, zero-width and direction marks.
bool IsInvisible(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// "'é' (U+00E9)", or "invisible character U+200B".
std::string CharacterName(const std::string& text, int32_t offset, const Utf8Character& character) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(character.codePoint));
    if (IsInvisible(character.codePoint)) return std::string("invisible character ") + code;
    return "'" + text.substr(offset, character.length) + "' (" + code + ")";
}

// How many comments a formula without a single token holds, or -1 when it
// holds a token. White space and comments are skipped as the tokenizer
// skips them: a comment runs from "//" to a CR or the end (a LF alone does
// not end it).
int CommentsOfEmptyFormula(const std::string& formula) {
    int comments = 0;
    for (size_t i = 0; i < formula.size();) {
        if (IsWhitespace(formula[i])) {
            ++i;
        } else if (formula.compare(i, 2, "//") == 0) {
            ++comments;
            while (i < formula.size() && formula[i] != '\r') ++i;
        } else {
            return -1;
        }
    }
    return comments;
}

// A formula of only comments compiles no more than an empty one; saying so
// beats "unexpected end" after text the user did write.
std::string EmptyReason(int comments) {
    if (comments == 0) return "the formula is empty";
    return comments == 1 ? "the formula is empty (only a comment)" : "the formula is empty (only comments)";
}

// With room to spare a compile that stopped at a full buffer gets further:
// to the end, or to a later error. Until then both parses are the same.
bool StoppedAtFullBuffer(const std::string& formula, const CompileOutcome& outcome) {
    int32_t length = static_cast<int32_t>(formula.size());
    int32_t capacity = kCodeBytes + kRoomPerCharacter * (length + 1);
    std::vector<uint8_t> code(static_cast<size_t>(capacity));
    int32_t start = 0;
    int32_t end = length;
    int32_t result = CompileFormula(formula.data(), &start, &end, code.data(), &capacity);
    return result == 0 || start != outcome.spanStart || end != outcome.spanEnd;
}

std::string NameReason(const std::string& name) {
    if (FindArity(name.c_str()) < 0) return "unknown name '" + Printable(name) + "'";
    if (FindTemplate(name.c_str())->body == TemplateBody::None) return "'" + name + "' is not available yet";
    return "unexpected '" + name + "'";
}

std::string NumberReason(const std::string& number) {
    int32_t value;
    if (!LiteralValue(number.c_str(), &value)) return "bad number '" + Printable(number) + "'";
    return "unexpected '" + number + "'";
}

// --- the diagnostic ------------------------------------------------------

struct LinePlace {
    int32_t number;   // from 1
    int32_t start;    // offset of the line's first character
    int32_t end;      // offset of its line break, or of the text's end
};

// The line around an offset; "\n", "\r" and "\r\n" each end a line.
LinePlace LineAround(const std::string& text, int32_t offset) {
    LinePlace line = {1, 0, static_cast<int32_t>(text.size())};
    for (int32_t i = 0; i < offset; ++i) {
        if (!IsLineBreak(text[i])) continue;
        if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) ++line.number;
        line.start = i + 1;
    }
    for (int32_t i = offset; i < line.end; ++i)
        if (IsLineBreak(text[i])) line.end = i;
    return line;
}

// An empty span only stands at the end of the text; a caret after trailing
// blank lines would point at nothing, so it goes after the last token.
int32_t CaretStart(const std::string& formula, int32_t spanStart, int32_t spanEnd) {
    if (spanStart != spanEnd) return spanStart;
    while (spanStart > 0 && IsWhitespace(formula[spanStart - 1])) --spanStart;
    return spanStart;
}

int32_t Columns(const std::string& text, int32_t start, int32_t end) {
    int32_t columns = 0;
    for (int32_t i = start; i < end; ++i) columns += TakesColumn(text[i]) ? 1 : 0;
    return columns;
}

// Other control characters would move the terminal's cursor.
std::string ShownLine(const std::string& text, const LinePlace& line) {
    std::string shown = text.substr(line.start, line.end - line.start);
    for (char& c : shown)
        if ((static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127) c = ' ';
    return shown;
}

// Tabs stay tabs, so the caret lands under its character at any tab width.
std::string CaretLine(const std::string& text, int32_t lineStart, int32_t caretStart, int32_t caretEnd) {
    std::string caret;
    for (int32_t i = lineStart; i < caretStart; ++i)
        if (TakesColumn(text[i])) caret += text[i] == '\t' ? '\t' : ' ';
    caret += '^';
    int32_t width = Columns(text, caretStart, caretEnd);
    if (width > 1) caret += std::string(static_cast<size_t>(width - 1), '~');
    return caret;
}

}  // namespace

int32_t Utf8CharacterLength(const std::string& text, int32_t offset) {
    if (static_cast<unsigned char>(text[offset]) < 0x80) return 1;
    return CharacterAt(text, offset).length;
}

void CompileWholeFormula(const std::string& formula, CompileOutcome* outcome) {
    outcome->spanStart = 0;
    outcome->spanEnd = static_cast<int32_t>(formula.size());
    outcome->size = kCodeBytes;
    outcome->result = CompileFormula(formula.data(), &outcome->spanStart, &outcome->spanEnd, outcome->code,
                                     &outcome->size);
}

std::string FailureReason(const std::string& formula, const CompileOutcome& outcome) {
    int comments = CommentsOfEmptyFormula(formula);
    if (comments >= 0) return EmptyReason(comments);
    if (StoppedAtFullBuffer(formula, outcome))
        return Formatted("formula too long for the code buffer (%d bytes)", kCodeBytes);
    if (outcome.spanStart == outcome.spanEnd) return "unexpected end of formula";
    std::string token = formula.substr(outcome.spanStart, outcome.spanEnd - outcome.spanStart);
    unsigned char first = token[0];
    if (IsLetter(first)) return NameReason(token);
    if (IsDigit(first)) return NumberReason(token);
    Utf8Character character = CharacterAt(formula, outcome.spanStart);
    if (character.length > 0) return "unexpected " + CharacterName(formula, outcome.spanStart, character);
    return "unexpected '" + Printable(token) + "'";
}

void FaultSpan(const std::string& formula, const CompileOutcome& outcome, int32_t* start, int32_t* end) {
    *start = outcome.spanStart;
    *end = outcome.spanEnd;
    if (*start == *end) return;
    // The compiler stops on a byte; a character of several bytes is marked whole.
    Utf8Character character = CharacterAt(formula, *start);
    if (*start + character.length > *end) *end = *start + character.length;
}

std::string SpanDiagnostic(const std::string& formula, int32_t spanStart, int32_t spanEnd,
                           const std::string& reason) {
    int32_t caretStart = CaretStart(formula, spanStart, spanEnd);
    int32_t caretEnd = spanStart == spanEnd ? caretStart : spanEnd;
    LinePlace line = LineAround(formula, caretStart);
    int32_t column = Columns(formula, line.start, caretStart) + 1;
    return Formatted("formula:%d:%d: error: ", line.number, column) + reason + "\n  " + ShownLine(formula, line) +
           "\n  " + CaretLine(formula, line.start, caretStart, caretEnd) + "\n";
}
