#include "runtime/formula_functions.h"

#include <cstddef>

#include "runtime/random.h"

namespace {

// 32-bit wrapping arithmetic without signed overflow: compute on the
// unsigned bits, cast back.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }
int32_t Low32(int64_t value) { return Wrap(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// |value| as an unsigned number, so -2147483648 gives 2^31. Where a result
// is a signed |value| (abs, tan, sin, cos), the cast back wraps 2^31 to
// -2147483648 as the x86 code's NEG does.
uint32_t AbsoluteBits(int32_t value) { return value < 0 ? 0u - U(value) : U(value); }

// value / 2^places rounded toward minus infinity: the arithmetic right
// shift of the x86 code, without relying on how C++ shifts negative numbers.
// Callers keep |value| well below 2^62.
int64_t FloorShift(int64_t value, int places) {
    if (value >= 0) return value >> places;
    int64_t roundUp = (int64_t{1} << places) - 1;
    return -((-value + roundUp) >> places);
}

// Entry (k mod 1024) of the cosine table: the low 10 bits of k's two's-
// complement bits, so negative angles wrap into the table.
int32_t CosineEntry(const FilterState* s, uint32_t k) { return s->sineTable[k & (kTableSize - 1)]; }

// The side ratio of a vector: floor(shorter * 1024 / longer), exact in 64
// bits, so it stays in 0..1024 even for sides of 2^21 and more, where a
// 32-bit product would overflow.
uint32_t SideRatio(uint32_t shorter, uint32_t longer) {
    // The common case in 32 bits, a much quicker division on x86.
    if (shorter < (1u << 22)) return (shorter * 1024u) / longer;
    return static_cast<uint32_t>((static_cast<uint64_t>(shorter) * 1024u) / longer);
}

// The length of the vector (a, b), both sides non-negative: the longer side
// plus its excess over it, read from the vector table by the side ratio. Equal
// sides have no table entry: 27146 is 65536 * (sqrt 2 - 1). The product is
// unsigned 64-bit; the sum wraps to 32 bits.
int32_t VectorMagnitude(const FilterState* s, uint32_t a, uint32_t b) {
    uint32_t longer = a;
    uint32_t excessPer65536 = 27146;
    if (a != b) {
        uint32_t shorter = a < b ? a : b;
        longer = a < b ? b : a;
        excessPer65536 = s->vectorTable[SideRatio(shorter, longer)];
    }
    uint32_t excess = static_cast<uint32_t>((static_cast<uint64_t>(longer) * excessPer65536) >> 16);
    return Wrap(longer + excess);
}

// The angle, 0..128, of a corner whose shorter side is `shorter`: the
// arctangent table holds 65536 * atan((k + 1) / 1024), and 512 / 205888
// turns 1/65536 radian into 1024ths of a turn. A ratio of 0 reads nothing.
int32_t CornerAngle(const FilterState* s, uint32_t shorter, uint32_t longer) {
    if (shorter == 0) return 0;
    uint32_t ratio = SideRatio(shorter, longer);
    if (ratio == 0) return 0;
    return static_cast<int32_t>(s->arctanTable[ratio - 1]) * 512 / 205888;
}

int32_t Width(const FilterState* s) { return Wrap(U(s->xMax) - U(s->xMin)); }
int32_t Height(const FilterState* s) { return Wrap(U(s->yMax) - U(s->yMin)); }

// 1 for an even height. The centres of d, m, rad and rad1 all shift by it.
uint32_t EvenHeight(const FilterState* s) { return (U(Height(s)) & 1u) == 0 ? 1u : 0u; }

// Half the width or height as the x86 code halves it: a logical shift of
// the 32-bit difference.
uint32_t UnsignedHalf(int32_t size) { return U(size) >> 1; }

// Clamped into [lo, hi], lo tested first, signed.
int32_t Clamp(int32_t value, int32_t lo, int32_t hi) {
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

int32_t PixelSize(const FilterState* s) { return Wrap(U(s->channelEnd) - U(s->channelFirst)); }

// The source byte at a column and a row counted from srcBase, both already
// inside the frame, and an offset within the pixel.
int32_t SourceByte(const FilterState* s, int32_t column, int32_t row, uint32_t offset) {
    ptrdiff_t at = static_cast<ptrdiff_t>(row) * s->srcRowBytes +
                   static_cast<ptrdiff_t>(column) * PixelSize(s) + static_cast<ptrdiff_t>(offset);
    return s->srcBase[at];
}

// round(m * C[k] / 16384) with halves rounded down, the product and sum in
// 64 bits, kept to 32 bits: the polar offset that r2x, r2y and rad share.
int32_t PolarOffset(const FilterState* s, int32_t m, uint32_t k) {
    int64_t scaled = static_cast<int64_t>(m) * CosineEntry(s, k) + 8191;
    return Low32(FloorShift(scaled, 14));
}

// rad and rad1 differ only in the sign of the even-height shift of their
// centre row: rad's lies e rows toward the last row in memory, rad1's e rows
// toward the first. Positions are formed in wrapping 32-bit arithmetic, then
// clamped, as the x86 code does.
int32_t PolarSourceByte(const FilterState* s, int32_t d, int32_t m, int32_t z, bool towardLastRow) {
    int32_t dx = PolarOffset(s, m, U(d));
    int32_t dy = PolarOffset(s, m, U(d) - 256u);
    int32_t x = Wrap(UnsignedHalf(Width(s)) + U(dx));
    uint32_t e = EvenHeight(s);
    uint32_t centreRow = UnsignedHalf(Height(s)) - U(dy);
    int32_t y = Wrap(towardLastRow ? centreRow + e : centreRow - e);
    int32_t column = Wrap(U(Clamp(x, s->xMin, Wrap(U(s->xMax) - 1u))) - U(s->xMin));
    int32_t row = Wrap(U(Clamp(y, s->yMin, Wrap(U(s->yMax) - 1u))) - U(s->yMin));
    // The channel argument keeps its low two bits, so the read stays in the pixel.
    return SourceByte(s, column, row, U(z) & 3u);
}

// Signed quotient truncated toward zero, where dividing by -1 negates and
// wraps (-2147483648 stays itself) instead of faulting.
int32_t DivideWrapping(int32_t dividend, int32_t divisor) {
    if (divisor == -1) return Wrap(0u - U(dividend));
    return dividend / divisor;
}

}  // namespace

// d: the angle of the pixel about the centre (column W/2, row H/2 - e), 0
// pointing right, 256 up (toward larger y), -256 down, -512 left.
int32_t AngleValue(const FilterState* s) {
    int32_t x = Wrap(U(s->x) - UnsignedHalf(Width(s)));
    // The vertical offset, positive toward the last row in memory, that is
    // toward smaller y.
    int32_t below = Wrap(U(s->row) - (UnsignedHalf(Height(s)) - EvenHeight(s)));
    bool left = x < 0;
    bool up = below < 0;
    uint32_t ax = AbsoluteBits(x), ay = AbsoluteBits(below);
    bool steep = ay > ax;
    int32_t angle = steep ? CornerAngle(s, ax, ay) : CornerAngle(s, ay, ax);
    if (left != steep) angle = 256 - angle;
    if (left) angle += 256;
    return up ? angle : -angle;
}

// M: the length of the frame's diagonal, from the full width and height.
int32_t DiagonalValue(const FilterState* s) {
    return VectorMagnitude(s, AbsoluteBits(Width(s)), AbsoluteBits(Height(s)));
}

// m: the distance from column ceil(W/2), memory row ceil(H/2) + e, a point
// that is not d's centre: two rows off for even heights, one for odd ones,
// and a column off for odd widths. The halvings of the negated sizes round
// down.
int32_t DistanceValue(const FilterState* s) {
    int32_t halfLeft = Low32(FloorShift(Wrap(0u - U(Width(s))), 1));
    int32_t halfUp = Low32(FloorShift(Wrap(0u - U(Height(s))), 1));
    int32_t xm = Wrap(U(s->x) + U(halfLeft));
    int32_t ym = Wrap(U(s->row) + U(halfUp) - EvenHeight(s));
    return VectorMagnitude(s, AbsoluteBits(xm), AbsoluteBits(ym));
}

// The colour values weigh the source bytes 2 (red), 1 (green), 0 (blue).
// u and v shift their sums as unsigned values, so a negative sum gives a
// value of 2^24 or more rather than a small negative number.
int32_t LumaValue(const FilterState* s) {
    const uint8_t* p = s->srcPixel;
    return (76 * p[2] + 150 * p[1] + 29 * p[0]) >> 8;
}

int32_t ChromaUValue(const FilterState* s) {
    const uint8_t* p = s->srcPixel;
    return Wrap(U(56 * p[0] - 19 * p[2] - 37 * p[1]) >> 8);
}

int32_t ChromaVValue(const FilterState* s) {
    const uint8_t* p = s->srcPixel;
    return Wrap(U(78 * p[2] - 65 * p[1] - 13 * p[0]) >> 8);
}

int32_t MinOf(int32_t a, int32_t b) { return a < b ? a : b; }
int32_t MaxOf(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t AbsOf(int32_t a) { return Wrap(AbsoluteBits(a)); }

// a + b clamped from above at c; the sum wraps before the comparison.
int32_t AddClamped(int32_t a, int32_t b, int32_t c) {
    int32_t sum = Wrap(U(a) + U(b));
    return sum < c ? sum : c;
}

// a - b clamped from below at c; the difference wraps before the comparison.
int32_t SubClamped(int32_t a, int32_t b, int32_t c) {
    int32_t difference = Wrap(U(a) - U(b));
    return difference > c ? difference : c;
}

int32_t DifOf(int32_t a, int32_t b) { return AbsOf(Wrap(U(b) - U(a))); }

// v from il..ih onto ol..oh. The three differences wrap to 32 bits; the
// product and the quotient are 64-bit and the quotient keeps its low 32
// bits. An empty input range (ih - il + 1 == 0) gives ol instead of a fault.
int32_t ScaleRange(int32_t v, int32_t il, int32_t ih, int32_t ol, int32_t oh) {
    int64_t product = static_cast<int64_t>(Wrap(U(v) - U(il))) * Wrap(U(oh) - U(ol) + 1u);
    int32_t divisor = Wrap(U(ih) - U(il) + 1u);
    int32_t quotient = divisor == 0 ? 0 : Low32(product / divisor);
    return Wrap(U(quotient) + U(ol));
}

// The averaging iteration x := (x + a / x) / 2 on unsigned values, from
// x = a / 2, as the template loops; it ends on floor(sqrt(a)) for every a
// from 2 up. Values below 2, negative ones included, come back unchanged.
int32_t SquareRoot(int32_t a) {
    if (a <= 1) return a;
    uint32_t n = U(a);
    uint32_t x = n >> 1;
    uint32_t q = 2;
    while (x > q) {
        q = n / x;
        x = (x + q) >> 1;
    }
    return Wrap(x);
}

// The remainder takes the draw's sign, so results run from a - (b - a) to b.
// The divisor is 1 or more, or -2147483648 when b - a + 1 wraps: then every
// draw but -2147483648 itself is its own remainder. Neither can overflow %,
// which only -1 could.
int32_t RandomIn(FilterState* s, int32_t a, int32_t b) {
    int32_t r = DrawRandom(s);
    int32_t span = Wrap(U(b) - U(a));
    if (span < 0) return 0;
    int32_t count = Wrap(U(span) + 1u);
    return Wrap(U(a) + U(r % count));
}

// The blend b*n + a*(d - n) over d, in wrapping 32-bit arithmetic; d = 0
// gives 0 and d = -1 negates (wrapping) instead of faulting.
int32_t MixOf(int32_t a, int32_t b, int32_t n, int32_t d) {
    if (d == 0) return 0;
    int32_t sum = Wrap(U(b) * U(n) + U(a) * (U(d) - U(n)));
    return DivideWrapping(sum, d);
}

int32_t VectorLength(const FilterState* s, int32_t x, int32_t y) {
    return VectorMagnitude(s, AbsoluteBits(x), AbsoluteBits(y));
}

// The direction of (x, y) from the positive x axis toward positive y. The
// negative x axis gives 512 here, where d gives -512: c2d negates only for a
// negative y, d whenever the pixel is not above its centre row.
int32_t VectorAngle(const FilterState* s, int32_t x, int32_t y) {
    uint32_t flags = 0;
    uint32_t ux = U(x), uy = U(y);
    if (y < 0) {
        uy = 0u - uy;
        flags |= 4;
    }
    if (x < 0) {
        ux = 0u - ux;
        flags |= 3;
    }
    uint32_t shorter = uy, longer = ux;
    if (uy > ux) {
        flags ^= 1;
        shorter = ux;
        longer = uy;
    }
    int32_t angle = CornerAngle(s, shorter, longer);
    if (flags & 1) angle = 256 - angle;
    if (flags & 2) angle += 256;
    if (flags & 4) angle = -angle;
    return angle;
}

int32_t PolarX(const FilterState* s, int32_t a, int32_t r) { return PolarOffset(s, r, U(a)); }
int32_t PolarY(const FilterState* s, int32_t a, int32_t r) { return PolarOffset(s, r, U(a) - 256u); }

// The tangent scaled by 1024, 0 where the cosine entry is 0. Both entries
// are read at absolute angles, which the cosine's symmetry allows.
int32_t TangentOf(const FilterState* s, int32_t a) {
    int32_t cosine = CosineEntry(s, AbsoluteBits(a));
    if (cosine == 0) return 0;
    int32_t sine = CosineEntry(s, AbsoluteBits(Wrap(U(a) - 256u)));
    return sine * 1024 / cosine;
}

// The table holds 16384 * cos; shifting right by 5 (rounding down, as the
// x86 SAR does) scales it to 512.
int32_t SineOf(const FilterState* s, int32_t a) {
    return Low32(FloorShift(CosineEntry(s, AbsoluteBits(Wrap(U(a) - 256u))), 5));
}

int32_t CosineOf(const FilterState* s, int32_t a) {
    return Low32(FloorShift(CosineEntry(s, AbsoluteBits(a)), 5));
}

int32_t SliderValue(const FilterState* s, int32_t i) {
    return i >= 0 && i < kSliderCount ? s->sliderValue[i] : 0;
}

// a + ((b - a + 1) * slider) / 256 with the product wrapping to 32 bits and
// shifted as unsigned, so a descending range (b < a) lands near 2^24, not
// on a descending scale.
int32_t SliderScaled(const FilterState* s, int32_t i, int32_t a, int32_t b) {
    if (i < 0 || i >= kSliderCount) return a;
    uint32_t product = (U(b) - U(a) + 1u) * U(s->sliderValue[i]);
    return Wrap(U(a) + (product >> 8));
}

// Only n's low byte goes through the map; its higher bits pass unchanged.
int32_t MapValue(const FilterState* s, int32_t i, int32_t n) {
    if (i < 0 || i >= kMapCount) return 0;
    return Wrap((U(n) & ~0xFFu) | s->mapTable[i][U(n) & 0xFFu]);
}

int32_t CellValue(const FilterState* s, int32_t i) { return i >= 0 && i < kCellCount ? s->cells[i] : 0; }

int32_t StoreCell(FilterState* s, int32_t v, int32_t i) {
    if (i >= 0 && i < kCellCount) s->cells[i] = v;
    return v;
}

// (x, y) in the coordinates of the x and y variables, clamped to the frame's
// edges; y counts up from the last row in memory.
int32_t SourceAt(const FilterState* s, int32_t x, int32_t y, int32_t z) {
    int32_t lastRow = Wrap(U(s->yMax) - 1u);
    int32_t row = Wrap(U(lastRow) - U(Clamp(y, s->yMin, lastRow)));
    int32_t column = Wrap(U(Clamp(x, s->xMin, Wrap(U(s->xMax) - 1u))) - U(s->xMin));
    // The channel argument keeps its low two bits, so the read stays in the pixel.
    return SourceByte(s, column, row, (U(z) - U(s->channelFirst)) & 3u);
}

// About column W/2 and memory row H/2 + e: for even widths, the point m is
// measured from.
int32_t SourceAtPolar(const FilterState* s, int32_t d, int32_t m, int32_t z) {
    return PolarSourceByte(s, d, m, z, true);
}

// About column W/2 and memory row H/2 - e: the point d is measured about.
int32_t SourceAtPolar1(const FilterState* s, int32_t d, int32_t m, int32_t z) {
    return PolarSourceByte(s, d, m, z, false);
}

// The 3 x 3 window is centred on the current pixel and pushed back inside
// the frame at its edges (at column 0 it covers columns 0..2); for frames
// narrower or lower than 3 the taps beyond the last column or row repeat it,
// so no read ever leaves the source pixel map, whatever the bounds.
int32_t Convolve(const FilterState* s, const int32_t w[9], int32_t d) {
    int32_t width = Width(s), height = Height(s);
    int32_t column = Wrap(U(s->x) - U(s->xMin));
    int32_t row = Wrap(U(s->row) - U(s->yMin));
    int32_t left = Clamp(Wrap(U(column) - 1u), 0, MaxOf(Wrap(U(width) - 3u), 0));
    int32_t top = Clamp(Wrap(U(row) - 1u), 0, MaxOf(Wrap(U(height) - 3u), 0));
    uint32_t offset = (U(s->channel) - U(s->channelFirst)) & 3u;
    int32_t lastRow = Wrap(U(height) - 1u), lastColumn = Wrap(U(width) - 1u);
    uint32_t sum = 0;
    if (width >= 3 && height >= 3) {
        // The window lies inside the frame: no tap needs its own clamp.
        ptrdiff_t step = PixelSize(s);
        const uint8_t* tap = s->srcBase + static_cast<ptrdiff_t>(top) * s->srcRowBytes + left * step + offset;
        for (int32_t j = 0; j < 3; ++j, tap += s->srcRowBytes)
            sum += U(w[3 * j]) * tap[0] + U(w[3 * j + 1]) * tap[step] + U(w[3 * j + 2]) * tap[2 * step];
    } else {
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t i = 0; i < 3; ++i) {
                int32_t tapRow = MinOf(top + j, lastRow);
                int32_t tapColumn = MinOf(left + i, lastColumn);
                sum += U(w[3 * j + i]) * U(SourceByte(s, tapColumn, tapRow, offset));
            }
    }
    // Divisors 0 and 1 (as unsigned values) leave the sum undivided; every
    // negative divisor divides.
    if (U(d) > 1u) return DivideWrapping(Wrap(sum), d);
    return Wrap(sum);
}
