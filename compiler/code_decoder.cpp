/*
 * Reads compiled code buffers back into template lists by matching known bodies byte for byte.
 * DecodeTemplates walks a whole buffer. DecodeProgram accepts only a prolog, a run of templates
 * that never pops below the formula's own pushes, and an epilog, and falls back to the error stub
 * on anything else. CountTemplates counts one body in an accepted program.
 */
#include "compiler/code_decoder.h"

#include <cstring>

namespace {

// The one body that the bytes at code[0..available) begin with, or None.
TemplateBody MatchBody(const uint8_t* code, int32_t available) {
    for (int b = 0; b < kTemplateBodyCount; ++b) {
        BodyBytes body = BodyOf(static_cast<TemplateBody>(b));
        // The length test comes first, so memcmp never reads past the available bytes.
        if (body.length <= available && std::memcmp(code, body.bytes, static_cast<size_t>(body.length)) == 0)
            return static_cast<TemplateBody>(b);
    }
    return TemplateBody::None;
}

int32_t ReadValue(const uint8_t* bytes) {
    // Little-endian: bytes 01 00 00 00 give 1, and FF FF FF FF give -1. The top byte is widened to
    // unsigned before its shift, so it is never shifted into an int's sign bit.
    uint32_t value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(value);
}

// Decodes one template at code[offset]; false when nothing matches.
bool DecodeOne(const uint8_t* code, int32_t length, int32_t offset, DecodedTemplate* decoded, int32_t* next) {
    TemplateBody body = MatchBody(code + offset, length - offset);
    if (body == TemplateBody::None) return false;
    int32_t end = offset + BodyOf(body).length;
    decoded->body = body;
    decoded->offset = offset;
    decoded->value = 0;
    if (body == TemplateBody::Number) {
        // A number whose 4 value bytes run past the buffer end fails as a whole.
        if (length - end < kNumberValueBytes) return false;
        decoded->value = ReadValue(code + end);
        end += kNumberValueBytes;
    }
    *next = end;
    return true;
}

void MakeErrorStub(DecodedProgram* program) {
    program->errorStub = true;
    program->codeLength = 0;
    program->maxDepth = 0;
    program->count = 0;
}

bool IsFramePiece(TemplateBody body) {
    return body == TemplateBody::Prolog || body == TemplateBody::Epilog || body == TemplateBody::Error;
}

}  // namespace

bool DecodeTemplates(const uint8_t* code, int32_t length, DecodedTemplate* templates, int32_t maxTemplates,
                     int32_t* count) {
    *count = 0;
    int32_t offset = 0;
    while (offset < length) {
        if (*count == maxTemplates) return false;
        if (!DecodeOne(code, length, offset, &templates[*count], &offset)) return false;
        ++*count;
    }
    return true;
}

void DecodeProgram(const uint8_t* code, int32_t size, DecodedProgram* program) {
    // Because the program starts as a stub, every early return below leaves an error stub; only
    // the path that reaches the epilog clears it.
    MakeErrorStub(program);
    DecodedTemplate decoded;
    int32_t offset = 0;
    if (!DecodeOne(code, size, 0, &decoded, &offset) || decoded.body != TemplateBody::Prolog) return;

    // The slot pushed by the first value holds the accumulator's entry
    // value; every later pop must find a slot pushed inside the formula.
    int32_t depth = 0;
    int32_t maxDepth = 0;
    int32_t count = 0;
    for (;;) {
        // The templates array has kCodeBytes slots, so a longer run is rejected rather than
        // written past its end.
        if (count == kCodeBytes) return;
        if (!DecodeOne(code, size, offset, &decoded, &offset)) return;
        if (decoded.body == TemplateBody::Epilog) break;
        if (IsFramePiece(decoded.body)) return;
        depth -= BodyPops(decoded.body);
        // Pops are checked before pushes: at depth 1, a body that pops 2 drives depth to -1, and
        // the buffer is rejected.
        if (depth < 0) return;
        depth += BodyPushes(decoded.body);
        if (depth > maxDepth) maxDepth = depth;
        program->templates[count++] = decoded;
    }
    program->errorStub = false;
    program->codeLength = offset;
    program->maxDepth = maxDepth;
    program->count = count;
}

int32_t CountTemplates(const DecodedProgram& program, TemplateBody body) {
    int32_t count = 0;
    for (int32_t i = 0; !program.errorStub && i < program.count; ++i)
        if (program.templates[i].body == body) ++count;
    return count;
}
