/* The code templates: x86-32 machine code for the stack machine that
   compiled formulas run on. A compiled formula is these bodies copied back
   to back, in postfix order, between prolog and epilog.

   Registers: EAX is the top of the evaluation stack (the accumulator), the
   processor stack holds the values below it, ESI points at the filter
   state, EBP is the frame that epilog restores. EBX, ECX, EDX and EDI are
   scratch within one body.

   Stack discipline: a value template pushes EAX and loads its value; an
   infix operator pops its left operand into ECX, the right one being EAX;
   a prefix operator works on EAX alone.

   The bodies form a prefix code: no body is a proper prefix of another,
   and no body starts with the bytes of `number` (push eax; mov eax, imm32),
   so a code buffer decodes back into its templates unambiguously. That is
   why the constants below avoid `mov eax, imm32`, and why y does not start
   like ymax. Division and remainder never fault: by 0 they give 0, and by
   -1 they negate (wrapping) instead of dividing.

   The block is assembled as 32-bit code on every build, so every build
   emits the same bytes for a formula. */

#include "compiler/state_offsets.h"

#if defined(_WIN32)
#define CSYM(name) _##name
        .section .rdata, "dr"
#else
#define CSYM(name) name
        .section .rodata, "a"
#endif

#define BEGIN(label) label##_start:
#define END(label) label##_end:

        .intel_syntax noprefix
        .code32
        .globl CSYM(formix_template_code)
        .globl CSYM(formix_template_code_size)
        .globl CSYM(formix_template_index)

CSYM(formix_template_code):

/* prolog: save the callee-saved registers, make the frame, and load the
   state pointer, the call's one argument, 20 bytes up past the four saved
   registers and the return address. Its first six bytes are the signature
   of compiled code. */
BEGIN(prolog)
        push ebx
        push esi
        push edi
        push ebp
        {load} mov ebp, esp
        mov esi, [esp + 20]
END(prolog)

/* Position, bounds, channel and time: push eax; eax = state field. */
BEGIN(x)
        push eax
        mov eax, [esi + STATE_X]
END(x)
BEGIN(xmin)
        push eax
        mov eax, [esi + STATE_X_MIN]
END(xmin)
BEGIN(xmax)
        push eax
        mov eax, [esi + STATE_X_MAX]
END(xmax)

/* y = yMax - row - 1, computed as ~row + yMax (so it does not begin with
   ymax's bytes). */
BEGIN(y)
        push eax
        mov eax, [esi + STATE_ROW]
        not eax
        add eax, [esi + STATE_Y_MAX]
END(y)
BEGIN(ymin)
        push eax
        mov eax, [esi + STATE_Y_MIN]
END(ymin)
BEGIN(ymax)
        push eax
        mov eax, [esi + STATE_Y_MAX]
END(ymax)
BEGIN(channel)
        push eax
        mov eax, [esi + STATE_CHANNEL]
END(channel)
BEGIN(channel_first)
        push eax
        mov eax, [esi + STATE_CHANNEL_FIRST]
END(channel_first)
BEGIN(channel_end)
        push eax
        mov eax, [esi + STATE_CHANNEL_END]
END(channel_end)
BEGIN(time)
        push eax
        mov eax, [esi + STATE_FRAME_TIME]
END(time)
BEGIN(time_min)
        push eax
        mov eax, [esi + STATE_TIME_MIN]
END(time_min)
BEGIN(time_max)
        push eax
        mov eax, [esi + STATE_TIME_MAX]
END(time_max)

/* Source pixel bytes: push eax; eax = srcPixel[k], unsigned. */
BEGIN(alpha)
        push eax
        {load} xor eax, eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        mov al, [ecx + 3]
END(alpha)
BEGIN(red)
        push eax
        {load} xor eax, eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        mov al, [ecx + 2]
END(red)
BEGIN(green)
        push eax
        {load} xor eax, eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        mov al, [ecx + 1]
END(green)
BEGIN(blue)
        push eax
        {load} xor eax, eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        mov al, [ecx]
END(blue)

/* c: eax = srcPixel[channel - channelFirst], the channel being computed. */
BEGIN(own)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        add ecx, [esi + STATE_CHANNEL]
        sub ecx, [esi + STATE_CHANNEL_FIRST]
        {load} xor eax, eax
        mov al, [ecx]
END(own)

/* The 1 variants read the same source pixel; their instructions come in
   another order so that each has a body of its own. */
BEGIN(alpha1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        {load} xor eax, eax
        mov al, [ecx + 3]
END(alpha1)
BEGIN(red1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        {load} xor eax, eax
        mov al, [ecx + 2]
END(red1)
BEGIN(green1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        {load} xor eax, eax
        mov al, [ecx + 1]
END(green1)
BEGIN(blue1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        {load} xor eax, eax
        mov al, [ecx]
END(blue1)
BEGIN(own1)
        push eax
        {load} xor eax, eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        add ecx, [esi + STATE_CHANNEL]
        sub ecx, [esi + STATE_CHANNEL_FIRST]
        mov al, [ecx]
END(own1)

/* number: push eax; mov eax, imm32. The compiler appends the 4 value bytes
   to these two. */
BEGIN(number)
        push eax
        .byte 0xB8
END(number)

/* Constants: 255, -512, 0 and 512. */
BEGIN(full)
        push eax
        mov al, 255
        movzx eax, al
END(full)
BEGIN(d_min)
        push eax
        lea eax, [-512]
END(d_min)
BEGIN(m_min)
        push eax
        {load} sub eax, eax
END(m_min)
BEGIN(d_max)
        push eax
        lea eax, [512]
END(d_max)

/* Infix operators: ecx = left (popped), eax = right. */
BEGIN(add)
        pop ecx
        {load} add eax, ecx
END(add)
BEGIN(subtract)
        pop ecx
        {load} sub ecx, eax
        {load} mov eax, ecx
END(subtract)
BEGIN(multiply)                     /* edx:eax = left * right; keep the low half */
        pop ecx
        imul ecx
END(multiply)

/* left / right, truncated toward zero; 0 when right is 0. Dividing by -1
   divides the negated left by 1 instead, so INT_MIN / -1 wraps to INT_MIN
   where idiv would fault. */
BEGIN(divide)
        pop ecx
        test eax, eax
        jz 2f
        cmp eax, -1
        jne 1f
        neg eax
        neg ecx
1:      xchg eax, ecx
        cdq
        idiv ecx
2:
END(divide)

/* The remainder of the same division, with the sign of left; 0 when right
   is 0 or -1. */
BEGIN(remainder)
        pop ecx
        test eax, eax
        jz 2f
        cmp eax, -1
        jne 1f
        neg eax
        neg ecx
1:      xchg eax, ecx
        cdq
        idiv ecx
        {load} mov eax, edx
2:
END(remainder)

/* Prefix operators on eax alone. */
BEGIN(negate)
        neg eax
END(negate)
BEGIN(not)                          /* eax = (eax == 0) */
        test eax, eax
        mov eax, 0
        sete al
END(not)
BEGIN(complement)
        not eax
END(complement)

/* Logical and, or: 0 or 1, both operands always evaluated. */
BEGIN(logical_and)
        pop ecx
        test ecx, ecx
        setnz cl
        test eax, eax
        setnz al
        {load} and al, cl
        movzx eax, al
END(logical_and)
BEGIN(logical_or)
        pop ecx
        {load} or ecx, eax
        mov eax, 0
        setnz al
END(logical_or)

BEGIN(bit_and)
        pop ecx
        {load} and eax, ecx
END(bit_and)
BEGIN(bit_or)
        pop ecx
        {load} or eax, ecx
END(bit_or)
BEGIN(bit_xor)
        pop ecx
        {load} xor eax, ecx
END(bit_xor)

/* Shifts by the low 5 bits of right; >> shifts in zeros. */
BEGIN(shift_left)
        pop ecx
        xchg eax, ecx
        shl eax, cl
END(shift_left)
BEGIN(shift_right)
        pop ecx
        xchg eax, ecx
        shr eax, cl
END(shift_right)

/* Comparisons, signed: eax = (left OP right), 0 or 1. */
#define COMPARISON(label, set)          \
BEGIN(label)                            \
        pop ecx;                        \
        {load} cmp ecx, eax;            \
        mov eax, 0;                     \
        set al;                         \
END(label)

COMPARISON(equal, sete)
COMPARISON(not_equal, setne)
COMPARISON(less, setl)
COMPARISON(less_equal, setle)
COMPARISON(greater, setg)
COMPARISON(greater_equal, setge)

/* a, b: drop the value below the left operand's; the result is b. The
   left value itself lies in eax and is replaced. */
BEGIN(comma)
        pop eax
END(comma)

/* a ? b : c: pops b, then a; keeps c in eax unless a is nonzero. */
BEGIN(select)
        pop ecx
        pop edx
        test edx, edx
        jz 1f
        {load} mov eax, ecx
1:
END(select)

/* debug: a value template whose value is 0, with a breakpoint trap for an
   attached debugger. The native backend turns the trap into a no-op when
   no debugger is attached. */
BEGIN(debug)
        push eax
        int3
        {load} xor eax, eax
END(debug)

/* error: returns 0 at once. Only ever first in a buffer, before any frame
   was built. */
BEGIN(error)
        {load} xor eax, eax
        ret
END(error)

/* epilog: drop whatever the evaluation stack still holds, restore the
   registers and return the accumulator. */
BEGIN(epilog)
        {load} mov esp, ebp
        pop ebp
        pop edi
        pop esi
        pop ebx
        ret
END(epilog)

template_code_end:

        .p2align 2
CSYM(formix_template_code_size):
        .long template_code_end - CSYM(formix_template_code)

/* For each body of template_bodies.def, in its order: offset in the code
   block and length, 16 bits each. */
CSYM(formix_template_index):
#define BODY(id, label, pops, pushes) .short label##_start - CSYM(formix_template_code), label##_end - label##_start;
#include "compiler/template_bodies.def"
#undef BODY

#if defined(__x86_64__)
        .code64
#endif
#if defined(__linux__) && defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
