// Reading a code buffer back into its templates. The bodies form a prefix
// code, so at every position at most one body matches.
#pragma once

#include <cstdint>

#include "compiler/template_table.h"
#include "entry/filter_state.h"

struct DecodedTemplate {
    TemplateBody body;
    int32_t offset;   // of the body in the buffer
    int32_t value;    // the literal, for `number`
};

// Every template in code[0..length), in order; a `number` takes its 4 value
// bytes along. False when some bytes match no body (or a number's value is
// cut off); `count` then holds the templates before them.
bool DecodeTemplates(const uint8_t* code, int32_t length, DecodedTemplate* templates, int32_t maxTemplates,
                     int32_t* count);

// A buffer ready to run: the templates between prolog and epilog, checked
// to keep the stack discipline (no template pops a slot that the formula
// did not push). Anything else runs as the error stub, whose value is 0: a
// failed compile, an empty buffer, foreign or truncated bytes.
struct DecodedProgram {
    bool errorStub;
    int32_t codeLength;    // bytes from prolog to the end of epilog
    int32_t maxDepth;      // deepest evaluation stack, in slots
    int32_t count;         // templates between prolog and epilog
    DecodedTemplate templates[kCodeBytes];
};

void DecodeProgram(const uint8_t* code, int32_t size, DecodedProgram* program);

// How many of the program's templates have the body: each runs once a pixel.
// An error stub runs none.
int32_t CountTemplates(const DecodedProgram& program, TemplateBody body);
