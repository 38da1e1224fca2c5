// The parser and code emitter: one formula into one code buffer, in a
// single pass, by appending template bodies in postfix order.
#pragma once

#include <cstdint>

#include "compiler/template_table.h"
#include "compiler/tokenizer.h"

// Compiles text[start..end) into code, which has room for capacity bytes
// (the last byte is never used). Returns 0 when the whole formula
// compiled, 1 when it did not. On return start and end hold the span of the
// token at which the parse stopped, counted from the formula's start (the
// empty span at its end after a success), and capacity the bytes written.
int32_t CompileFormula(const char* text, int32_t* start, int32_t* end, uint8_t* code, int32_t* capacity);

// Appends a template's body; an unknown name, or one without a body in this
// build, raises a compile error.
void EmitTemplate(CompilerContext* context, const char* name);
// Appends count bytes when they fit before the buffer's last byte; raises
// a compile error otherwise. A count of 0 or less appends nothing.
void EmitBytes(CompilerContext* context, const uint8_t* bytes, int32_t count);
// Restarts the buffer with the error stub and makes the current token the
// error token, which no rule accepts: the parse unwinds without reading on.
void RaiseCompileError(CompilerContext* context);

// Watches the emitter, for tests and fuzzing: called with the body of every
// template appended, and with TemplateBody::Error whenever an error
// restarts the buffer with the error stub. Null (the default) watches
// nothing.
extern void (*gCompileWatcher)(TemplateBody body);
