// A recursive-descent parser with one procedure per precedence level, from
// the lowest to the highest:
//
//   formula      prolog list epilog
//   list         conditional { "," conditional }
//   conditional  or [ "?" conditional ":" conditional ]
//   or           and { "||" and }
//   and          bitor { "&&" bitor }
//   bitor        bitand { ("|" | "^") bitand }
//   bitand       shift { "&" shift }
//   shift        compare { ("<<" | ">>") compare }
//   compare      sum { ("==" | "!=" | "<" | "<=" | ">" | ">=") sum }
//   sum          product { ("+" | "-") product }
//   product      unary { ("*" | "/" | "%") unary }
//   unary        ("!" | "~" | "+" | "-") unary | primary
//   primary      number | name | name "(" conditional { "," conditional } ")"
//                | "(" conditional ")"
//
// Note the three unusual places: "|" and "^" share a level, all six
// comparisons share one, and the shifts bind more loosely than the
// comparisons. Each construct emits its template after its operands' code.
#include "compiler/compile_formula.h"

#include <cstring>

#include "compiler/template_table.h"

namespace {

// Reads the next token, unless an error has been raised: from then on the
// current token stays the error token and nothing more is read.
void Take(CompilerContext* context) {
    if (context->token != kTokenError) NextToken(context);
}

// Takes a token the grammar requires here, or raises an error at the token
// found instead. True when it was there.
bool Expect(CompilerContext* context, int32_t token) {
    if (context->token != token) {
        RaiseCompileError(context);
        return false;
    }
    Take(context);
    return true;
}

struct InfixOperator {
    int32_t token;
    const char* templateName;
};

struct InfixLevel {
    InfixOperator operators[6];
    int count;
};

// The left-associative binary levels, loosest first; the unary level
// follows the last.
const InfixLevel kInfixLevels[] = {
    {{{kTokenLogicalOr, "||"}}, 1},
    {{{kTokenLogicalAnd, "&&"}}, 1},
    {{{kTokenBitOr, "|"}, {kTokenBitXor, "^"}}, 2},
    {{{kTokenBitAnd, "&"}}, 1},
    {{{kTokenShiftLeft, "<<"}, {kTokenShiftRight, ">>"}}, 2},
    {{{kTokenEqual, "=="}, {kTokenNotEqual, "!="}, {kTokenLess, "<"}, {kTokenLessEqual, "<="},
      {kTokenGreater, ">"}, {kTokenGreaterEqual, ">="}},
     6},
    {{{kTokenPlus, "+"}, {kTokenMinus, "-"}}, 2},
    {{{kTokenStar, "*"}, {kTokenSlash, "/"}, {kTokenPercent, "%"}}, 3},
};
constexpr int kInfixLevelCount = sizeof kInfixLevels / sizeof kInfixLevels[0];

void ParseConditional(CompilerContext* context);
void ParseUnary(CompilerContext* context);

const char* InfixTemplate(const InfixLevel& level, int32_t token) {
    for (int i = 0; i < level.count; ++i)
        if (level.operators[i].token == token) return level.operators[i].templateName;
    return nullptr;
}

// left { op right }: both operands' code, then the operator's template.
void ParseInfix(CompilerContext* context, int levelIndex) {
    if (levelIndex == kInfixLevelCount) {
        ParseUnary(context);
        return;
    }
    const InfixLevel& level = kInfixLevels[levelIndex];
    ParseInfix(context, levelIndex + 1);
    while (const char* name = InfixTemplate(level, context->token)) {
        Take(context);
        ParseInfix(context, levelIndex + 1);
        EmitTemplate(context, name);
    }
}

// number: the `number` body and the value's 4 bytes, least significant
// first.
void ParseNumber(CompilerContext* context) {
    int32_t value;
    if (!LiteralValue(context->tokenText, &value)) {
        RaiseCompileError(context);
        return;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    const uint8_t bytes[kNumberValueBytes] = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                              static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)};
    EmitTemplate(context, "number");
    EmitBytes(context, bytes, kNumberValueBytes);
    Take(context);
}

// A function's n arguments, separated by commas, each a conditional; the
// function's template follows the last argument's code.
void ParseCall(CompilerContext* context, const char* name, int arity) {
    if (!Expect(context, kTokenOpenParen)) return;
    for (int argument = 1; argument < arity; ++argument) {
        ParseConditional(context);
        Expect(context, kTokenComma);
    }
    ParseConditional(context);
    if (!Expect(context, kTokenCloseParen)) return;
    EmitTemplate(context, name);
}

// A name: a variable's template, or a function call. A name whose body this
// build lacks fails right here, so the error points at the name.
void ParseName(CompilerContext* context) {
    int arity = FindArity(context->tokenText);
    const CodeTemplate* entry = arity >= 0 ? FindTemplate(context->tokenText) : nullptr;
    if (!entry || entry->body == TemplateBody::None) {
        RaiseCompileError(context);
        return;
    }
    char name[kTemplateNameBytes];
    std::memcpy(name, entry->name, sizeof name);
    Take(context);
    if (arity == 0)
        EmitTemplate(context, name);
    else
        ParseCall(context, name, arity);
}

void ParsePrimary(CompilerContext* context) {
    switch (context->token) {
        case kTokenNumber: ParseNumber(context); break;
        case kTokenIdentifier: ParseName(context); break;
        case kTokenOpenParen:
            Take(context);
            ParseConditional(context);
            Expect(context, kTokenCloseParen);
            break;
        default: RaiseCompileError(context); break;   // end, error token, misplaced operator
    }
}

// Prefix operators nest ("--a", "!-a"); "+" emits nothing.
void ParseUnary(CompilerContext* context) {
    const char* name;
    switch (context->token) {
        case kTokenNot: name = "!"; break;
        case kTokenComplement: name = "~"; break;
        case kTokenMinus: name = "negate"; break;
        case kTokenPlus: name = nullptr; break;
        default: ParsePrimary(context); return;
    }
    Take(context);
    ParseUnary(context);
    if (name) EmitTemplate(context, name);
}

// a ? b : c, the else part itself a conditional: a ? b : (c ? d : e).
void ParseConditional(CompilerContext* context) {
    ParseInfix(context, 0);
    if (context->token != kTokenQuestion) return;
    Take(context);
    ParseConditional(context);
    if (!Expect(context, kTokenColon)) return;
    ParseConditional(context);
    EmitTemplate(context, "?");
}

// a, b: `,` stands between the two operands' code. Only at the top level.
void ParseList(CompilerContext* context) {
    ParseConditional(context);
    while (context->token == kTokenComma) {
        EmitTemplate(context, ",");
        Take(context);
        ParseConditional(context);
    }
}

void ParseFormula(CompilerContext* context) {
    EmitTemplate(context, "prolog");
    Take(context);
    ParseList(context);
    EmitTemplate(context, "epilog");
}

}  // namespace

void EmitBytes(CompilerContext* context, const uint8_t* bytes, int32_t count) {
    if (count <= 0) return;
    if (count >= context->codeEnd - context->codeCursor) {
        RaiseCompileError(context);
        return;
    }
    std::memcpy(context->codeCursor, bytes, static_cast<size_t>(count));
    context->codeCursor += count;
}

void EmitTemplate(CompilerContext* context, const char* name) {
    const CodeTemplate* entry = FindTemplate(name);
    if (!entry || entry->body == TemplateBody::None) {
        RaiseCompileError(context);
        return;
    }
    BodyBytes body = BodyOf(entry->body);
    EmitBytes(context, body.bytes, body.length);
    if (gCompileWatcher) gCompileWatcher(entry->body);
}

void (*gCompileWatcher)(TemplateBody body) = nullptr;

void RaiseCompileError(CompilerContext* context) {
    if (gCompileWatcher) gCompileWatcher(TemplateBody::Error);
    context->codeCursor = context->codeStart;
    context->token = kTokenError;
    // The stub itself goes in directly: a buffer too small even for it stays
    // empty instead of raising again.
    BodyBytes stub = BodyOf(TemplateBody::Error);
    if (stub.length < context->codeEnd - context->codeCursor) {
        std::memcpy(context->codeCursor, stub.bytes, static_cast<size_t>(stub.length));
        context->codeCursor += stub.length;
    }
}

int32_t CompileFormula(const char* text, int32_t* start, int32_t* end, uint8_t* code, int32_t* capacity) {
    CompilerContext context;
    StartTokenizer(&context, text, *start, *end);
    context.codeStart = code;
    context.codeCursor = code;
    context.codeEnd = code + (*capacity > 0 ? *capacity : 0);
    context.templates = TemplateTable();

    ParseFormula(&context);

    *capacity = static_cast<int32_t>(context.codeCursor - context.codeStart);
    TokenSpan(&context, start, end);
    return context.token == kTokenEnd ? 0 : 1;
}
