// The template table: every name a formula can use (and the compiler's
// internal ones), its arity and the body of x86-32 code it emits.
#pragma once

#include <cstdint>

enum class TemplateBody : uint8_t {
#define BODY(id, label, pops, pushes) id,
#include "compiler/template_bodies.def"
#undef BODY
    Count,
    None = 255,   // a name whose body this build does not have yet
};

constexpr int kTemplateBodyCount = static_cast<int>(TemplateBody::Count);
constexpr int kTemplateNameBytes = 8;   // names have at most 7 characters
constexpr int kNumberValueBytes = 4;    // what follows a `number` body

struct CodeTemplate {
    char name[kTemplateNameBytes];
    int16_t arity;          // 0 for values, operators and frame pieces
    int16_t offset;         // of the body in the code block; -1 without a body
    int32_t length;         // of the body
    TemplateBody body;
};

// The table in its order, ending with an entry whose name is empty.
const CodeTemplate* TemplateTable();

// The entry of that exact name (case counts), internal names included.
const CodeTemplate* FindTemplate(const char* name);

// The arity of a name a formula may use, or -1. The compiler's internal
// entries (prolog, epilog, number, negate, error) are not such names: their
// bodies only work where the compiler itself places them.
int FindArity(const char* name);

struct BodyBytes {
    const uint8_t* bytes;
    int32_t length;
};
BodyBytes BodyOf(TemplateBody body);

// Stack effect of a body: slots popped from the processor stack, slots
// pushed.
int BodyPops(TemplateBody body);
int BodyPushes(TemplateBody body);

// The first name in the table that emits the body.
const char* BodyName(TemplateBody body);
