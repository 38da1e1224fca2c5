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

/* ---- Polar and colour variables ---- */

/* The side ratio of a vector: eax = eax * 1024 / hi, with eax <= hi,
   hi > 0, unsigned. The product is formed in edx:eax, so the quotient is
   exact and lies in 0..1024 whatever the sizes. */
#define SIDE_RATIO(hi)                      \
        xor edx, edx;                       \
        shld edx, eax, 10;                  \
        shl eax, 10;                        \
        div hi

/* |reg| as an unsigned value: -2^31 stays the bit pattern 2^31. */
#define ABSOLUTE(reg, temp)                 \
        mov temp, reg;                      \
        sar temp, 31;                       \
        xor reg, temp;                      \
        sub reg, temp

/* Magnitude of (eax, ecx), both non-negative as unsigned values:
   long + (long * T) >> 16, T = vectorTable[short * 1024 / long], or 27146,
   (sqrt 2 - 1) * 65536, for equal sides. Leaves it in eax. */
#define MAGNITUDE                           \
        cmp eax, ecx;                       \
        jae 1f;                             \
        xchg eax, ecx;                      \
1:      mov ebx, eax;                       \
        mov eax, 27146;                     \
        cmp ebx, ecx;                       \
        je 2f;                              \
        mov eax, ecx;                       \
        SIDE_RATIO(ebx);                    \
        movzx eax, word ptr [esi + STATE_VECTOR_TABLE + eax * 2]; \
2:      mul ebx;                            \
        shrd eax, edx, 16;                  \
        add eax, ebx

/* An angle from a side ratio: eax = short, ecx = long (unsigned,
   short <= long), flags in ebx: bit 0 reflects about the diagonal
   (256 - a), bit 1 turns a quarter (+256), bit 2 negates. The base angle is
   arctanTable[k - 1] * 512 / 205888 for the ratio k, 0 when k is 0. */
#define ANGLE_FROM_SIDES                    \
        test eax, eax;                      \
        jz 4f;                              \
        SIDE_RATIO(ecx);                    \
        test eax, eax;                      \
        jz 4f;                              \
        movzx eax, word ptr [esi + STATE_ARCTAN_TABLE - 2 + eax * 2]; \
        shl eax, 9;                         \
        xor edx, edx;                       \
        mov ecx, 205888;                    \
        div ecx;                            \
4:      test bl, 1;                         \
        jz 5f;                              \
        neg eax;                            \
        add eax, 256;                       \
5:      test bl, 2;                         \
        jz 6f;                              \
        add eax, 256;                       \
6:      test bl, 4;                         \
        jz 7f;                              \
        neg eax;                            \
7:

/* d: the pixel's angle about the centre (x, row) = (W/2, H/2 - e), e = 1
   for an even height, halves taken unsigned. X = x - W/2 left of the
   centre sets bits 0 and 1; Yc = row - (H/2 - e) at or past the centre in
   memory order, that is at or below it in y, sets bit 2: angles grow
   toward larger y. */
BEGIN(angle)
        push eax
        xor ebx, ebx
        mov eax, [esi + STATE_X_MAX]
        sub eax, [esi + STATE_X_MIN]
        shr eax, 1
        mov ecx, [esi + STATE_X]
        sub ecx, eax
        jns 1f
        neg ecx
        or bl, 3
1:      mov eax, [esi + STATE_Y_MAX]
        sub eax, [esi + STATE_Y_MIN]
        mov edx, eax
        shr edx, 1
        and eax, 1
        xor eax, 1
        sub edx, eax
        mov eax, [esi + STATE_ROW]
        sub eax, edx
        js 2f
        or bl, 4
        jmp 3f
2:      neg eax
3:      cmp eax, ecx
        jbe 8f
        xor bl, 1
        xchg eax, ecx
8:      ANGLE_FROM_SIDES
END(angle)

/* M: the length of the diagonal, the magnitude of (|W|, |H|). */
BEGIN(diagonal)
        push eax
        mov ecx, [esi + STATE_Y_MAX]
        sub ecx, [esi + STATE_Y_MIN]
        ABSOLUTE(ecx, edx)
        mov eax, [esi + STATE_X_MAX]
        sub eax, [esi + STATE_X_MIN]
        ABSOLUTE(eax, edx)
        MAGNITUDE
END(diagonal)

/* m: the distance from the point (x, row) = (ceil(W/2), H/2 + 1 for an
   even height, (H + 1)/2 for an odd one): the magnitude of
   (|x + floor(-W/2)|, |row + floor(-H/2) - e|). */
BEGIN(distance)
        push eax
        mov ecx, [esi + STATE_Y_MIN]
        sub ecx, [esi + STATE_Y_MAX]
        mov edx, ecx
        not edx
        and edx, 1
        sar ecx, 1
        add ecx, [esi + STATE_ROW]
        {load} sub ecx, edx
        ABSOLUTE(ecx, edx)
        mov eax, [esi + STATE_X_MIN]
        sub eax, [esi + STATE_X_MAX]
        sar eax, 1
        add eax, [esi + STATE_X]
        ABSOLUTE(eax, edx)
        MAGNITUDE
END(distance)

/* i, u, v: weighted sums of the source pixel's red, green and blue,
   shifted right by 8 as unsigned values (so a negative u or v comes out
   as 2^24 or more). */
BEGIN(luma)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx eax, byte ptr [ecx + 2]
        imul eax, eax, 76
        movzx edx, byte ptr [ecx + 1]
        imul edx, edx, 150
        add eax, edx
        movzx edx, byte ptr [ecx]
        imul edx, edx, 29
        add eax, edx
        shr eax, 8
END(luma)
BEGIN(chroma_u)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx eax, byte ptr [ecx]
        imul eax, eax, 56
        movzx edx, byte ptr [ecx + 2]
        imul edx, edx, 19
        sub eax, edx
        movzx edx, byte ptr [ecx + 1]
        imul edx, edx, 37
        sub eax, edx
        shr eax, 8
END(chroma_u)
BEGIN(chroma_v)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx eax, byte ptr [ecx + 2]
        imul eax, eax, 78
        movzx edx, byte ptr [ecx + 1]
        imul edx, edx, 65
        sub eax, edx
        movzx edx, byte ptr [ecx]
        imul edx, edx, 13
        sub eax, edx
        shr eax, 8
END(chroma_v)

/* The 1 variants: the same sums, the terms taken in another order so that
   each has a body of its own. */
BEGIN(luma1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx edx, byte ptr [ecx]
        imul edx, edx, 29
        movzx eax, byte ptr [ecx + 1]
        imul eax, eax, 150
        add edx, eax
        movzx eax, byte ptr [ecx + 2]
        imul eax, eax, 76
        add eax, edx
        shr eax, 8
END(luma1)
BEGIN(chroma_u1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx edx, byte ptr [ecx + 1]
        imul edx, edx, 37
        movzx eax, byte ptr [ecx + 2]
        imul eax, eax, 19
        add edx, eax
        movzx eax, byte ptr [ecx]
        imul eax, eax, 56
        sub eax, edx
        shr eax, 8
END(chroma_u1)
BEGIN(chroma_v1)
        push eax
        mov ecx, [esi + STATE_SRC_PIXEL]
        movzx edx, byte ptr [ecx]
        imul edx, edx, 13
        movzx eax, byte ptr [ecx + 1]
        imul eax, eax, 65
        add edx, eax
        movzx eax, byte ptr [ecx + 2]
        imul eax, eax, 78
        sub eax, edx
        shr eax, 8
END(chroma_v1)

/* ---- Functions: the last argument in eax, the others below it on the
   stack, the first deepest; each pops all but the last. ---- */

BEGIN(min)                          /* the smaller, signed */
        pop ecx
        {load} cmp ecx, eax
        jge 1f
        {load} mov eax, ecx
1:
END(min)
BEGIN(max)                          /* the larger, signed */
        pop ecx
        {load} cmp ecx, eax
        jle 1f
        {load} mov eax, ecx
1:
END(max)
BEGIN(abs)                          /* abs(-2^31) stays -2^31 */
        test eax, eax
        jns 1f
        neg eax
1:
END(abs)
BEGIN(add_clamped)                  /* add(a, b, c): a + b while below c, else c */
        pop edx
        pop ecx
        {load} add ecx, edx
        {load} cmp ecx, eax
        jge 1f
        {load} mov eax, ecx
1:
END(add_clamped)
BEGIN(sub_clamped)                  /* sub(a, b, c): a - b while above c, else c */
        pop edx
        pop ecx
        {load} sub ecx, edx
        {load} cmp ecx, eax
        jle 1f
        {load} mov eax, ecx
1:
END(sub_clamped)
BEGIN(dif)                          /* |b - a|, the difference wrapping first */
        pop ecx
        {load} sub eax, ecx
        cdq
        {load} xor eax, edx
        {load} sub eax, edx
END(dif)

/* scl(v, il, ih, ol, oh) = (v - il) * (oh - ol + 1) / (ih - il + 1) + ol.
   The product is 64-bit and divided as magnitudes, high word first, so no
   quotient can fault; the quotient keeps its low 32 bits. A divisor of 0
   gives the quotient 0. */
BEGIN(scale)
        pop ecx                     /* ol */
        {load} sub eax, ecx
        inc eax                     /* oh - ol + 1 */
        pop ebx                     /* ih */
        pop edx                     /* il */
        {load} sub ebx, edx
        inc ebx                     /* divisor */
        pop edi                     /* v */
        {load} sub edi, edx         /* v - il */
        imul edi                    /* edx:eax = product */
        test ebx, ebx
        jz 3f
        mov edi, edx
        {load} xor edi, ebx         /* sign of the quotient in bit 31 */
        test edx, edx
        jns 1f
        neg eax
        adc edx, 0
        neg edx
1:      test ebx, ebx
        jns 2f
        neg ebx
2:      push eax
        {load} mov eax, edx
        xor edx, edx
        div ebx                     /* remainder of the high word */
        pop eax
        div ebx
        test edi, edi
        jns 4f
        neg eax
        jmp 4f
3:      xor eax, eax
4:      {load} add eax, ecx
END(scale)

/* sqr(a): a itself up to 1; otherwise floor(sqrt(a)) by Newton's
   iteration on unsigned values: x = a / 2, q = 2; while x > q:
   q = a / x, x = (x + q) / 2. */
BEGIN(square_root)
        cmp eax, 1
        jle 2f
        {load} mov ecx, eax         /* a */
        shr eax, 1                  /* x */
        mov ebx, 2                  /* q */
1:      {load} cmp eax, ebx
        jbe 2f
        {load} mov edi, eax
        {load} mov eax, ecx
        xor edx, edx
        div edi
        {load} mov ebx, eax
        {load} add eax, edi
        shr eax, 1
        jmp 1b
2:
END(square_root)

/* rnd(a, b): draws first, always. Then 0 when b - a is negative, else
   a + (r rem (b - a + 1)), the remainder taking the draw's sign. The
   divisor is at least 1 or, for b - a = 2^31 - 1, -2^31: idiv cannot fault.
   Draw: both indices step 1..55 round; entry next -= entry nextP. An index
   outside 1..55 restarts at 1. */
BEGIN(random)
        movsx ecx, word ptr [esi + STATE_RNG_NEXT]
        inc ecx
        cmp ecx, 56
        jb 1f
        mov ecx, 1
1:      mov [esi + STATE_RNG_NEXT], cx
        movsx edx, word ptr [esi + STATE_RNG_NEXT_P]
        inc edx
        cmp edx, 56
        jb 2f
        mov edx, 1
2:      mov [esi + STATE_RNG_NEXT_P], dx
        mov edx, [esi + STATE_RNG_TABLE + edx * 4]
        sub [esi + STATE_RNG_TABLE + ecx * 4], edx
        mov ecx, [esi + STATE_RNG_TABLE + ecx * 4]
        pop ebx                     /* a */
        {load} sub eax, ebx
        js 3f
        inc eax
        xchg eax, ecx
        cdq
        idiv ecx
        lea eax, [edx + ebx]
        jmp 4f
3:      xor eax, eax
4:
END(random)

/* mix(a, b, n, d) = (b * n + a * (d - n)) / d, 0 for d = 0; by -1 it
   negates instead of dividing. */
BEGIN(mix)
        pop ecx                     /* n */
        pop edx                     /* b */
        pop ebx                     /* a */
        test eax, eax
        jz 2f
        {load} mov edi, eax
        imul edx, ecx
        {load} sub eax, ecx
        imul eax, ebx
        {load} add eax, edx
        cmp edi, -1
        jne 1f
        neg eax
        jmp 2f
1:      cdq
        idiv edi
2:
END(mix)

/* c2m(x, y): the length of (x, y). */
BEGIN(vector_length)
        pop ecx
        ABSOLUTE(ecx, edx)
        ABSOLUTE(eax, edx)
        MAGNITUDE
END(vector_length)

/* c2d(x, y): the direction of (x, y), -512..512. */
BEGIN(vector_angle)
        pop ecx                     /* x; y in eax */
        xor ebx, ebx
        test eax, eax
        jns 1f
        neg eax
        or bl, 4
1:      test ecx, ecx
        jns 2f
        neg ecx
        or bl, 3
2:      {load} cmp eax, ecx
        jbe 3f
        xor bl, 1
        xchg eax, ecx
3:      ANGLE_FROM_SIDES
END(vector_angle)

/* r2x(a, r), r2y(a, r): (r * C + 8191) >> 14 in 64 bits, C the cosine of
   a, or of a - 256 for the sine. */
#define POLAR_COMPONENT                     \
        and ecx, 1023;                      \
        movsx ecx, word ptr [esi + STATE_SINE_TABLE + ecx * 2]; \
        imul ecx;                           \
        add eax, 8191;                      \
        adc edx, 0;                         \
        shrd eax, edx, 14

BEGIN(polar_y)
        pop ecx
        sub ecx, 256
        POLAR_COMPONENT
END(polar_y)
BEGIN(polar_x)
        pop ecx
        POLAR_COMPONENT
END(polar_x)

/* C[|a|], the cosine table entry of the angle's absolute value. */
#define COSINE_OF_ABSOLUTE(reg)             \
        cdq;                                \
        {load} xor eax, edx;                \
        {load} sub eax, edx;                \
        and eax, 1023;                      \
        movsx reg, word ptr [esi + STATE_SINE_TABLE + eax * 2]

/* tan(a) = C[|a - 256|] * 1024 / C[|a|], 0 where the cosine is 0. */
BEGIN(tangent)
        {load} mov ecx, eax
        COSINE_OF_ABSOLUTE(ebx)
        lea eax, [ecx - 256]
        COSINE_OF_ABSOLUTE(eax)
        test ebx, ebx
        jz 1f
        shl eax, 10
        cdq
        idiv ebx
        jmp 2f
1:      xor eax, eax
2:
END(tangent)

/* sin(a) = cos(a - 256); cos(a) = C[|a|] >> 5, scaled by 512. The cos body
   is the tail of the sin body. */
BEGIN(sine)
        sub eax, 256
BEGIN(cosine)
        COSINE_OF_ABSOLUTE(eax)
        sar eax, 5
END(cosine)
END(sine)

/* ---- Sliders, maps and cells ---- */

/* ctl(i): slider i, 0 outside 0..7 (the unsigned test catches negatives). */
BEGIN(slider)
        cmp eax, 7
        ja 1f
        mov eax, [esi + STATE_SLIDER_VALUE + eax * 4]
        jmp 2f
1:      xor eax, eax
2:
END(slider)

/* val(i, a, b): a + ((b - a + 1) * slider i) >> 8 with an unsigned shift;
   a when i is outside 0..7. */
BEGIN(slider_scaled)
        pop ecx                     /* a */
        pop edx                     /* i */
        cmp edx, 7
        ja 1f
        {load} sub eax, ecx
        inc eax
        imul eax, [esi + STATE_SLIDER_VALUE + edx * 4]
        shr eax, 8
        {load} add eax, ecx
        jmp 2f
1:      {load} mov eax, ecx
2:
END(slider_scaled)

/* map(i, n): n with its low byte replaced by entry n & 255 of map i; 0
   when i is outside 0..3. */
BEGIN(map)
        pop ecx                     /* i */
        cmp ecx, 3
        ja 1f
        shl ecx, 8
        movzx edx, al
        {load} add ecx, edx
        mov al, [esi + STATE_MAP_TABLE + ecx]
        jmp 2f
1:      xor eax, eax
2:
END(map)

/* get(i): cell i, 0 outside 0..255. */
BEGIN(get)
        cmp eax, 255
        ja 1f
        mov eax, [esi + STATE_CELLS + eax * 4]
        jmp 2f
1:      xor eax, eax
2:
END(get)

/* put(v, i): stores v in cell i when i is in 0..255; yields v. */
BEGIN(put)
        pop ecx
        cmp eax, 255
        ja 1f
        mov [esi + STATE_CELLS + eax * 4], ecx
1:      {load} mov eax, ecx
END(put)

/* ---- Source pixels ---- */

/* Clamps reg into [lo, hi]: below lo gives lo, else above hi gives hi. */
#define CLAMP(reg, lo, hi)                  \
        cmp reg, lo;                        \
        jge 8f;                             \
        mov reg, lo;                        \
        jmp 9f;                             \
8:      cmp reg, hi;                        \
        jle 9f;                             \
        mov reg, hi;                        \
9:

/* src(x, y, z): byte (z - pmin) & 3 of the pixel at (x, y), both clamped
   into the frame; y counts up from the last row in memory. */
BEGIN(source)
        sub eax, [esi + STATE_CHANNEL_FIRST]
        and eax, 3
        {load} mov edi, eax         /* offset in the pixel */
        pop eax                     /* y */
        mov edx, [esi + STATE_Y_MAX]
        dec edx
        CLAMP(eax, [esi + STATE_Y_MIN], edx)
        {load} sub edx, eax         /* memory row: yMax - 1 - y */
        imul edx, [esi + STATE_SRC_ROW_BYTES]
        {load} add edi, edx
        pop eax                     /* x */
        mov edx, [esi + STATE_X_MAX]
        dec edx
        CLAMP(eax, [esi + STATE_X_MIN], edx)
        sub eax, [esi + STATE_X_MIN]
        mov edx, [esi + STATE_CHANNEL_END]
        sub edx, [esi + STATE_CHANNEL_FIRST]
        imul eax, edx
        {load} add edi, eax
        add edi, [esi + STATE_SRC_BASE]
        movzx eax, byte ptr [edi]
END(source)

/* src1: the same, the column found before the row. */
BEGIN(source1)
        sub eax, [esi + STATE_CHANNEL_FIRST]
        and eax, 3
        {load} mov edi, eax
        pop ecx                     /* y */
        pop eax                     /* x */
        mov edx, [esi + STATE_X_MAX]
        dec edx
        CLAMP(eax, [esi + STATE_X_MIN], edx)
        sub eax, [esi + STATE_X_MIN]
        mov edx, [esi + STATE_CHANNEL_END]
        sub edx, [esi + STATE_CHANNEL_FIRST]
        imul eax, edx
        {load} add edi, eax
        mov edx, [esi + STATE_Y_MAX]
        dec edx
        CLAMP(ecx, [esi + STATE_Y_MIN], edx)
        {load} sub edx, ecx
        imul edx, [esi + STATE_SRC_ROW_BYTES]
        {load} add edi, edx
        add edi, [esi + STATE_SRC_BASE]
        movzx eax, byte ptr [edi]
END(source1)

/* rad(d, m, z), rad1(d, m, z): byte z & 3 of the pixel at angle d and
   distance m from the centre: column W/2 + m cos d, memory row
   H/2 - m sin d + e (rad) or - e (rad1), e = 1 for an even height, each
   clamped into the frame. m cos d is (m * C[d] + 8191) >> 14 in 64 bits. */
#define POLAR_SOURCE(centre_row_op)         \
        and eax, 3;                         \
        {load} mov edi, eax;                \
        pop ebx;                            \
        pop ecx;                            \
        mov eax, ecx;                       \
        and eax, 1023;                      \
        movsx eax, word ptr [esi + STATE_SINE_TABLE + eax * 2]; \
        imul ebx;                           \
        add eax, 8191;                      \
        adc edx, 0;                         \
        shrd eax, edx, 14;                  \
        mov edx, [esi + STATE_X_MAX];       \
        sub edx, [esi + STATE_X_MIN];       \
        shr edx, 1;                         \
        {load} add eax, edx;                \
        mov edx, [esi + STATE_X_MAX];       \
        dec edx;                            \
        CLAMP(eax, [esi + STATE_X_MIN], edx); \
        sub eax, [esi + STATE_X_MIN];       \
        mov edx, [esi + STATE_CHANNEL_END]; \
        sub edx, [esi + STATE_CHANNEL_FIRST]; \
        imul eax, edx;                      \
        {load} add edi, eax;                \
        lea eax, [ecx - 256];               \
        and eax, 1023;                      \
        movsx eax, word ptr [esi + STATE_SINE_TABLE + eax * 2]; \
        imul ebx;                           \
        add eax, 8191;                      \
        adc edx, 0;                         \
        shrd eax, edx, 14;                  \
        mov ecx, [esi + STATE_Y_MAX];       \
        sub ecx, [esi + STATE_Y_MIN];       \
        mov edx, ecx;                       \
        shr edx, 1;                         \
        {load} sub edx, eax;                \
        and ecx, 1;                         \
        xor ecx, 1;                         \
        centre_row_op edx, ecx;             \
        mov eax, [esi + STATE_Y_MAX];       \
        dec eax;                            \
        CLAMP(edx, [esi + STATE_Y_MIN], eax); \
        sub edx, [esi + STATE_Y_MIN];       \
        imul edx, [esi + STATE_SRC_ROW_BYTES]; \
        {load} add edi, edx;                \
        add edi, [esi + STATE_SRC_BASE];    \
        movzx eax, byte ptr [edi]

BEGIN(polar_source)
        POLAR_SOURCE({load} add)
END(polar_source)
BEGIN(polar_source1)
        POLAR_SOURCE({load} sub)
END(polar_source1)

/* ---- The 3 x 3 neighbourhood ---- */

/* The window's first column (or row) within an extent: eax holds the
   position less 1 counted from the extent's start, ecx the extent.
   Leaves clamp(eax, 0, max(extent - 3, 0)) in eax and extent - 1 in ecx. */
#define WINDOW_START                        \
        lea edx, [ecx - 3];                 \
        {load} cmp eax, edx;                \
        jle 1f;                             \
        {load} mov eax, edx;                \
1:      test eax, eax;                      \
        jns 2f;                             \
        xor eax, eax;                       \
2:      dec ecx

/* Pushes the byte offset of tap i: min(start + i, extent - 1) * step, with
   start in eax, extent - 1 in ecx and the step in ebx. */
#define TAP_OFFSET(i)                       \
        lea edx, [eax + i];                 \
        {load} cmp edx, ecx;                \
        jle 3f;                             \
        {load} mov edx, ecx;                \
3:      imul edx, ebx;                      \
        push edx

/* The column offsets, then the row offsets, pushed in tap order. */
#define WINDOW_OFFSETS                      \
        mov ecx, [esi + STATE_X_MAX];       \
        sub ecx, [esi + STATE_X_MIN];       \
        mov ebx, [esi + STATE_CHANNEL_END]; \
        sub ebx, [esi + STATE_CHANNEL_FIRST]; \
        mov eax, [esi + STATE_X];           \
        sub eax, [esi + STATE_X_MIN];       \
        dec eax;                            \
        WINDOW_START;                       \
        TAP_OFFSET(0);                      \
        TAP_OFFSET(1);                      \
        TAP_OFFSET(2);                      \
        mov ecx, [esi + STATE_Y_MAX];       \
        sub ecx, [esi + STATE_Y_MIN];       \
        mov ebx, [esi + STATE_SRC_ROW_BYTES]; \
        mov eax, [esi + STATE_ROW];         \
        sub eax, [esi + STATE_Y_MIN];       \
        dec eax;                            \
        WINDOW_START;                       \
        TAP_OFFSET(0);                      \
        TAP_OFFSET(1);                      \
        TAP_OFFSET(2)

/* edi = the current channel's byte in the frame's first pixel. */
#define WINDOW_BASE                         \
        mov edi, [esi + STATE_CHANNEL];     \
        sub edi, [esi + STATE_CHANNEL_FIRST]; \
        and edi, 3;                         \
        add edi, [esi + STATE_SRC_BASE]

/* Adds weight * byte of tap (column i, row j) to ebx. On the stack: row
   offsets 2, 1, 0 at +0, +4, +8, column offsets 2, 1, 0 at +12, +16, +20,
   the divisor at +24 and the weights w9 .. w1 from +28 up. */
#define TAP(i, j)                           \
        mov edx, [esp + 8 - 4 * j];         \
        add edx, [esp + 20 - 4 * i];        \
        movzx eax, byte ptr [edi + edx];    \
        imul eax, [esp + 28 + 4 * (8 - 3 * j - i)]; \
        {load} add ebx, eax

/* The weighted sum, then the division: by d when d as unsigned exceeds 1
   (by -1 it negates), else none. Pops the 9 argument slots, the divisor
   and the 6 offsets. */
#define WINDOW_SUM                          \
        xor ebx, ebx;                       \
        TAP(0, 0); TAP(1, 0); TAP(2, 0);    \
        TAP(0, 1); TAP(1, 1); TAP(2, 1);    \
        TAP(0, 2); TAP(1, 2); TAP(2, 2);    \
        mov ecx, [esp + 24];                \
        add esp, 64;                        \
        {load} mov eax, ebx;                \
        cmp ecx, 1;                         \
        jbe 5f;                             \
        cmp ecx, -1;                        \
        jne 4f;                             \
        neg eax;                            \
        jmp 5f;                             \
4:      cdq;                                \
        idiv ecx;                           \
5:

/* cnv(w1, ..., w9, d): the weighted sum of the current channel over the
   3 x 3 window around the pixel, divided by d. At the frame's edges the
   window moves inside the frame instead of reading outside it: at the
   first column it covers columns 0, 1, 2. */
BEGIN(convolve)
        push eax
        WINDOW_OFFSETS
        WINDOW_BASE
        WINDOW_SUM
END(convolve)

/* cnv1: the same, the base found first. */
BEGIN(convolve1)
        push eax
        WINDOW_BASE
        WINDOW_OFFSETS
        WINDOW_SUM
END(convolve1)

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
