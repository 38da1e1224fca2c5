#include "runtime/vector_templates.h"

#include <cstddef>

#include <llvm/IR/Constants.h>
#include <llvm/IR/Intrinsics.h>

#include "entry/filter_state.h"

// The rules every template below keeps, stated once:
//   - all arithmetic wraps: plain add, sub, mul and shl, never nsw or nuw;
//   - shift counts are taken modulo 32 (and 31), as the x86 shifts take them;
//   - no division ever sees a zero divisor, nor INT_MIN / -1, in any lane,
//     even one whose result is discarded: the divisor is made safe first and
//     the documented result for 0 and -1 is selected afterwards;
//   - both sides of ?:, && and || are computed; a select keeps one;
//   - every memory read stays inside the state or the source pixel map.

namespace {

using llvm::Value;

struct Emit {
    VectorBlock* block;
    llvm::IRBuilder<>& b;
    unsigned lanes;
    llvm::Type* i32;
    llvm::VectorType* v32;
    llvm::VectorType* v64;
};

Emit Make(VectorBlock* block) {
    llvm::IRBuilder<>& b = *block->b;
    return {block, b, block->lanes, b.getInt32Ty(), llvm::FixedVectorType::get(b.getInt32Ty(), block->lanes),
            llvm::FixedVectorType::get(b.getInt64Ty(), block->lanes)};
}

// --- small pieces ----------------------------------------------------------

Value* Constant(Emit& e, int32_t value) {
    return llvm::ConstantVector::getSplat(llvm::ElementCount::getFixed(e.lanes),
                                          e.b.getInt32(static_cast<uint32_t>(value)));
}

Value* Splat(Emit& e, Value* scalar) { return e.b.CreateVectorSplat(e.lanes, scalar); }

// The value as a constant when every lane holds the same known number.
bool KnownConstant(Value* v, int32_t* value) {
    auto* c = llvm::dyn_cast<llvm::Constant>(v);
    if (!c) return false;
    auto* splat = llvm::dyn_cast_or_null<llvm::ConstantInt>(c->getSplatValue());
    if (!splat) return false;
    *value = static_cast<int32_t>(splat->getSExtValue());
    return true;
}

// 1 or 0 from a comparison.
Value* Truth(Emit& e, Value* condition) { return e.b.CreateZExt(condition, e.v32); }

Value* Select(Emit& e, Value* condition, Value* yes, Value* no) { return e.b.CreateSelect(condition, yes, no); }

Value* Min(Emit& e, Value* a, Value* b) { return Select(e, e.b.CreateICmpSLT(a, b), a, b); }
Value* Max(Emit& e, Value* a, Value* b) { return Select(e, e.b.CreateICmpSGT(a, b), a, b); }

// |a| with -2147483648 staying itself, as the x86 NEG leaves it; as an
// unsigned number it is 2^31.
Value* Absolute(Emit& e, Value* a) {
    return Select(e, e.b.CreateICmpSLT(a, Constant(e, 0)), e.b.CreateNeg(a), a);
}

// a clamped into [lo, hi], lo tested first, signed.
Value* Clamp(Emit& e, Value* a, Value* lo, Value* hi) {
    return Select(e, e.b.CreateICmpSLT(a, lo), lo, Select(e, e.b.CreateICmpSGT(a, hi), hi, a));
}

// Byte `offset` (0..3, a vector) of each lane's 32-bit pixel.
Value* ByteOf(Emit& e, Value* pixels, Value* offset) {
    Value* shift = e.b.CreateShl(e.b.CreateAnd(offset, Constant(e, 3)), Constant(e, 3));
    return e.b.CreateAnd(e.b.CreateLShr(pixels, shift), Constant(e, 255));
}

Value* ByteAt(Emit& e, Value* pixels, int k) {
    return e.b.CreateAnd(e.b.CreateLShr(pixels, Constant(e, 8 * k)), Constant(e, 255));
}

// a / d truncated toward zero, for divisors that are neither 0 nor -1 in
// any lane. A constant divisor becomes multiplications and shifts. Any
// other goes through double: every 32-bit value is exact there, and for
// |a| < 2^53 the rounded quotient is never close enough to an integer it
// does not reach to truncate differently, so the result is exact.
Value* SafeQuotient(Emit& e, Value* a, Value* d) {
    int32_t known;
    if (KnownConstant(d, &known)) return e.b.CreateSDiv(a, d);
    llvm::Type* vd = llvm::FixedVectorType::get(e.b.getDoubleTy(), e.lanes);
    Value* q = e.b.CreateFDiv(e.b.CreateSIToFP(a, vd), e.b.CreateSIToFP(d, vd));
    return e.b.CreateFPToSI(q, e.v32);
}

// a / d: 0 for d = 0, the wrapping negation for d = -1.
Value* Divide(Emit& e, Value* a, Value* d) {
    int32_t known;
    if (KnownConstant(d, &known)) {
        if (known == 0) return Constant(e, 0);
        if (known == -1) return e.b.CreateNeg(a);
        return e.b.CreateSDiv(a, d);
    }
    Value* zero = e.b.CreateICmpEQ(d, Constant(e, 0));
    Value* minusOne = e.b.CreateICmpEQ(d, Constant(e, -1));
    Value* safe = Select(e, e.b.CreateOr(zero, minusOne), Constant(e, 1), d);
    Value* q = SafeQuotient(e, a, safe);
    return Select(e, zero, Constant(e, 0), Select(e, minusOne, e.b.CreateNeg(a), q));
}

// a % d with a's sign: 0 for d = 0 and d = -1, which is what the safe
// divisor 1 leaves.
Value* Remainder(Emit& e, Value* a, Value* d) {
    int32_t known;
    if (KnownConstant(d, &known)) {
        if (known == 0 || known == -1) return Constant(e, 0);
        return e.b.CreateSRem(a, d);
    }
    Value* undefined = e.b.CreateOr(e.b.CreateICmpEQ(d, Constant(e, 0)), e.b.CreateICmpEQ(d, Constant(e, -1)));
    Value* safe = Select(e, undefined, Constant(e, 1), d);
    return e.b.CreateSub(a, e.b.CreateMul(SafeQuotient(e, a, safe), safe));
}

// The value of `quick` when the block-wide condition holds, else that of
// `general`: both made, each in a branch of its own, joined after them.
template <typename Quick, typename General>
Value* Choose(Emit& e, Value* condition, Quick quick, General general) {
    llvm::IRBuilder<>& b = e.b;
    llvm::Function* function = b.GetInsertBlock()->getParent();
    llvm::BasicBlock* quickBlock = llvm::BasicBlock::Create(b.getContext(), "quick", function);
    llvm::BasicBlock* generalBlock = llvm::BasicBlock::Create(b.getContext(), "general", function);
    llvm::BasicBlock* joined = llvm::BasicBlock::Create(b.getContext(), "joined", function);
    b.CreateCondBr(condition, quickBlock, generalBlock);
    b.SetInsertPoint(quickBlock);
    Value* quickValue = quick();
    llvm::BasicBlock* quickEnd = b.GetInsertBlock();
    b.CreateBr(joined);
    b.SetInsertPoint(generalBlock);
    Value* generalValue = general();
    llvm::BasicBlock* generalEnd = b.GetInsertBlock();
    b.CreateBr(joined);
    b.SetInsertPoint(joined);
    llvm::PHINode* value = b.CreatePHI(quickValue->getType(), 2);
    value->addIncoming(quickValue, quickEnd);
    value->addIncoming(generalValue, generalEnd);
    return value;
}

// Reads 4 bytes at base + offsets (i64 lanes) in every lane.
Value* Gather(Emit& e, Value* base, Value* offsets) {
    Value* addresses = e.b.CreateGEP(e.b.getInt8Ty(), base, offsets);
    return e.b.CreateMaskedGather(e.v32, addresses, llvm::Align(1));
}

Value* FieldAddress(Emit& e, size_t field) {
    return e.b.CreateConstGEP1_64(e.b.getInt8Ty(), e.block->frame->state, field);
}

// Entry (k mod 1024) of one of the state's 16-bit tables, sign-extended or
// not. The gather reads the entry and the 2 bytes after it, all inside the
// state (the cells follow the last table).
Value* TableEntry(Emit& e, size_t table, Value* k, bool isSigned) {
    Value* index = e.b.CreateAnd(k, Constant(e, kTableSize - 1));
    Value* offsets = e.b.CreateShl(e.b.CreateZExt(index, e.v64), 1);
    Value* raw = Gather(e, FieldAddress(e, table), offsets);
    if (isSigned) return e.b.CreateAShr(e.b.CreateShl(raw, Constant(e, 16)), Constant(e, 16));
    return e.b.CreateAnd(raw, Constant(e, 0xFFFF));
}

Value* CosineEntry(Emit& e, Value* k) { return TableEntry(e, offsetof(FilterState, sineTable), k, true); }

// Frame sizes and the even-height shift of the polar centres.
Value* Width(Emit& e) { return Splat(e, e.b.CreateSub(e.block->frame->xMax, e.block->frame->xMin)); }
Value* Height(Emit& e) { return Splat(e, e.b.CreateSub(e.block->frame->yMax, e.block->frame->yMin)); }
Value* EvenHeight(Emit& e) {
    return Truth(e, e.b.CreateICmpEQ(e.b.CreateAnd(Height(e), Constant(e, 1)), Constant(e, 0)));
}
Value* UnsignedHalf(Emit& e, Value* size) { return e.b.CreateLShr(size, Constant(e, 1)); }
Value* Row(Emit& e) { return Splat(e, e.block->frame->row); }

// The source pixel at a column and a row counted from srcBase, both inside
// the frame: 4 bytes, blue in the low byte.
Value* SourcePixel(Emit& e, Value* column, Value* row) {
    const VectorFrame* f = e.block->frame;
    Value* rowOffset = e.b.CreateMul(e.b.CreateSExt(row, e.v64), Splat(e, f->srcRowBytes));
    Value* offsets = e.b.CreateAdd(rowOffset, e.b.CreateShl(e.b.CreateSExt(column, e.v64), 2));
    return Gather(e, f->srcBase, offsets);
}

// floor(shorter * 1024 / longer), shorter <= longer, longer >= 1, unsigned:
// in double the quotient is at most 1024 and exact enough to floor.
Value* SideRatio(Emit& e, Value* shorter, Value* longer) {
    llvm::Type* vd = llvm::FixedVectorType::get(e.b.getDoubleTy(), e.lanes);
    Value* scaled = e.b.CreateFMul(e.b.CreateUIToFP(shorter, vd), llvm::ConstantFP::get(vd, 1024.0));
    return e.b.CreateFPToUI(e.b.CreateFDiv(scaled, e.b.CreateUIToFP(longer, vd)), e.v32);
}

// The length of (a, b), both as unsigned magnitudes: the longer side plus
// its excess, longer * V[ratio] >> 16 (27146 for equal sides, which have no
// table entry); the product is 64-bit, the sum wraps.
Value* Magnitude(Emit& e, Value* a, Value* b) {
    Value* equal = e.b.CreateICmpEQ(a, b);
    Value* aShorter = e.b.CreateICmpULT(a, b);
    Value* shorter = Select(e, aShorter, a, b);
    Value* longer = Select(e, aShorter, b, a);
    // Equal sides read no entry: their lanes take the ratio 0 / 1, so that
    // no lane's index is out of range (0 and 0 included).
    Value* ratio = SideRatio(e, Select(e, equal, Constant(e, 0), shorter), Select(e, equal, Constant(e, 1), longer));
    Value* entry = TableEntry(e, offsetof(FilterState, vectorTable), ratio, false);
    Value* excessPer65536 = Select(e, equal, Constant(e, 27146), entry);
    Value* product = e.b.CreateMul(e.b.CreateZExt(longer, e.v64), e.b.CreateZExt(excessPer65536, e.v64));
    Value* excess = e.b.CreateTrunc(e.b.CreateLShr(product, 16), e.v32);
    return e.b.CreateAdd(longer, excess);
}

// The angle 0..128 of a corner: arctan[ratio - 1] * 512 / 205888, 0 for a
// shorter side of 0 or a ratio of 0.
Value* CornerAngle(Emit& e, Value* shorter, Value* longer) {
    Value* flat = e.b.CreateICmpEQ(shorter, Constant(e, 0));
    Value* ratio = SideRatio(e, shorter, Select(e, flat, Constant(e, 1), longer));
    Value* none = e.b.CreateOr(flat, e.b.CreateICmpEQ(ratio, Constant(e, 0)));
    Value* entry = TableEntry(e, offsetof(FilterState, arctanTable), e.b.CreateSub(ratio, Constant(e, 1)), false);
    Value* angle = e.b.CreateUDiv(e.b.CreateMul(entry, Constant(e, 512)), Constant(e, 205888));
    return Select(e, none, Constant(e, 0), angle);
}

// round(m * C[k] / 16384), halves down: the 64-bit product plus 8191,
// shifted arithmetically, kept to 32 bits.
Value* PolarOffset(Emit& e, Value* m, Value* k) {
    Value* product = e.b.CreateMul(e.b.CreateSExt(m, e.v64), e.b.CreateSExt(CosineEntry(e, k), e.v64));
    Value* rounded = e.b.CreateAShr(e.b.CreateAdd(product, llvm::ConstantInt::get(e.v64, 8191)), 14);
    return e.b.CreateTrunc(rounded, e.v32);
}

// --- variables ---------------------------------------------------------------

// d: the angle about (W/2, H/2 - e): the corner angle, mirrored to 256 - A
// when exactly one of "left of the centre" and "steep" holds, 256 more on
// the left, negated unless the pixel lies before the centre row in memory.
Value* AngleValue(Emit& e) {
    Value* x = e.b.CreateSub(e.block->x, UnsignedHalf(e, Width(e)));
    Value* below = e.b.CreateSub(Row(e), e.b.CreateSub(UnsignedHalf(e, Height(e)), EvenHeight(e)));
    Value* left = e.b.CreateICmpSLT(x, Constant(e, 0));
    Value* up = e.b.CreateICmpSLT(below, Constant(e, 0));
    Value* ax = Absolute(e, x);
    Value* ay = Absolute(e, below);
    Value* steep = e.b.CreateICmpUGT(ay, ax);
    Value* angle = CornerAngle(e, Select(e, steep, ax, ay), Select(e, steep, ay, ax));
    angle = Select(e, e.b.CreateXor(left, steep), e.b.CreateSub(Constant(e, 256), angle), angle);
    angle = Select(e, left, e.b.CreateAdd(angle, Constant(e, 256)), angle);
    return Select(e, up, angle, e.b.CreateNeg(angle));
}

// m: the length of (x + floor(-W/2), row + floor(-H/2) - e).
Value* DistanceValue(Emit& e) {
    Value* halfLeft = e.b.CreateAShr(e.b.CreateNeg(Width(e)), Constant(e, 1));
    Value* halfUp = e.b.CreateAShr(e.b.CreateNeg(Height(e)), Constant(e, 1));
    Value* xm = e.b.CreateAdd(e.block->x, halfLeft);
    Value* ym = e.b.CreateSub(e.b.CreateAdd(Row(e), halfUp), EvenHeight(e));
    return Magnitude(e, Absolute(e, xm), Absolute(e, ym));
}

Value* Angle(Emit& e) {
    if (!e.block->angle) e.block->angle = AngleValue(e);
    return e.block->angle;
}

Value* Distance(Emit& e) {
    if (!e.block->distance) e.block->distance = DistanceValue(e);
    return e.block->distance;
}

// The colour values from the source bytes; u and v shift their sums as
// unsigned values.
Value* Weighted(Emit& e, int red, int green, int blue) {
    Value* p = e.block->pixels;
    Value* sum = e.b.CreateMul(ByteAt(e, p, 2), Constant(e, red));
    sum = e.b.CreateAdd(sum, e.b.CreateMul(ByteAt(e, p, 1), Constant(e, green)));
    sum = e.b.CreateAdd(sum, e.b.CreateMul(ByteAt(e, p, 0), Constant(e, blue)));
    return e.b.CreateLShr(sum, Constant(e, 8));
}

// A value template's vector, or null for a template that is no value.
Value* VariableValue(Emit& e, const DecodedTemplate& t) {
    const VectorFrame* f = e.block->frame;
    Value* p = e.block->pixels;
    switch (t.body) {
        case TemplateBody::X: return e.block->x;                                        // x
        case TemplateBody::XMin: return Splat(e, f->xMin);                              // xmin
        case TemplateBody::XMax: return Splat(e, f->xMax);                              // xmax, X
        case TemplateBody::Y: return Splat(e, e.b.CreateAdd(e.b.CreateNot(f->row), f->yMax));   // yMax - 1 - row
        case TemplateBody::YMin: return Splat(e, f->yMin);                              // ymin
        case TemplateBody::YMax: return Splat(e, f->yMax);                              // ymax, Y
        case TemplateBody::Channel: return Constant(e, e.block->channel);               // p
        case TemplateBody::ChannelFirst: return Splat(e, f->channelFirst);              // pmin
        case TemplateBody::ChannelEnd: return Splat(e, f->channelEnd);                  // pmax, P
        case TemplateBody::Time: return Splat(e, f->time);                              // t
        case TemplateBody::TimeMin: return Splat(e, f->timeMin);                        // tmin
        case TemplateBody::TimeMax: return Splat(e, f->timeMax);                        // tmax, total, T
        case TemplateBody::Alpha: case TemplateBody::Alpha1: return ByteAt(e, p, 3);    // a: byte 3
        case TemplateBody::Red: case TemplateBody::Red1: return ByteAt(e, p, 2);        // r: byte 2
        case TemplateBody::Green: case TemplateBody::Green1: return ByteAt(e, p, 1);    // g: byte 1
        case TemplateBody::Blue: case TemplateBody::Blue1: return ByteAt(e, p, 0);      // b: byte 0
        case TemplateBody::Own: case TemplateBody::Own1: return ByteAt(e, p, e.block->channel);   // c
        case TemplateBody::Number: return Constant(e, t.value);                        // a literal
        case TemplateBody::Full: return Constant(e, 255);                               // R, G, B, C
        case TemplateBody::DMin: return Constant(e, -512);                              // dmin
        case TemplateBody::MMin: return Constant(e, 0);                                 // mmin
        case TemplateBody::DMax: return Constant(e, 512);                               // dmax, D
        case TemplateBody::Debug: return Constant(e, 0);                                // the trap's value
        case TemplateBody::Angle: return Angle(e);                                      // d
        case TemplateBody::Distance: return Distance(e);                                // m
        case TemplateBody::Diagonal: return Splat(e, f->diagonal);                      // M, mmax
        case TemplateBody::Luma: case TemplateBody::Luma1: return Weighted(e, 76, 150, 29);       // i
        case TemplateBody::ChromaU: case TemplateBody::ChromaU1: return Weighted(e, -19, -37, 56); // u
        case TemplateBody::ChromaV: case TemplateBody::ChromaV1: return Weighted(e, 78, -65, -13); // v
        default: return nullptr;
    }
}

// --- operators ---------------------------------------------------------------

Value* BinaryValue(Emit& e, TemplateBody body, Value* l, Value* r) {
    auto& b = e.b;
    switch (body) {
        case TemplateBody::Add: return b.CreateAdd(l, r);                              // l + r, wrapping
        case TemplateBody::Subtract: return b.CreateSub(l, r);                         // l - r, wrapping
        case TemplateBody::Multiply: return b.CreateMul(l, r);                         // low 32 bits of l * r
        case TemplateBody::Divide: return Divide(e, l, r);                             // l / r; 0 for r = 0
        case TemplateBody::Remainder: return Remainder(e, l, r);                       // l % r; 0 for r = 0, -1
        case TemplateBody::LogicalAnd:                                                 // l && r, both computed
            return Truth(e, b.CreateAnd(b.CreateICmpNE(l, Constant(e, 0)), b.CreateICmpNE(r, Constant(e, 0))));
        case TemplateBody::LogicalOr:                                                  // l || r, both computed
            return Truth(e, b.CreateOr(b.CreateICmpNE(l, Constant(e, 0)), b.CreateICmpNE(r, Constant(e, 0))));
        case TemplateBody::BitAnd: return b.CreateAnd(l, r);                           // l & r
        case TemplateBody::BitOr: return b.CreateOr(l, r);                             // l | r
        case TemplateBody::BitXor: return b.CreateXor(l, r);                           // l ^ r
        case TemplateBody::ShiftLeft: return b.CreateShl(l, b.CreateAnd(r, Constant(e, 31)));    // l << (r & 31)
        case TemplateBody::ShiftRight: return b.CreateLShr(l, b.CreateAnd(r, Constant(e, 31)));  // l >>> (r & 31)
        case TemplateBody::Equal: return Truth(e, b.CreateICmpEQ(l, r));               // l == r
        case TemplateBody::NotEqual: return Truth(e, b.CreateICmpNE(l, r));            // l != r
        case TemplateBody::Less: return Truth(e, b.CreateICmpSLT(l, r));               // l < r, signed
        case TemplateBody::LessEqual: return Truth(e, b.CreateICmpSLE(l, r));          // l <= r
        case TemplateBody::Greater: return Truth(e, b.CreateICmpSGT(l, r));            // l > r
        case TemplateBody::GreaterEqual: return Truth(e, b.CreateICmpSGE(l, r));       // l >= r
        default: return nullptr;
    }
}

// --- functions ---------------------------------------------------------------

// ctl(i): slider i for i = 0..7, else 0. A constant i reads one slider.
Value* SliderOf(Emit& e, Value* i) {
    int32_t known;
    if (KnownConstant(i, &known))
        return known >= 0 && known < kSliderCount ? Splat(e, e.block->frame->sliders[known]) : Constant(e, 0);
    Value* inRange = e.b.CreateICmpULT(i, Constant(e, kSliderCount));
    Value* index = Select(e, inRange, i, Constant(e, 0));
    Value* offsets = e.b.CreateShl(e.b.CreateZExt(index, e.v64), 2);
    Value* slider = Gather(e, FieldAddress(e, offsetof(FilterState, sliderValue)), offsets);
    return Select(e, inRange, slider, Constant(e, 0));
}

// val(i, a, b): a + (((b - a + 1) * slider) >>> 8); a for a bad i.
Value* SliderScaled(Emit& e, Value* i, Value* a, Value* high) {
    Value* product = e.b.CreateMul(e.b.CreateAdd(e.b.CreateSub(high, a), Constant(e, 1)), SliderOf(e, i));
    Value* scaled = e.b.CreateAdd(a, e.b.CreateLShr(product, Constant(e, 8)));
    return Select(e, e.b.CreateICmpULT(i, Constant(e, kSliderCount)), scaled, a);
}

// map(i, n): n's low byte through map i, its high bits kept; 0 for a bad i.
// The gather reads the entry and 3 bytes after it, inside the state.
Value* MapOf(Emit& e, Value* i, Value* n) {
    Value* inRange = e.b.CreateICmpULT(i, Constant(e, kMapCount));
    Value* index = e.b.CreateAdd(e.b.CreateShl(Select(e, inRange, i, Constant(e, 0)), Constant(e, 8)),
                                 e.b.CreateAnd(n, Constant(e, 255)));
    Value* entry = e.b.CreateAnd(Gather(e, FieldAddress(e, offsetof(FilterState, mapTable)),
                                        e.b.CreateZExt(index, e.v64)),
                                 Constant(e, 255));
    Value* mapped = e.b.CreateOr(e.b.CreateAnd(n, Constant(e, ~0xFF)), entry);
    return Select(e, inRange, mapped, Constant(e, 0));
}

// scl(v, il, ih, ol, oh): (v - il) * (oh - ol + 1) as an exact 64-bit
// product, over ih - il + 1 truncated, its low 32 bits plus ol; ol for an
// empty input range. The 64-bit quotient never overflows: the product
// lies within +-2^62.
Value* ScaleRange(Emit& e, Value* v, Value* il, Value* ih, Value* ol, Value* oh) {
    Value* product = e.b.CreateMul(e.b.CreateSExt(e.b.CreateSub(v, il), e.v64),
                                   e.b.CreateSExt(e.b.CreateAdd(e.b.CreateSub(oh, ol), Constant(e, 1)), e.v64));
    Value* divisor = e.b.CreateAdd(e.b.CreateSub(ih, il), Constant(e, 1));
    int32_t known;
    if (KnownConstant(divisor, &known)) {
        if (known == 0) return ol;
        Value* quotient = e.b.CreateSDiv(product, e.b.CreateSExt(divisor, e.v64));
        return e.b.CreateAdd(e.b.CreateTrunc(quotient, e.v32), ol);
    }
    Value* empty = e.b.CreateICmpEQ(divisor, Constant(e, 0));
    Value* safe = e.b.CreateSExt(Select(e, empty, Constant(e, 1), divisor), e.v64);
    // Products within +-2^53 are exact in double, and so, by the argument
    // at SafeQuotient, is their truncated quotient; the code generator has
    // only scalar 64-bit divisions for the rest.
    llvm::Value* bound = llvm::ConstantInt::get(e.v64, int64_t{1} << 53);
    Value* fits = e.b.CreateICmpULT(e.b.CreateAdd(product, bound), e.b.CreateShl(bound, 1));
    Value* quotient = Choose(
        e, e.b.CreateAndReduce(fits),
        [&] {
            llvm::Type* vd = llvm::FixedVectorType::get(e.b.getDoubleTy(), e.lanes);
            Value* q = e.b.CreateFDiv(e.b.CreateSIToFP(product, vd), e.b.CreateSIToFP(safe, vd));
            return e.b.CreateFPToSI(q, e.v64);
        },
        [&] { return e.b.CreateSDiv(product, safe); });
    return e.b.CreateAdd(Select(e, empty, Constant(e, 0), e.b.CreateTrunc(quotient, e.v32)), ol);
}

// sqr(a): floor(sqrt(a)) for a >= 2, a itself below. The double square
// root of a 31-bit integer is correctly rounded and never reaches the next
// integer, so its floor is exact.
Value* SquareRoot(Emit& e, Value* a) {
    llvm::Type* vd = llvm::FixedVectorType::get(e.b.getDoubleTy(), e.lanes);
    Value* root = e.b.CreateUnaryIntrinsic(llvm::Intrinsic::sqrt, e.b.CreateSIToFP(Max(e, a, Constant(e, 0)), vd));
    return Select(e, e.b.CreateICmpSLE(a, Constant(e, 1)), a, e.b.CreateFPToSI(root, e.v32));
}

// The block's next draw in every lane: pixel l's draws lie at
// draws[l * drawsPerPixel ...], in the order the formulas make them.
Value* NextDraw(Emit& e) {
    VectorBlock* block = e.block;
    int32_t k = block->nextDraw++;
    llvm::IRBuilder<>& b = e.b;
    Value* first = b.CreateConstGEP1_64(b.getInt32Ty(), block->draws, k);
    if (block->drawsPerPixel == 1) return b.CreateAlignedLoad(e.v32, first, llvm::Align(4));
    std::vector<llvm::Constant*> steps;
    for (unsigned l = 0; l < e.lanes; ++l) steps.push_back(b.getInt64(static_cast<uint64_t>(l) * block->drawsPerPixel));
    Value* addresses = b.CreateGEP(b.getInt32Ty(), first, llvm::ConstantVector::get(steps));
    return b.CreateMaskedGather(e.v32, addresses, llvm::Align(4));
}

// rnd(a, b): the next draw r; 0 when b - a is negative, else a + r % (b - a + 1)
// with r's sign (the divisor is 1 or more, or INT_MIN, never -1).
Value* RandomIn(Emit& e, Value* a, Value* high) {
    Value* r = NextDraw(e);
    Value* span = e.b.CreateSub(high, a);
    Value* negative = e.b.CreateICmpSLT(span, Constant(e, 0));
    Value* count = e.b.CreateAdd(span, Constant(e, 1));
    int32_t known;
    Value* rest;
    if (KnownConstant(count, &known) && known != 0 && known != -1) {
        rest = e.b.CreateSRem(r, count);
    } else {
        Value* safe = Select(e, negative, Constant(e, 1), count);
        rest = e.b.CreateSub(r, e.b.CreateMul(SafeQuotient(e, r, safe), safe));
    }
    return Select(e, negative, Constant(e, 0), e.b.CreateAdd(a, rest));
}

// mix(a, b, n, d): (b * n + a * (d - n)) / d wrapping; 0 for d = 0, the
// negated sum for d = -1.
Value* MixOf(Emit& e, Value* a, Value* high, Value* n, Value* d) {
    Value* sum = e.b.CreateAdd(e.b.CreateMul(high, n), e.b.CreateMul(a, e.b.CreateSub(d, n)));
    return Divide(e, sum, d);
}

// c2m(x, y): the length of (|x|, |y|).
Value* VectorLength(Emit& e, Value* x, Value* y) { return Magnitude(e, Absolute(e, x), Absolute(e, y)); }

// c2d(x, y): the corner angle of (|x|, |y|), mirrored when exactly one of
// "x < 0" and "|y| > |x|" holds, 256 more for x < 0, negated for y < 0.
Value* VectorAngle(Emit& e, Value* x, Value* y) {
    Value* ax = Absolute(e, x);
    Value* ay = Absolute(e, y);
    Value* left = e.b.CreateICmpSLT(x, Constant(e, 0));
    Value* steep = e.b.CreateICmpUGT(ay, ax);
    Value* angle = CornerAngle(e, Select(e, steep, ax, ay), Select(e, steep, ay, ax));
    angle = Select(e, e.b.CreateXor(left, steep), e.b.CreateSub(Constant(e, 256), angle), angle);
    angle = Select(e, left, e.b.CreateAdd(angle, Constant(e, 256)), angle);
    return Select(e, e.b.CreateICmpSLT(y, Constant(e, 0)), e.b.CreateNeg(angle), angle);
}

// tan(a): C[|a - 256|] * 1024 / C[|a|] truncated, 0 where C[|a|] is 0.
Value* TangentOf(Emit& e, Value* a) {
    Value* cosine = CosineEntry(e, Absolute(e, a));
    Value* sine = CosineEntry(e, Absolute(e, e.b.CreateSub(a, Constant(e, 256))));
    Value* zero = e.b.CreateICmpEQ(cosine, Constant(e, 0));
    Value* q = SafeQuotient(e, e.b.CreateMul(sine, Constant(e, 1024)), Select(e, zero, Constant(e, 1), cosine));
    return Select(e, zero, Constant(e, 0), q);
}

// src(x, y, z): byte z & 3 of the pixel at (x, y) in the x and y variables'
// coordinates, each clamped into the frame.
Value* SourceAt(Emit& e, Value* x, Value* y, Value* z) {
    const VectorFrame* f = e.block->frame;
    Value* lastRow = Splat(e, e.b.CreateSub(f->yMax, e.b.getInt32(1)));
    Value* row = e.b.CreateSub(lastRow, Clamp(e, y, Splat(e, f->yMin), lastRow));
    Value* column = e.b.CreateSub(Clamp(e, x, Splat(e, f->xMin), Splat(e, e.b.CreateSub(f->xMax, e.b.getInt32(1)))),
                                  Splat(e, f->xMin));
    return ByteOf(e, SourcePixel(e, column, row), e.b.CreateSub(z, Splat(e, f->channelFirst)));
}

// rad, rad1: the pixel at column W/2 + dx and memory row H/2 - dy +- e,
// formed wrapping, then clamped into the frame.
Value* PolarSource(Emit& e, Value* d, Value* m, Value* z, bool towardLastRow) {
    const VectorFrame* f = e.block->frame;
    Value* dx = PolarOffset(e, m, d);
    Value* dy = PolarOffset(e, m, e.b.CreateSub(d, Constant(e, 256)));
    Value* x = e.b.CreateAdd(UnsignedHalf(e, Width(e)), dx);
    Value* centreRow = e.b.CreateSub(UnsignedHalf(e, Height(e)), dy);
    Value* y = towardLastRow ? e.b.CreateAdd(centreRow, EvenHeight(e)) : e.b.CreateSub(centreRow, EvenHeight(e));
    Value* xMin = Splat(e, f->xMin), *yMin = Splat(e, f->yMin);
    Value* column = e.b.CreateSub(Clamp(e, x, xMin, Splat(e, e.b.CreateSub(f->xMax, e.b.getInt32(1)))), xMin);
    Value* row = e.b.CreateSub(Clamp(e, y, yMin, Splat(e, e.b.CreateSub(f->yMax, e.b.getInt32(1)))), yMin);
    return ByteOf(e, SourcePixel(e, column, row), z);
}

// The weighed sum of the window whose top left tap is (left, top) in every
// lane, each tap clamped to the last column and row: a gather a tap.
Value* WindowSumClamped(Emit& e, Value* const w[9], Value* left, Value* top) {
    Value* lastColumn = e.b.CreateSub(Width(e), Constant(e, 1));
    Value* lastRow = e.b.CreateSub(Height(e), Constant(e, 1));
    Value* sum = Constant(e, 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            Value* tapRow = Min(e, e.b.CreateAdd(top, Constant(e, j)), lastRow);
            Value* tapColumn = Min(e, e.b.CreateAdd(left, Constant(e, i)), lastColumn);
            Value* tap = ByteAt(e, SourcePixel(e, tapColumn, tapRow), e.block->channel);
            sum = e.b.CreateAdd(sum, e.b.CreateMul(w[3 * j + i], tap));
        }
    return sum;
}

// The weighed sum of the window centred on each lane's own pixel, for a
// block whose every pixel has a neighbour on all sides: nine plain loads
// of the rows before, at and after the block's, one pixel left, at and
// right.
Value* WindowSumInside(Emit& e, Value* const w[9]) {
    Value* sum = Constant(e, 0);
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            Value* rowStep = e.b.CreateMul(e.block->frame->srcRowBytes, e.b.getInt64(j - 1));
            Value* at = e.b.CreateGEP(e.b.getInt8Ty(), e.block->srcPixel,
                                      e.b.CreateAdd(rowStep, e.b.getInt64(4 * (i - 1))));
            Value* pixels = e.b.CreateAlignedLoad(e.v32, at, llvm::Align(1));
            sum = e.b.CreateAdd(sum, e.b.CreateMul(w[3 * j + i], ByteAt(e, pixels, e.block->channel)));
        }
    return sum;
}

// Whether every pixel of the block has a neighbour on all four sides.
Value* BlockInside(Emit& e) {
    const VectorFrame* f = e.block->frame;
    llvm::IRBuilder<>& b = e.b;
    Value* width = b.CreateSub(f->xMax, f->xMin), *height = b.CreateSub(f->yMax, f->yMin);
    Value* firstColumn = b.CreateSub(b.CreateExtractElement(e.block->x, uint64_t{0}), f->xMin);
    Value* lastColumn = b.CreateAdd(firstColumn, b.getInt32(e.lanes - 1));
    Value* row = b.CreateSub(f->row, f->yMin);
    // Signed comparisons of values that cannot wrap for frames the render
    // loop runs on (bounds well inside 32 bits).
    Value* columns = b.CreateAnd(b.CreateICmpSGE(firstColumn, b.getInt32(1)),
                                 b.CreateICmpSLE(lastColumn, b.CreateSub(width, b.getInt32(2))));
    Value* rows = b.CreateAnd(b.CreateICmpSGE(row, b.getInt32(1)),
                              b.CreateICmpSLE(row, b.CreateSub(height, b.getInt32(2))));
    return b.CreateAnd(columns, rows);
}

// cnv(w1..w9, d): the current channel's 3 x 3 window, pushed inside the
// frame at its edges, weighed and summed wrapping; divided when d is
// neither 0 nor 1 as an unsigned number. Taps beyond the last column or row
// of a frame narrower or lower than 3 repeat it. Blocks inside the frame
// read their window with plain loads, the others gather it.
Value* Convolve(Emit& e, Value* const w[9], Value* d) {
    const VectorFrame* f = e.block->frame;
    llvm::IRBuilder<>& b = e.b;
    Value* sum = Choose(e, BlockInside(e), [&] { return WindowSumInside(e, w); },
                        [&] {
                            Value* column = b.CreateSub(e.block->x, Splat(e, f->xMin));
                            Value* row = b.CreateSub(Row(e), Splat(e, f->yMin));
                            Value* left = Clamp(e, b.CreateSub(column, Constant(e, 1)), Constant(e, 0),
                                                Max(e, b.CreateSub(Width(e), Constant(e, 3)), Constant(e, 0)));
                            Value* top = Clamp(e, b.CreateSub(row, Constant(e, 1)), Constant(e, 0),
                                               Max(e, b.CreateSub(Height(e), Constant(e, 3)), Constant(e, 0)));
                            return WindowSumClamped(e, w, left, top);
                        });
    int32_t known;
    if (KnownConstant(d, &known)) return static_cast<uint32_t>(known) > 1u ? Divide(e, sum, d) : sum;
    return Select(e, b.CreateICmpUGT(d, Constant(e, 1)), Divide(e, sum, d), sum);
}

// A function's value from its arguments in formula order, or null for a
// template that is no such function.
Value* FunctionValue(Emit& e, TemplateBody body, Value* const* a) {
    auto& b = e.b;
    switch (body) {
        case TemplateBody::Min: return Min(e, a[0], a[1]);                               // min(a, b)
        case TemplateBody::Max: return Max(e, a[0], a[1]);                               // max(a, b)
        case TemplateBody::Abs: return Absolute(e, a[0]);                                // abs(a)
        case TemplateBody::AddClamped: return Min(e, b.CreateAdd(a[0], a[1]), a[2]);     // add: min(a + b, c)
        case TemplateBody::SubClamped: return Max(e, b.CreateSub(a[0], a[1]), a[2]);     // sub: max(a - b, c)
        case TemplateBody::Dif: return Absolute(e, b.CreateSub(a[1], a[0]));             // dif: |b - a|
        case TemplateBody::Slider: return SliderOf(e, a[0]);                             // ctl(i)
        case TemplateBody::SliderScaled: return SliderScaled(e, a[0], a[1], a[2]);       // val(i, a, b)
        case TemplateBody::Map: return MapOf(e, a[0], a[1]);                             // map(i, n)
        case TemplateBody::Scale: return ScaleRange(e, a[0], a[1], a[2], a[3], a[4]);    // scl
        case TemplateBody::SquareRoot: return SquareRoot(e, a[0]);                       // sqr(a)
        case TemplateBody::Random: return RandomIn(e, a[0], a[1]);                       // rnd(a, b)
        case TemplateBody::Source: case TemplateBody::Source1: return SourceAt(e, a[0], a[1], a[2]);   // src
        case TemplateBody::PolarSource: return PolarSource(e, a[0], a[1], a[2], true);   // rad
        case TemplateBody::PolarSource1: return PolarSource(e, a[0], a[1], a[2], false); // rad1
        case TemplateBody::Mix: return MixOf(e, a[0], a[1], a[2], a[3]);                 // mix(a, b, n, d)
        case TemplateBody::Convolve: case TemplateBody::Convolve1: return Convolve(e, a, a[9]);   // cnv
        case TemplateBody::VectorLength: return VectorLength(e, a[0], a[1]);             // c2m(x, y)
        case TemplateBody::VectorAngle: return VectorAngle(e, a[0], a[1]);               // c2d(x, y)
        case TemplateBody::PolarX: return PolarOffset(e, a[1], a[0]);                    // r2x(a, r)
        case TemplateBody::PolarY: return PolarOffset(e, a[1], b.CreateSub(a[0], Constant(e, 256)));   // r2y
        case TemplateBody::Tangent: return TangentOf(e, a[0]);                           // tan(a)
        case TemplateBody::Sine:                                                         // C[|a - 256|] >> 5
            return b.CreateAShr(CosineEntry(e, Absolute(e, b.CreateSub(a[0], Constant(e, 256)))), Constant(e, 5));
        case TemplateBody::Cosine:                                                       // C[|a|] >> 5
            return b.CreateAShr(CosineEntry(e, Absolute(e, a[0])), Constant(e, 5));
        case TemplateBody::Negate: return b.CreateNeg(a[0]);                             // -a, wrapping
        case TemplateBody::Not: return Truth(e, b.CreateICmpEQ(a[0], Constant(e, 0)));   // !a
        case TemplateBody::Complement: return b.CreateNot(a[0]);                         // ~a
        case TemplateBody::Select:                                                       // a ? b : c
            return Select(e, b.CreateICmpNE(a[0], Constant(e, 0)), a[1], a[2]);
        default: return nullptr;
    }
}

}  // namespace

bool VectorTierTakes(const DecodedProgram& program) {
    return CountTemplates(program, TemplateBody::Get) + CountTemplates(program, TemplateBody::Put) == 0;
}

// The canonical code keeps an accumulator and a stack below it; here the
// stack's top is the accumulator. It starts with the accumulator's value at
// entry, which only a leading comma's left side ever drops onto.
bool EmitVectorFormula(VectorBlock* block, const DecodedProgram& program, llvm::Value** value) {
    Emit e = Make(block);
    if (program.errorStub) {
        *value = Constant(e, 0);
        return true;
    }
    std::vector<Value*> stack{Constant(e, 0)};
    for (int32_t i = 0; i < program.count; ++i) {
        const DecodedTemplate& t = program.templates[i];
        if (Value* v = VariableValue(e, t)) {
            stack.push_back(v);
            continue;
        }
        if (t.body == TemplateBody::Comma) {   // a, b: a's value is dropped
            stack.pop_back();
            continue;
        }
        size_t operands = static_cast<size_t>(BodyPops(t.body)) + 1;
        if (stack.size() < operands) return false;
        Value* const* a = stack.data() + stack.size() - operands;
        Value* result = operands == 2 ? BinaryValue(e, t.body, a[0], a[1]) : nullptr;
        if (!result) result = FunctionValue(e, t.body, a);
        if (!result) return false;
        stack.resize(stack.size() - operands);
        stack.push_back(result);
    }
    *value = stack.back();
    return true;
}
