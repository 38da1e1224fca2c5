// Tokens, their texts and spans, and literal values.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "compiler/tokenizer.h"

namespace {

// One token as the tests compare it; start and end are the span TokenSpan reports, counted from
// the start of the tokenized range, not of the string.
struct Token {
    int32_t code;
    std::string text;
    int32_t start, end;
};

// All four fields must agree, so every expected token pins its span as well as its code and text.
bool operator==(const Token& a, const Token& b) {
    return a.code == b.code && a.text == b.text && a.start == b.start && a.end == b.end;
}

// Lets gtest print both token lists when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Token& t) {
    return out << "{" << t.code << " \"" << t.text << "\" " << t.start << "," << t.end << "}";
}

// Every token of text[start..end) up to and including the end token.
std::vector<Token> Tokens(const std::string& text, int32_t start, int32_t end) {
    CompilerContext context;
    // The context carries the text, the range and the read position from one NextToken call to the
    // next; it is started once, before the first call.
    StartTokenizer(&context, text.data(), start, end);
    std::vector<Token> tokens;
    do {
        NextToken(&context);
        // The text is copied into the token before the next call moves the context on; the span is
        // filled in just after.
        Token token{context.token, context.tokenText, 0, 0};
        TokenSpan(&context, &token.start, &token.end);
        tokens.push_back(token);
    } while (context.token != kTokenEnd && tokens.size() < 100);
    return tokens;
}

std::vector<Token> Tokens(const std::string& text) { return Tokens(text, 0, static_cast<int32_t>(text.size())); }

TEST(Tokenizer, TokenSequences) {
    const struct {
        std::string text;
        std::vector<Token> tokens;
    } cases[] = {
        {"", {{kTokenEnd, "", 0, 0}}},
        {" \t\n\f\r ", {{kTokenEnd, "", 6, 6}}},
        {"  // only a comment", {{kTokenEnd, "", 19, 19}}},
        {"ab12c", {{kTokenIdentifier, "ab12c", 0, 5}, {kTokenEnd, "", 5, 5}}},
        {"2x", {{kTokenNumber, "2", 0, 1}, {kTokenIdentifier, "x", 1, 2}, {kTokenEnd, "", 2, 2}}},
        {"1a", {{kTokenNumber, "1a", 0, 2}, {kTokenEnd, "", 2, 2}}},
        {"0x 0X1f 017", {{kTokenNumber, "0x", 0, 2}, {kTokenNumber, "0X1f", 3, 7}, {kTokenNumber, "017", 8, 11},
                         {kTokenEnd, "", 11, 11}}},
        {"R r", {{kTokenIdentifier, "R", 0, 1}, {kTokenIdentifier, "r", 2, 3}, {kTokenEnd, "", 3, 3}}},
        {"a_b", {{kTokenIdentifier, "a", 0, 1}, {kTokenError, "_", 1, 2}, {kTokenIdentifier, "b", 2, 3},
                 {kTokenEnd, "", 3, 3}}},
        {"<<=", {{kTokenShiftLeft, "<<", 0, 2}, {kTokenError, "=", 2, 3}, {kTokenEnd, "", 3, 3}}},
        {"!==", {{kTokenNotEqual, "!=", 0, 2}, {kTokenError, "=", 2, 3}, {kTokenEnd, "", 3, 3}}},
        {">>=", {{kTokenShiftRight, ">>", 0, 2}, {kTokenError, "=", 2, 3}, {kTokenEnd, "", 3, 3}}},
        {">=>", {{kTokenGreaterEqual, ">=", 0, 2}, {kTokenGreater, ">", 2, 3}, {kTokenEnd, "", 3, 3}}},
        // A line feed alone does not end a comment; a carriage return does.
        {"r // x\n+ g", {{kTokenIdentifier, "r", 0, 1}, {kTokenEnd, "", 10, 10}}},
        {"r // x\r\n+ g", {{kTokenIdentifier, "r", 0, 1}, {kTokenPlus, "+", 8, 9}, {kTokenIdentifier, "g", 10, 11},
                           {kTokenEnd, "", 11, 11}}},
        {"6/2", {{kTokenNumber, "6", 0, 1}, {kTokenSlash, "/", 1, 2}, {kTokenNumber, "2", 2, 3},
                 {kTokenEnd, "", 3, 3}}},
        // Vertical tab, a byte above 126 and a dot start no token.
        {"\x0b\xe4.", {{kTokenError, "\x0b", 0, 1}, {kTokenError, "\xe4", 1, 2}, {kTokenError, ".", 2, 3},
                       {kTokenEnd, "", 3, 3}}},
        // A NUL inside the range reads as the end of the text. It has been
        // read, and a lookahead of 0 counts as "nothing pending", so the
        // spans end one character later than the token's own.
        {std::string("r\0g", 3), {{kTokenIdentifier, "r", 1, 2}, {kTokenEnd, "", 2, 2}}},
    };
    // Each expected list includes the end token, whose span after trailing space or a comment is
    // the range's length.
    for (const auto& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << "text: " << c.text;
}

TEST(Tokenizer, EveryOperator) {
    // In the order the operators appear in the text below, ending with the end token, so the whole
    // sequence must match.
    const std::vector<int32_t> codes = {
        kTokenLogicalAnd, kTokenLogicalOr, kTokenBitAnd, kTokenBitOr, kTokenBitXor, kTokenEqual,
        kTokenNotEqual, kTokenLess, kTokenLessEqual, kTokenGreater, kTokenGreaterEqual, kTokenShiftLeft,
        kTokenShiftRight, kTokenPlus, kTokenMinus, kTokenStar, kTokenSlash, kTokenPercent, kTokenOpenParen,
        kTokenCloseParen, kTokenComma, kTokenQuestion, kTokenColon, kTokenNot, kTokenComplement, kTokenEnd};
    std::vector<int32_t> seen;
    // Spaces separate the operators, so each is read as a token of its own.
    for (const Token& token : Tokens("&& || & | ^ == != < <= > >= << >> + - * / % ( ) , ? : ! ~"))
        seen.push_back(token.code);
    EXPECT_EQ(seen, codes);
}

TEST(Tokenizer, LongTokenKeepsItsFirst255Characters) {
    std::string name(300, 'q');
    std::vector<Token> tokens = Tokens(name + " +");
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].text, std::string(255, 'q'));
    // The span starts at 45, which is 300 minus the 255 characters kept, while it still ends at
    // 300, where the name really ends.
    EXPECT_EQ(tokens[0].start, 45);
    EXPECT_EQ(tokens[0].end, 300);
    // The plus starts at 301, one past the space, so the whole name was consumed.
    EXPECT_EQ(tokens[1], (Token{kTokenPlus, "+", 301, 302}));
}

TEST(Tokenizer, SpansCountFromTheRangeStart) {
    std::string text = "xxxxxx(r + g)yyy";
    // Characters 7..12 are "r + g" inside the parentheses; spans count from 7, so r is 0..1 and
    // the end token sits at 5.
    EXPECT_EQ(Tokens(text, 7, 12),
              (std::vector<Token>{{kTokenIdentifier, "r", 0, 1}, {kTokenPlus, "+", 2, 3},
                                  {kTokenIdentifier, "g", 4, 5}, {kTokenEnd, "", 5, 5}}));
}

// A literal is decimal, octal after a leading 0, or hex after 0x or 0X, kept to 32 bits:
// 4294967296 gives 0, 0x100000001 gives 1, and 2147483648 gives INT_MIN.
TEST(LiteralValue, Values) {
    const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},          {"0x", true, 0},          {"017", true, 15},
        {"0x1F", true, 31},      {"0X1f", true, 31},       {"42", true, 42},
        {"4294967295", true, -1}, {"0xFFFFFFFF", true, -1}, {"4294967296", true, 0},
        {"2147483648", true, INT_MIN}, {"0x100000001", true, 1}, {"08", false, 0},
        {"1e5", false, 0},       {"12ab", false, 0},       {"0xg", false, 0},
    };
    for (const auto& c : cases) {
        // 12345 is set before each call; the value is checked only when the call reports success.
        int32_t value = 12345;
        EXPECT_EQ(LiteralValue(c.text, &value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

}  // namespace
