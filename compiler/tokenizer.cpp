/*
 * Splits a byte range of formula text into tokens for the parser, one token at a time, with one
 * character of lookahead. StartTokenizer must run first. Each NextToken then skips whitespace and
 * comments, copies the token's characters into tokenText and leaves the character after the token
 * in lookahead. TokenSpan turns that state back into the token's offsets, and LiteralValue
 * converts a number token's text into its value.
 */
#include "compiler/tokenizer.h"

namespace {

// Tab, line feed, form feed, carriage return and space.
bool IsWhitespace(int32_t c) { return c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
bool IsLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(int32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The current lookahead joins the token text before the next character replaces it.
void Take(CompilerContext* context) {
    AppendChar(context);
    ReadChar(context);
}

// Takes the lookahead as a token's second character when it is `second`.
bool TakeIf(CompilerContext* context, int32_t second) {
    if (context->lookahead != second) return false;
    Take(context);
    return true;
}

// A letter, then letters or digits, so "a1" and "src0" are single identifiers.
void ScanIdentifier(CompilerContext* context) {
    while (IsLetter(context->lookahead) || IsDigit(context->lookahead)) Take(context);
    context->token = kTokenIdentifier;
}

// Only the shape is read here; LiteralValue judges the lexeme later, so
// "12ab" is one number token that the parser rejects.
void ScanNumber(CompilerContext* context) {
    if (context->lookahead == '0') {
        Take(context);
        // "0x" is taken only right after a leading zero; "1x" stops after the 1.
        if (context->lookahead == 'x' || context->lookahead == 'X') Take(context);
    }
    while (IsHexDigit(context->lookahead)) Take(context);
    context->token = kTokenNumber;
}

// An operator or punctuation character has been taken; `first` decides,
// greedily, with one character of lookahead.
int32_t OperatorToken(CompilerContext* context, int32_t first) {
    switch (first) {
        case ',': return kTokenComma;
        case '?': return kTokenQuestion;
        case ':': return kTokenColon;
        case '~': return kTokenComplement;
        case '^': return kTokenBitXor;
        case '+': return kTokenPlus;
        case '-': return kTokenMinus;
        case '*': return kTokenStar;
        case '/': return kTokenSlash;
        case '%': return kTokenPercent;
        case '(': return kTokenOpenParen;
        case ')': return kTokenCloseParen;
        case '!': return TakeIf(context, '=') ? kTokenNotEqual : kTokenNot;
        case '&': return TakeIf(context, '&') ? kTokenLogicalAnd : kTokenBitAnd;
        case '|': return TakeIf(context, '|') ? kTokenLogicalOr : kTokenBitOr;
        // A single "=" has no meaning here and becomes the error token.
        case '=': return TakeIf(context, '=') ? kTokenEqual : kTokenError;
        case '<':
            // Greedy: "<<" wins over "<", and "<=" is tried only when the second character is not
            // "<".
            if (TakeIf(context, '<')) return kTokenShiftLeft;
            return TakeIf(context, '=') ? kTokenLessEqual : kTokenLess;
        case '>':
            if (TakeIf(context, '=')) return kTokenGreaterEqual;
            return TakeIf(context, '>') ? kTokenShiftRight : kTokenGreater;
        default: return kTokenError;
    }
}

}  // namespace

void StartTokenizer(CompilerContext* context, const char* text, int32_t start, int32_t end) {
    // A space in the lookahead makes the first NextToken skip it and read the first real
    // character.
    context->lookahead = ' ';
    context->token = kTokenNone;
    context->tokenLength = 0;
    context->tokenText[0] = 0;
    context->rangeStart = reinterpret_cast<const uint8_t*>(text) + start;
    context->readPos = context->rangeStart;
    context->rangeEnd = reinterpret_cast<const uint8_t*>(text) + end;
}

void ReadChar(CompilerContext* context) {
    if (context->readPos < context->rangeEnd) {
        context->lookahead = *context->readPos++;
    } else {
        // 0 stands for the end of the range, which NextToken turns into the end token.
        context->lookahead = 0;
    }
}

void AppendChar(CompilerContext* context) {
    // Characters beyond the buffer's last free byte are dropped, which keeps room for the NUL that
    // NextToken writes.
    if (context->tokenLength < kTokenTextBytes - 1)
        context->tokenText[context->tokenLength++] = static_cast<char>(context->lookahead & 0xFF);
}

void NextToken(CompilerContext* context) {
    for (;;) {
        context->tokenLength = 0;
        while (IsWhitespace(context->lookahead)) ReadChar(context);
        int32_t first = context->lookahead;
        if (first == 0) {
            context->token = kTokenEnd;
        } else if (IsLetter(first)) {
            ScanIdentifier(context);
        } else if (IsDigit(first)) {
            ScanNumber(context);
        } else {
            Take(context);
            // "//" starts a comment that runs to a carriage return (a line
            // feed alone does not end it) or the end of the text; the token
            // is the one after it.
            if (first == '/' && context->lookahead == '/') {
                while (context->lookahead != 13 && context->lookahead != 0) ReadChar(context);
                // The slash already appended is discarded when the loop resets tokenLength.
                continue;
            }
            context->token = OperatorToken(context, first);
        }
        context->tokenText[context->tokenLength] = 0;
        return;
    }
}

// The lookahead has already been read past the token, so one is subtracted unless the range ran
// out. For "ab+c", after "ab": readPos 3, lookahead '+', end 2, start 0.
void TokenSpan(const CompilerContext* context, int32_t* start, int32_t* end) {
    *end = static_cast<int32_t>(context->readPos - context->rangeStart) - (context->lookahead != 0 ? 1 : 0);
    *start = *end - context->tokenLength;
}

bool LiteralValue(const char* text, int32_t* value) {
    uint32_t result = 0;
    const char* p = text;
    // Decimal, hex after "0x", or octal after a lone leading 0. The arithmetic wraps modulo 2^32,
    // so 4294967296 gives 0.
    if (p[0] != '0') {
        for (; IsDigit(*p); ++p) result = result * 10 + static_cast<uint32_t>(*p - '0');
    } else if (p[1] == 'x' || p[1] == 'X') {
        for (p += 2; IsHexDigit(*p); ++p) {
            uint32_t digit = IsDigit(*p) ? *p - '0' : (*p | 0x20) - 'a' + 10;
            result = result * 16 + digit;
        }
    } else {
        for (p += 1; *p >= '0' && *p <= '7'; ++p) result = result * 8 + static_cast<uint32_t>(*p - '0');
    }
    *value = static_cast<int32_t>(result);
    // True only when every character was a digit of the chosen base: "12ab" and "08" stop early
    // and fail.
    return *p == 0;
}
