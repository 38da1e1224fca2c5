/*
 * On 32-bit x86 builds, copies a decoded program's code bytes into a local buffer, turns each
 * debug template's breakpoint into a no-op when no debugger is attached, and makes the result
 * executable. RunNative then calls that block with the filter state, so it needs a block
 * MakeNativeFormula filled. Other builds get stubs that report no backend and build nothing.
 */
#include "runtime/native_x86.h"

#include <cstring>

#if defined(__i386__) || defined(_M_IX86)

namespace {

constexpr uint8_t kBreakpoint = 0xCC;
constexpr uint8_t kNoOperation = 0x90;

}  // namespace

bool NativeX86Available() { return true; }

bool MakeNativeFormula(const uint8_t* code, const DecodedProgram& program, ExecutableBlock* block) {
    // The block is emptied first, so every failed call, the error stub included, leaves no memory
    // behind it.
    block->memory = nullptr;
    block->size = 0;
    if (program.errorStub) return false;
    uint8_t copy[kCodeBytes];
    std::memcpy(copy, code, static_cast<size_t>(program.codeLength));
    if (!DebuggerAttached()) {
        // debug is push eax; int3; xor eax, eax: its second byte is the trap.
        for (int32_t i = 0; i < program.count; ++i)
            if (program.templates[i].body == TemplateBody::Debug && copy[program.templates[i].offset + 1] == kBreakpoint)
                copy[program.templates[i].offset + 1] = kNoOperation;
    }
    return MakeExecutable(copy, static_cast<size_t>(program.codeLength), block);
}

int32_t RunNative(const ExecutableBlock& block, FilterState* state) {
    typedef int32_t (*FormulaCode)(FilterState*);
    FormulaCode formula = reinterpret_cast<FormulaCode>(block.memory);
    return formula(state);
}

#else

bool NativeX86Available() { return false; }

bool MakeNativeFormula(const uint8_t*, const DecodedProgram&, ExecutableBlock* block) {
    block->memory = nullptr;
    block->size = 0;
    return false;
}

int32_t RunNative(const ExecutableBlock&, FilterState*) { return 0; }

#endif
