// The tokenizer: one formula, one token at a time on the parser's demand,
// with one character of lookahead and no backing up.
#pragma once

#include <cstdint>

enum TokenCode : int32_t {
    kTokenNone = 0,          // before the first NextToken
    kTokenEnd = 1,
    kTokenError = 2,         // a character that starts no token, a lone "="
    kTokenIdentifier = 3,
    kTokenNumber = 4,
    kTokenComma = 5,
    kTokenQuestion = 6,
    kTokenColon = 7,
    kTokenNot = 8,           // !
    kTokenLogicalAnd = 9,    // &&
    kTokenLogicalOr = 10,    // ||
    kTokenComplement = 11,   // ~
    kTokenBitAnd = 12,       // &
    kTokenBitOr = 13,        // |
    kTokenBitXor = 14,       // ^
    kTokenEqual = 15,        // ==
    kTokenNotEqual = 16,     // !=
    kTokenLess = 17,
    kTokenLessEqual = 18,
    kTokenGreater = 19,
    kTokenGreaterEqual = 20,
    kTokenShiftLeft = 21,
    kTokenShiftRight = 22,
    kTokenPlus = 23,
    kTokenMinus = 24,
    kTokenStar = 25,
    kTokenSlash = 26,
    kTokenPercent = 27,
    kTokenOpenParen = 28,
    kTokenCloseParen = 29,
};

constexpr int kTokenTextBytes = 256;   // 255 characters and a NUL

struct CodeTemplate;

// The working record of one compile. The tokenizer owns the fields up to
// rangeEnd; the parser adds the code buffer and the template table.
struct CompilerContext {
    int32_t lookahead;      // next unread character 0..255; 0 once the range is used up
    int32_t token;          // TokenCode of the current token
    int32_t tokenLength;    // characters stored in tokenText
    char tokenText[kTokenTextBytes];
    const uint8_t* rangeStart;
    const uint8_t* readPos;     // just past the lookahead character
    const uint8_t* rangeEnd;
    uint8_t* codeStart;
    uint8_t* codeCursor;
    uint8_t* codeEnd;
    const CodeTemplate* templates;
};

// Readies the tokenizer for text[start..end): the lookahead starts as a
// space, so the first NextToken begins by skipping it.
void StartTokenizer(CompilerContext* context, const char* text, int32_t start, int32_t end);
void ReadChar(CompilerContext* context);
void AppendChar(CompilerContext* context);
void NextToken(CompilerContext* context);

// The current token's place, counted from the start of the range: its end
// is the lookahead's offset (the read position itself once the text is used
// up), its start the end less the stored characters.
void TokenSpan(const CompilerContext* context, int32_t* start, int32_t* end);

// The value of a number token: decimal, 0x hexadecimal or 0 octal, wrapping
// modulo 2^32. False unless every character of the text was used.
bool LiteralValue(const char* text, int32_t* value);
