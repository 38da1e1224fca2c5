#include "runtime/native_x64.h"

#if defined(__x86_64__) && !defined(_WIN32)

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "runtime/formula_functions.h"

namespace {

// The code keeps the evaluation stack the way the canonical code does: the
// top value in eax, the others below it. The deepest slots live in
// registers, the rest on the machine stack, 8 bytes each; the depth at every
// template is known when the code is made, so each push and pop knows where
// its slot is. rbx holds the state, rbp the frame, so the epilog restores
// the stack whatever depth the formula ended at. ecx holds a binary
// operator's right operand, edx is scratch.
enum Reg : uint8_t {
    kEax = 0, kEcx = 1, kEdx = 2, kEbx = 3, kEsi = 6, kEdi = 7,
    kR8 = 8, kR9 = 9, kR10 = 10, kR11 = 11, kR13 = 13, kR14 = 14, kR15 = 15,
};

// Slot registers: callee-saved ones keep their values across the calls a
// formula makes; a formula that calls nothing may use the others too.
constexpr Reg kSlotRegistersAcrossCalls[] = {kR13, kR14, kR15};
constexpr Reg kSlotRegistersWithoutCalls[] = {kR13, kR14, kR15, kEsi, kEdi, kR8, kR9, kR10, kR11};

// The integer argument registers of the System V calling convention.
constexpr Reg kArgumentRegisters[] = {kEdi, kEsi, kEdx, kEcx, kR8, kR9};

// d, M and m depend on the pixel's position alone, not on anything a
// formula can change; a row routine computes each one it uses once a pixel
// and keeps it below rbp.
constexpr TemplateBody kPositionValues[] = {TemplateBody::Angle, TemplateBody::Diagonal, TemplateBody::Distance};
constexpr int kPositionValueCount = 3;
// A row routine's frame below rbp: the cached values, columnEnd, the row's
// window facts for cnv, and room that keeps rsp aligned to 16 after the six
// registers it saves.
constexpr int kRowFrameBytes = 24;
constexpr int8_t kColumnEndDisplacement = -16;
constexpr int8_t kInteriorRowDisplacement = -20;     // 1 when cnv's window fits around the row
constexpr int8_t kInteriorColumnsDisplacement = -24; // max(width - 2, 0): the columns 1.. it fits around

struct Emitter {
    std::vector<uint8_t> code;
    int32_t slots;          // evaluation-stack slots below eax now
    int32_t knownChannel;   // the channel the code runs for, -1 when it may be any
    bool cached[kPositionValueCount];   // the value is at [rbp - 4 * (index + 1)]
    const Reg* slotRegisters;           // slot i < registerSlots lives in slotRegisters[i]
    int32_t registerSlots;
    bool sourceInR12;                   // r12 holds srcPixel (in a row routine)
};

// Slots on the machine stack now.
int32_t MachineSlots(const Emitter* e) { return e->slots > e->registerSlots ? e->slots - e->registerSlots : 0; }

int PositionValueIndex(TemplateBody body) {
    for (int i = 0; i < kPositionValueCount; ++i)
        if (kPositionValues[i] == body) return i;
    return -1;
}

int8_t CacheDisplacement(int index) { return static_cast<int8_t>(-4 * (index + 1)); }

void Emit(Emitter* e, std::initializer_list<uint8_t> bytes) { e->code.insert(e->code.end(), bytes); }

void Emit32(Emitter* e, uint32_t value) {
    for (int i = 0; i < 4; ++i) e->code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void Emit64(Emitter* e, uint64_t value) {
    for (int i = 0; i < 8; ++i) e->code.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint8_t ModRm(int mod, int reg, int rm) { return static_cast<uint8_t>((mod << 6) | ((reg & 7) << 3) | (rm & 7)); }

// op r32, [rbx + field]: mov 8B, add 03, sub 2B.
void FieldOp(Emitter* e, uint8_t opcode, Reg r, size_t field) {
    Emit(e, {opcode, ModRm(2, r, kEbx)});
    Emit32(e, static_cast<uint32_t>(field));
}

void LoadField(Emitter* e, Reg r, size_t field) { FieldOp(e, 0x8B, r, field); }

void LoadImmediate(Emitter* e, Reg r, int32_t value) {
    Emit(e, {static_cast<uint8_t>(0xB8 + r)});
    Emit32(e, static_cast<uint32_t>(value));
}

// mov rdx, [rbx + srcPixel]
void LoadSourcePixel(Emitter* e) {
    Emit(e, {0x48, 0x8B, ModRm(2, kEdx, kEbx)});
    Emit32(e, static_cast<uint32_t>(offsetof(FilterState, srcPixel)));
}

// mov dst32, src32
void MoveRegister(Emitter* e, Reg dst, Reg src) {
    uint8_t rex = static_cast<uint8_t>(0x40 | (src >= kR8 ? 4 : 0) | (dst >= kR8 ? 1 : 0));
    if (rex != 0x40) Emit(e, {rex});
    Emit(e, {0x89, ModRm(3, src, dst)});
}

void PushAccumulator(Emitter* e) {
    if (e->slots < e->registerSlots) MoveRegister(e, e->slotRegisters[e->slots], kEax);
    else Emit(e, {0x50});   // push rax
    ++e->slots;
}

void PopInto(Emitter* e, Reg r) {
    --e->slots;
    if (e->slots < e->registerSlots) {
        MoveRegister(e, r, e->slotRegisters[e->slots]);
        return;
    }
    if (r >= kR8) Emit(e, {0x41});
    Emit(e, {static_cast<uint8_t>(0x58 + (r & 7))});
}

// mov r32, eax
void CopyAccumulator(Emitter* e, Reg r) {
    if (r >= kR8) Emit(e, {0x41});
    Emit(e, {0x89, ModRm(3, kEax, r)});
}

// rsp moves by `bytes`: add rsp or sub rsp.
void AdjustStack(Emitter* e, int bytes) {
    if (bytes == 0) return;
    uint8_t operation = bytes > 0 ? 0xC4 : 0xEC;
    uint32_t amount = static_cast<uint32_t>(bytes > 0 ? bytes : -bytes);
    if (amount < 128) {
        Emit(e, {0x48, 0x83, operation, static_cast<uint8_t>(amount)});
        return;
    }
    Emit(e, {0x48, 0x81, operation});
    Emit32(e, amount);
}

// Calls a function with the arguments already in place; the stack is
// aligned to 16 bytes for the call when `slots` 8-byte units lie on it
// above the aligned frame. The result is in eax; the slot registers of a
// formula that calls are callee-saved, so they survive.
void CallAligned(Emitter* e, const void* function, int slots) {
    bool pad = slots % 2 != 0;
    if (pad) AdjustStack(e, -8);
    Emit(e, {0x48, 0xB8});   // mov rax, imm64
    Emit64(e, reinterpret_cast<uint64_t>(function));
    Emit(e, {0xFF, 0xD0});   // call rax
    if (pad) AdjustStack(e, 8);
}

// A value that needs no call: loaded into eax or ecx.
bool IsSimpleValue(const Emitter* e, TemplateBody body) {
    int cacheIndex = PositionValueIndex(body);
    if (cacheIndex >= 0) return e->cached[cacheIndex];
    switch (body) {
        case TemplateBody::X: case TemplateBody::XMin: case TemplateBody::XMax:
        case TemplateBody::Y: case TemplateBody::YMin: case TemplateBody::YMax:
        case TemplateBody::Channel: case TemplateBody::ChannelFirst: case TemplateBody::ChannelEnd:
        case TemplateBody::Time: case TemplateBody::TimeMin: case TemplateBody::TimeMax:
        case TemplateBody::Alpha: case TemplateBody::Alpha1: case TemplateBody::Red: case TemplateBody::Red1:
        case TemplateBody::Green: case TemplateBody::Green1: case TemplateBody::Blue: case TemplateBody::Blue1:
        case TemplateBody::Own: case TemplateBody::Own1:
        case TemplateBody::Number: case TemplateBody::Full: case TemplateBody::DMin: case TemplateBody::MMin:
        case TemplateBody::DMax: case TemplateBody::Debug:
            return true;
        default:
            return false;
    }
}

// movzx r32, byte [rdx + k]: byte k of the source pixel.
void LoadSourceByte(Emitter* e, Reg r, int k) {
    if (e->sourceInR12) {   // movzx r32, byte [r12 + k]
        Emit(e, {0x41, 0x0F, 0xB6, ModRm(1, r, 4), 0x24, static_cast<uint8_t>(k)});
        return;
    }
    LoadSourcePixel(e);
    Emit(e, {0x0F, 0xB6, ModRm(1, r, kEdx), static_cast<uint8_t>(k)});
}

void LoadSimpleValue(Emitter* e, const DecodedTemplate& t, Reg r) {
    int cacheIndex = PositionValueIndex(t.body);
    if (cacheIndex >= 0) {   // mov r, [rbp + displacement]
        Emit(e, {0x8B, ModRm(1, r, 5), static_cast<uint8_t>(CacheDisplacement(cacheIndex))});
        return;
    }
    switch (t.body) {
        case TemplateBody::X: LoadField(e, r, offsetof(FilterState, x)); break;
        case TemplateBody::XMin: LoadField(e, r, offsetof(FilterState, xMin)); break;
        case TemplateBody::XMax: LoadField(e, r, offsetof(FilterState, xMax)); break;
        case TemplateBody::Y:   // yMax - 1 - row, as ~row + yMax
            LoadField(e, r, offsetof(FilterState, row));
            Emit(e, {0xF7, ModRm(3, 2, r)});   // not r
            FieldOp(e, 0x03, r, offsetof(FilterState, yMax));
            break;
        case TemplateBody::YMin: LoadField(e, r, offsetof(FilterState, yMin)); break;
        case TemplateBody::YMax: LoadField(e, r, offsetof(FilterState, yMax)); break;
        case TemplateBody::Channel:
            if (e->knownChannel >= 0) LoadImmediate(e, r, e->knownChannel);
            else LoadField(e, r, offsetof(FilterState, channel));
            break;
        case TemplateBody::ChannelFirst: LoadField(e, r, offsetof(FilterState, channelFirst)); break;
        case TemplateBody::ChannelEnd: LoadField(e, r, offsetof(FilterState, channelEnd)); break;
        case TemplateBody::Time: LoadField(e, r, offsetof(FilterState, frameTime)); break;
        case TemplateBody::TimeMin: LoadField(e, r, offsetof(FilterState, timeMin)); break;
        case TemplateBody::TimeMax: LoadField(e, r, offsetof(FilterState, timeMax)); break;
        case TemplateBody::Alpha: case TemplateBody::Alpha1: LoadSourceByte(e, r, 3); break;
        case TemplateBody::Red: case TemplateBody::Red1: LoadSourceByte(e, r, 2); break;
        case TemplateBody::Green: case TemplateBody::Green1: LoadSourceByte(e, r, 1); break;
        case TemplateBody::Blue: case TemplateBody::Blue1: LoadSourceByte(e, r, 0); break;
        case TemplateBody::Own: case TemplateBody::Own1:   // srcPixel[channel - channelFirst]
            // The render loop's channels start at 0, so in a row routine
            // the byte is known.
            if (e->knownChannel >= 0) {
                LoadSourceByte(e, r, e->knownChannel);
                break;
            }
            LoadField(e, r, offsetof(FilterState, channel));
            FieldOp(e, 0x2B, r, offsetof(FilterState, channelFirst));
            Emit(e, {0x48, 0x63, ModRm(3, r, r)});   // movsxd r64, r32
            LoadSourcePixel(e);
            Emit(e, {0x0F, 0xB6, ModRm(0, r, 4), static_cast<uint8_t>(((r & 7) << 3) | kEdx)});   // movzx r32, [rdx + r64]
            break;
        case TemplateBody::Number: LoadImmediate(e, r, t.value); break;
        case TemplateBody::Full: LoadImmediate(e, r, 255); break;
        case TemplateBody::DMin: LoadImmediate(e, r, -512); break;
        case TemplateBody::DMax: LoadImmediate(e, r, 512); break;
        default: LoadImmediate(e, r, 0); break;   // m minimum, and debug without its trap
    }
}

// Values computed by a function of the state.
const void* ValueFunction(TemplateBody body) {
    switch (body) {
        case TemplateBody::Angle: return reinterpret_cast<const void*>(&AngleValue);
        case TemplateBody::Diagonal: return reinterpret_cast<const void*>(&DiagonalValue);
        case TemplateBody::Distance: return reinterpret_cast<const void*>(&DistanceValue);
        case TemplateBody::Luma: case TemplateBody::Luma1: return reinterpret_cast<const void*>(&LumaValue);
        case TemplateBody::ChromaU: case TemplateBody::ChromaU1: return reinterpret_cast<const void*>(&ChromaUValue);
        case TemplateBody::ChromaV: case TemplateBody::ChromaV1: return reinterpret_cast<const void*>(&ChromaVValue);
        default: return nullptr;
    }
}

int32_t ConvolveArguments(const FilterState* state, const int32_t* a) { return Convolve(state, a, a[9]); }

struct Callee {
    const void* function;
    bool takesState;   // the state comes first, before the formula's arguments
};

template <typename F>
Callee Pure(F* function) { return {reinterpret_cast<const void*>(function), false}; }
template <typename F>
Callee WithState(F* function) { return {reinterpret_cast<const void*>(function), true}; }

// Functions with arguments; their count is the body's pops plus one.
Callee FunctionOf(TemplateBody body) {
    switch (body) {
        case TemplateBody::Min: return Pure(&MinOf);
        case TemplateBody::Max: return Pure(&MaxOf);
        case TemplateBody::Abs: return Pure(&AbsOf);
        case TemplateBody::AddClamped: return Pure(&AddClamped);
        case TemplateBody::SubClamped: return Pure(&SubClamped);
        case TemplateBody::Dif: return Pure(&DifOf);
        case TemplateBody::Scale: return Pure(&ScaleRange);
        case TemplateBody::SquareRoot: return Pure(&SquareRoot);
        case TemplateBody::Mix: return Pure(&MixOf);
        case TemplateBody::Slider: return WithState(&SliderValue);
        case TemplateBody::SliderScaled: return WithState(&SliderScaled);
        case TemplateBody::Map: return WithState(&MapValue);
        case TemplateBody::Get: return WithState(&CellValue);
        case TemplateBody::Put: return WithState(&StoreCell);
        case TemplateBody::Random: return WithState(&RandomIn);
        case TemplateBody::PolarSource: return WithState(&SourceAtPolar);
        case TemplateBody::PolarSource1: return WithState(&SourceAtPolar1);
        case TemplateBody::Source: case TemplateBody::Source1: return WithState(&SourceAt);
        case TemplateBody::VectorLength: return WithState(&VectorLength);
        case TemplateBody::VectorAngle: return WithState(&VectorAngle);
        case TemplateBody::PolarY: return WithState(&PolarY);
        case TemplateBody::PolarX: return WithState(&PolarX);
        case TemplateBody::Tangent: return WithState(&TangentOf);
        case TemplateBody::Sine: return WithState(&SineOf);
        case TemplateBody::Cosine: return WithState(&CosineOf);
        default: return {nullptr, false};
    }
}

// mov rdi, rbx
void PassState(Emitter* e) { Emit(e, {0x48, 0x89, 0xDF}); }

// The last argument is in eax, the others below it on the stack, the
// first deepest: they go into the argument registers in formula order.
void EmitRegisterCall(Emitter* e, const Callee& callee, int count) {
    int first = callee.takesState ? 1 : 0;
    CopyAccumulator(e, kArgumentRegisters[first + count - 1]);
    for (int k = count - 2; k >= 0; --k) PopInto(e, kArgumentRegisters[first + k]);
    if (callee.takesState) PassState(e);
    CallAligned(e, callee.function, MachineSlots(e));
}

// mov [rsp + at], r32
void StoreAtStack(Emitter* e, Reg r, uint8_t at) {
    if (r >= kR8) Emit(e, {0x44});
    Emit(e, {0x89, ModRm(1, r, 4), 0x24, at});
}

// cnv's ten arguments go to the function as an array of 32-bit values,
// built below the slots that hold the first nine.
void EmitConvolveCall(Emitter* e) {
    constexpr int kArray = 40;   // ten 32-bit values, a multiple of 8
    const int32_t machineBefore = MachineSlots(e);
    AdjustStack(e, -kArray);
    StoreAtStack(e, kEax, 36);   // argument 9
    for (int k = 0; k < 9; ++k) {
        int32_t slot = e->slots - 9 + k;
        uint8_t at = static_cast<uint8_t>(4 * k);
        if (slot < e->registerSlots) {
            StoreAtStack(e, e->slotRegisters[slot], at);
            continue;
        }
        // Machine slots lie above the array, the deepest highest.
        uint32_t from = static_cast<uint32_t>(kArray + 8 * (machineBefore - 1 - (slot - e->registerSlots)));
        Emit(e, {0x8B, 0x8C, 0x24});   // mov ecx, [rsp + from]
        Emit32(e, from);
        StoreAtStack(e, kEcx, at);
    }
    Emit(e, {0x48, 0x89, 0xE6});   // mov rsi, rsp
    PassState(e);
    CallAligned(e, reinterpret_cast<const void*>(&ConvolveArguments), machineBefore + kArray / 8);
    e->slots -= 9;
    AdjustStack(e, kArray + 8 * (machineBefore - MachineSlots(e)));
}

bool IsBinaryOperator(TemplateBody body) {
    switch (body) {
        case TemplateBody::Add: case TemplateBody::Subtract: case TemplateBody::Multiply:
        case TemplateBody::Divide: case TemplateBody::Remainder:
        case TemplateBody::LogicalAnd: case TemplateBody::LogicalOr:
        case TemplateBody::BitAnd: case TemplateBody::BitOr: case TemplateBody::BitXor:
        case TemplateBody::ShiftLeft: case TemplateBody::ShiftRight:
        case TemplateBody::Equal: case TemplateBody::NotEqual: case TemplateBody::Less:
        case TemplateBody::LessEqual: case TemplateBody::Greater: case TemplateBody::GreaterEqual:
        case TemplateBody::Min: case TemplateBody::Max: case TemplateBody::Dif:
            return true;
        default:
            return false;
    }
}

// eax = |eax|, INT_MIN staying itself: mov ecx, eax; neg eax; cmovs eax, ecx
void EmitAbsolute(Emitter* e) { Emit(e, {0x89, 0xC1, 0xF7, 0xD8, 0x0F, 0x48, 0xC1}); }

// eax = slider eax's value, 0 outside 0..7: mov ecx, eax; xor eax, eax;
// cmp ecx, 8; jae done; mov eax, [rbx + rcx*4 + sliderValue]
void EmitSliderValue(Emitter* e) {
    Emit(e, {0x89, 0xC1, 0x31, 0xC0, 0x83, 0xF9, kSliderCount, 0x73, 0x07, 0x8B, 0x84, 0x8B});
    Emit32(e, static_cast<uint32_t>(offsetof(FilterState, sliderValue)));
}

// eax = cos(eax): the table entry at |angle| mod 1024, an int16, divided
// by 32 rounding down. sin is cos a quarter turn (256) earlier.
void EmitCosine(Emitter* e, bool sine) {
    if (sine) Emit(e, {0x2D, 0x00, 0x01, 0x00, 0x00});   // sub eax, 256
    EmitAbsolute(e);
    Emit(e, {0x25, 0xFF, 0x03, 0x00, 0x00});             // and eax, 1023
    Emit(e, {0x0F, 0xBF, 0x84, 0x43});                   // movsx eax, word [rbx + rax*2 + sineTable]
    Emit32(e, static_cast<uint32_t>(offsetof(FilterState, sineTable)));
    Emit(e, {0xC1, 0xF8, 0x05});                         // sar eax, 5
}

// cmp eax, ecx; setcc al; movzx eax, al
void EmitComparison(Emitter* e, uint8_t setcc) { Emit(e, {0x39, 0xC8, 0x0F, setcc, 0xC0, 0x0F, 0xB6, 0xC0}); }

// eax = eax (left) OP ecx (right), with the interpreter's rules.
void EmitBinaryOperator(Emitter* e, TemplateBody body) {
    switch (body) {
        case TemplateBody::Add: Emit(e, {0x01, 0xC8}); break;
        case TemplateBody::Subtract: Emit(e, {0x29, 0xC8}); break;
        case TemplateBody::Multiply: Emit(e, {0x0F, 0xAF, 0xC1}); break;
        case TemplateBody::Divide:
            // by 0: 0; by -1: the negation, wrapping; else truncated.
            Emit(e, {0x85, 0xC9, 0x74, 0x0E,        // test ecx, ecx; jz zero
                     0x83, 0xF9, 0xFF, 0x74, 0x05,  // cmp ecx, -1; je negate
                     0x99, 0xF7, 0xF9, 0xEB, 0x06,  // cdq; idiv ecx; jmp done
                     0xF7, 0xD8, 0xEB, 0x02,        // negate: neg eax; jmp done
                     0x31, 0xC0});                  // zero: xor eax, eax
            break;
        case TemplateBody::Remainder:
            // by 0 and by -1: 0; else the truncated division's remainder.
            Emit(e, {0x85, 0xC9, 0x74, 0x0C,        // test ecx, ecx; jz zero
                     0x83, 0xF9, 0xFF, 0x74, 0x07,  // cmp ecx, -1; je zero
                     0x99, 0xF7, 0xF9, 0x89, 0xD0,  // cdq; idiv ecx; mov eax, edx
                     0xEB, 0x02,                    // jmp done
                     0x31, 0xC0});                  // zero: xor eax, eax
            break;
        case TemplateBody::LogicalAnd:
            Emit(e, {0x85, 0xC0, 0x0F, 0x95, 0xC0,   // test eax, eax; setne al
                     0x85, 0xC9, 0x0F, 0x95, 0xC1,   // test ecx, ecx; setne cl
                     0x20, 0xC8, 0x0F, 0xB6, 0xC0}); // and al, cl; movzx eax, al
            break;
        case TemplateBody::LogicalOr:
            Emit(e, {0x09, 0xC8, 0x0F, 0x95, 0xC0, 0x0F, 0xB6, 0xC0});   // or; setne al; movzx
            break;
        case TemplateBody::BitAnd: Emit(e, {0x21, 0xC8}); break;
        case TemplateBody::BitOr: Emit(e, {0x09, 0xC8}); break;
        case TemplateBody::BitXor: Emit(e, {0x31, 0xC8}); break;
        case TemplateBody::ShiftLeft: Emit(e, {0xD3, 0xE0}); break;    // shl eax, cl (count & 31)
        case TemplateBody::ShiftRight: Emit(e, {0xD3, 0xE8}); break;   // shr eax, cl, unsigned
        case TemplateBody::Equal: EmitComparison(e, 0x94); break;
        case TemplateBody::NotEqual: EmitComparison(e, 0x95); break;
        case TemplateBody::Less: EmitComparison(e, 0x9C); break;
        case TemplateBody::LessEqual: EmitComparison(e, 0x9E); break;
        case TemplateBody::Greater: EmitComparison(e, 0x9F); break;
        case TemplateBody::GreaterEqual: EmitComparison(e, 0x9D); break;
        case TemplateBody::Min: Emit(e, {0x39, 0xC8, 0x0F, 0x4F, 0xC1}); break;   // cmp eax, ecx; cmovg eax, ecx
        case TemplateBody::Max: Emit(e, {0x39, 0xC8, 0x0F, 0x4C, 0xC1}); break;   // cmp eax, ecx; cmovl eax, ecx
        case TemplateBody::Dif:   // |right - left|, wrapping: sub ecx, eax; mov eax, ecx; then abs
            Emit(e, {0x29, 0xC1, 0x89, 0xC8});
            EmitAbsolute(e);
            break;
        default: break;
    }
}

// eax = eax OP value for the operators with an immediate form; false for
// the others.
bool EmitBinaryImmediate(Emitter* e, TemplateBody body, int32_t value) {
    uint8_t setcc = 0;
    // Division by 2^k truncates toward zero: a negative dividend gets 2^k - 1
    // added before the arithmetic shift.
    if (body == TemplateBody::Divide && value > 1 && (value & (value - 1)) == 0) {
        uint8_t k = 0;
        while ((1 << k) != value) ++k;
        Emit(e, {0x89, 0xC1, 0xC1, 0xF9, 31});                       // mov ecx, eax; sar ecx, 31
        Emit(e, {0xC1, 0xE9, static_cast<uint8_t>(32 - k)});         // shr ecx, 32 - k
        Emit(e, {0x01, 0xC8, 0xC1, 0xF8, k});                        // add eax, ecx; sar eax, k
        return true;
    }
    switch (body) {
        case TemplateBody::Add: Emit(e, {0x05}); break;
        case TemplateBody::Subtract: Emit(e, {0x2D}); break;
        case TemplateBody::BitAnd: Emit(e, {0x25}); break;
        case TemplateBody::BitOr: Emit(e, {0x0D}); break;
        case TemplateBody::BitXor: Emit(e, {0x35}); break;
        case TemplateBody::Multiply: Emit(e, {0x69, 0xC0}); break;   // imul eax, eax, imm32
        case TemplateBody::Equal: setcc = 0x94; break;
        case TemplateBody::NotEqual: setcc = 0x95; break;
        case TemplateBody::Less: setcc = 0x9C; break;
        case TemplateBody::LessEqual: setcc = 0x9E; break;
        case TemplateBody::Greater: setcc = 0x9F; break;
        case TemplateBody::GreaterEqual: setcc = 0x9D; break;
        default: return false;
    }
    if (setcc) Emit(e, {0x3D});   // cmp eax, imm32
    Emit32(e, static_cast<uint32_t>(value));
    if (setcc) Emit(e, {0x0F, setcc, 0xC0, 0x0F, 0xB6, 0xC0});   // setcc al; movzx eax, al
    return true;
}

bool ConstantValue(const DecodedTemplate& t, int32_t* value);

// The offset of a jump's 32-bit displacement, to be patched when its target
// is known.
size_t EmitJump(Emitter* e, std::initializer_list<uint8_t> opcode) {
    Emit(e, opcode);
    Emit32(e, 0);
    return e->code.size() - 4;
}

void Patch32(Emitter* e, size_t at, int64_t value) {
    for (int i = 0; i < 4; ++i) e->code[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Points a jump emitted by EmitJump at the current end of the code.
void LandJump(Emitter* e, size_t jump) {
    Patch32(e, jump, static_cast<int64_t>(e->code.size()) - static_cast<int64_t>(jump + 4));
}

// eax divided by a constant d as cnv divides: not at all for d 0 and 1 (as
// unsigned numbers), negated for -1, else truncated toward zero.
void EmitConstantDivision(Emitter* e, int32_t d) {
    if (static_cast<uint32_t>(d) <= 1u) return;
    if (d == -1) {
        Emit(e, {0xF7, 0xD8});   // neg eax
        return;
    }
    if (d > 1 && (d & (d - 1)) == 0) {
        EmitBinaryImmediate(e, TemplateBody::Divide, d);
        return;
    }
    LoadImmediate(e, kEcx, d);
    Emit(e, {0x99, 0xF7, 0xF9});   // cdq; idiv ecx
}

// cnv with ten constant arguments in a row routine. Where the 3 x 3 window
// lies around the pixel (not on the frame's edge, frame at least 3 x 3),
// its taps are at fixed distances from the source pixel in r12: the sum is
// made here, zero weights left out. Elsewhere the reference function runs,
// with the arguments from a table in the code.
void EmitConstantConvolve(Emitter* e, const int32_t a[10]) {
    PushAccumulator(e);   // the ten constants and cnv leave one more slot
    // column - 1 below the interior columns, and an interior row
    LoadField(e, kEcx, offsetof(FilterState, x));
    FieldOp(e, 0x2B, kEcx, offsetof(FilterState, xMin));
    Emit(e, {0xFF, 0xC9, 0x3B, 0x4D, static_cast<uint8_t>(kInteriorColumnsDisplacement)});   // dec ecx; cmp ecx, [rbp + d]
    size_t edgeColumn = EmitJump(e, {0x0F, 0x83});                                          // jae edge
    Emit(e, {0x83, 0x7D, static_cast<uint8_t>(kInteriorRowDisplacement), 0x00});          // cmp dword [rbp + d], 0
    size_t edgeRow = EmitJump(e, {0x0F, 0x84});                                             // je edge

    Emit(e, {0x48, 0x63, ModRm(2, kEdx, kEbx)});   // movsxd rdx, [rbx + srcRowBytes]
    Emit32(e, static_cast<uint32_t>(offsetof(FilterState, srcRowBytes)));
    Emit(e, {0x4C, 0x89, 0xE6, 0x48, 0x29, 0xD6});   // mov rsi, r12; sub rsi, rdx: the row before in memory
    Emit(e, {0x49, 0x8D, 0x3C, 0x14});               // lea rdi, [r12 + rdx]: the row after
    Emit(e, {0x31, 0xC0});                           // xor eax, eax
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            int32_t weight = a[3 * j + i];
            if (weight == 0) continue;
            uint8_t at = static_cast<uint8_t>((i - 1) * 4 + e->knownChannel);
            if (j == 0) Emit(e, {0x0F, 0xB6, 0x4E, at});               // movzx ecx, byte [rsi + at]
            if (j == 1) Emit(e, {0x41, 0x0F, 0xB6, 0x4C, 0x24, at});   // movzx ecx, byte [r12 + at]
            if (j == 2) Emit(e, {0x0F, 0xB6, 0x4F, at});               // movzx ecx, byte [rdi + at]
            if (weight != 1) {
                Emit(e, {0x69, 0xC9});   // imul ecx, ecx, weight
                Emit32(e, static_cast<uint32_t>(weight));
            }
            Emit(e, {0x01, 0xC8});   // add eax, ecx
        }
    EmitConstantDivision(e, a[9]);
    size_t done = EmitJump(e, {0xE9});

    LandJump(e, edgeColumn);
    LandJump(e, edgeRow);
    Emit(e, {0x48, 0x8D, 0x35});   // lea rsi, [rip + table]
    Emit32(e, 0);
    size_t table = e->code.size();
    PassState(e);
    CallAligned(e, reinterpret_cast<const void*>(&ConvolveArguments), MachineSlots(e));
    size_t skipTable = EmitJump(e, {0xE9});
    Patch32(e, table - 4, static_cast<int64_t>(e->code.size()) - static_cast<int64_t>(table));
    for (int k = 0; k < 10; ++k) Emit32(e, static_cast<uint32_t>(a[k]));
    LandJump(e, skipTable);
    LandJump(e, done);
}

// i, u and v from the source pixel into eax, ecx as scratch: weighted sums
// of its bytes shifted down 8, as unsigned numbers.
bool EmitColourValue(Emitter* e, TemplateBody body) {
    struct Weights { int32_t blue, green, red; };
    Weights w;
    switch (body) {
        case TemplateBody::Luma: case TemplateBody::Luma1: w = {29, 150, 76}; break;
        case TemplateBody::ChromaU: case TemplateBody::ChromaU1: w = {56, -37, -19}; break;
        case TemplateBody::ChromaV: case TemplateBody::ChromaV1: w = {-13, -65, 78}; break;
        default: return false;
    }
    PushAccumulator(e);
    const int32_t weights[3] = {w.blue, w.green, w.red};
    for (int k = 0; k < 3; ++k) {
        Reg r = k == 0 ? kEax : kEcx;
        LoadSourceByte(e, r, k);
        Emit(e, {0x69, ModRm(3, r, r)});   // imul r, r, weight
        Emit32(e, static_cast<uint32_t>(weights[k]));
        if (k > 0) Emit(e, {0x01, 0xC8});   // add eax, ecx
    }
    Emit(e, {0xC1, 0xE8, 0x08});   // shr eax, 8
    return true;
}

// The values of `count` constant arguments from template i on, when the
// template after them is `body` (or, for Convolve, cnv1 too); *end is the
// index after that template. A negative literal is a number and a negate.
bool ConstantArgumentsAt(const DecodedProgram& program, int32_t i, int count, TemplateBody body, int32_t* values,
                         int32_t* end) {
    for (int k = 0; k < count; ++k) {
        if (i >= program.count || !ConstantValue(program.templates[i], &values[k])) return false;
        for (++i; i < program.count && program.templates[i].body == TemplateBody::Negate; ++i)
            values[k] = static_cast<int32_t>(0u - static_cast<uint32_t>(values[k]));
    }
    if (i >= program.count) return false;
    TemplateBody found = program.templates[i].body;
    if (found != body && !(body == TemplateBody::Convolve && found == TemplateBody::Convolve1)) return false;
    *end = i + 1;
    return true;
}

// val(i, a, b) with constant arguments: a + ((b - a + 1) * slider i) >> 8,
// the product wrapping and shifted as unsigned; a for a bad slider number.
void EmitConstantSliderScaled(Emitter* e, const int32_t a[3]) {
    PushAccumulator(e);
    if (a[0] < 0 || a[0] >= kSliderCount) {
        LoadImmediate(e, kEax, a[1]);
        return;
    }
    LoadField(e, kEax, offsetof(FilterState, sliderValue) + 4 * static_cast<size_t>(a[0]));
    Emit(e, {0x69, 0xC0});   // imul eax, eax, b - a + 1
    Emit32(e, static_cast<uint32_t>(a[2]) - static_cast<uint32_t>(a[1]) + 1u);
    Emit(e, {0xC1, 0xE8, 0x08, 0x05});   // shr eax, 8; add eax, a
    Emit32(e, static_cast<uint32_t>(a[1]));
}

// mix(a, b, n, d) with a constant d, n in eax and a, b below it:
// (b * n + a * (d - n)) / d wrapping, 0 for d = 0.
void EmitConstantMix(Emitter* e, int32_t d) {
    PopInto(e, kEcx);   // b
    PopInto(e, kEdx);   // a
    if (d == 0) {
        Emit(e, {0x31, 0xC0});
        return;
    }
    Emit(e, {0x0F, 0xAF, 0xC8});   // imul ecx, eax: b * n
    Emit(e, {0xF7, 0xD8, 0x05});   // neg eax; add eax, d: d - n
    Emit32(e, static_cast<uint32_t>(d));
    Emit(e, {0x0F, 0xAF, 0xC2, 0x01, 0xC8});   // imul eax, edx; add eax, ecx
    EmitConstantDivision(e, d);
}

// scl(v, il, ih, ol, oh) with a constant range, v in eax: the 64-bit
// product (v - il) * (oh - ol + 1) divided by ih - il + 1, its low 32 bits
// plus ol; ol alone for an empty input range.
void EmitConstantScale(Emitter* e, const int32_t r[4]) {
    uint32_t factor = static_cast<uint32_t>(r[3]) - static_cast<uint32_t>(r[2]) + 1u;
    uint32_t divisor = static_cast<uint32_t>(r[1]) - static_cast<uint32_t>(r[0]) + 1u;
    if (divisor == 0) {
        LoadImmediate(e, kEax, r[2]);
        return;
    }
    Emit(e, {0x2D});   // sub eax, il
    Emit32(e, static_cast<uint32_t>(r[0]));
    Emit(e, {0x48, 0x63, 0xC0, 0x48, 0x69, 0xC0});   // movsxd rax, eax; imul rax, rax, factor
    Emit32(e, factor);
    Emit(e, {0x48, 0xC7, 0xC1});                     // mov rcx, divisor (sign-extended)
    Emit32(e, divisor);
    // A product that fits 32 bits takes the much quicker 32-bit division
    // (never by -1, where 32 bits could overflow).
    size_t wide = 0;
    if (divisor != 0xFFFFFFFFu) {
        Emit(e, {0x48, 0x63, 0xD0, 0x48, 0x39, 0xC2});   // movsxd rdx, eax; cmp rdx, rax
        wide = EmitJump(e, {0x0F, 0x85});                // jne wide
        Emit(e, {0x99, 0xF7, 0xF9});                     // cdq; idiv ecx
        size_t done = EmitJump(e, {0xE9});
        LandJump(e, wide);
        wide = done;
    }
    Emit(e, {0x48, 0x99, 0x48, 0xF7, 0xF9});   // cqo; idiv rcx
    if (wide) LandJump(e, wide);
    Emit(e, {0x05});   // add eax, ol
    Emit32(e, static_cast<uint32_t>(r[2]));
}

// A template whose value is a constant, and that constant.
bool ConstantValue(const DecodedTemplate& t, int32_t* value) {
    switch (t.body) {
        case TemplateBody::Number: *value = t.value; return true;
        case TemplateBody::Full: *value = 255; return true;
        case TemplateBody::DMin: *value = -512; return true;
        case TemplateBody::DMax: *value = 512; return true;
        case TemplateBody::MMin: *value = 0; return true;
        default: return false;
    }
}

// One template; returns how many templates it consumed (a simple value
// followed by a binary operator is done as one, without the stack).
int EmitTemplate(Emitter* e, const DecodedProgram& program, int32_t i) {
    const DecodedTemplate& t = program.templates[i];
    // Functions whose trailing arguments are constants; the row routine's
    // cnv also needs the pixel's channel and source in registers.
    int32_t constants[10];
    int32_t end = 0;
    if (e->knownChannel >= 0 && e->sourceInR12 &&
        ConstantArgumentsAt(program, i, 10, TemplateBody::Convolve, constants, &end)) {
        EmitConstantConvolve(e, constants);
        return end - i;
    }
    if (ConstantArgumentsAt(program, i, 3, TemplateBody::SliderScaled, constants, &end)) {
        EmitConstantSliderScaled(e, constants);
        return end - i;
    }
    if (ConstantArgumentsAt(program, i, 1, TemplateBody::Mix, constants, &end)) {
        EmitConstantMix(e, constants[0]);
        return end - i;
    }
    if (ConstantArgumentsAt(program, i, 4, TemplateBody::Scale, constants, &end)) {
        EmitConstantScale(e, constants);
        return end - i;
    }
    if (EmitColourValue(e, t.body)) return 1;
    if (IsSimpleValue(e, t.body)) {
        if (i + 1 < program.count && IsBinaryOperator(program.templates[i + 1].body)) {
            int32_t value;
            if (ConstantValue(t, &value) && EmitBinaryImmediate(e, program.templates[i + 1].body, value)) return 2;
            LoadSimpleValue(e, t, kEcx);
            EmitBinaryOperator(e, program.templates[i + 1].body);
            return 2;
        }
        PushAccumulator(e);
        LoadSimpleValue(e, t, kEax);
        return 1;
    }
    if (IsBinaryOperator(t.body)) {
        CopyAccumulator(e, kEcx);
        PopInto(e, kEax);
        EmitBinaryOperator(e, t.body);
        return 1;
    }
    if (const void* function = ValueFunction(t.body)) {
        PushAccumulator(e);
        PassState(e);
        CallAligned(e, function, MachineSlots(e));
        return 1;
    }
    switch (t.body) {
        case TemplateBody::Negate: Emit(e, {0xF7, 0xD8}); return 1;
        case TemplateBody::Complement: Emit(e, {0xF7, 0xD0}); return 1;
        case TemplateBody::Abs: EmitAbsolute(e); return 1;
        case TemplateBody::Slider: EmitSliderValue(e); return 1;
        case TemplateBody::Sine: EmitCosine(e, true); return 1;
        case TemplateBody::Cosine: EmitCosine(e, false); return 1;
        case TemplateBody::Not: Emit(e, {0x85, 0xC0, 0x0F, 0x94, 0xC0, 0x0F, 0xB6, 0xC0}); return 1;
        case TemplateBody::Comma: PopInto(e, kEax); return 1;
        case TemplateBody::Select:   // then, below it the condition
            PopInto(e, kEcx);
            PopInto(e, kEdx);
            Emit(e, {0x85, 0xD2, 0x0F, 0x45, 0xC1});   // test edx, edx; cmovne eax, ecx
            return 1;
        case TemplateBody::Convolve: case TemplateBody::Convolve1: EmitConvolveCall(e); return 1;
        default: break;
    }
    Callee callee = FunctionOf(t.body);
    if (!callee.function) return 0;   // nothing the decoder lets through
    EmitRegisterCall(e, callee, BodyPops(t.body) + 1);
    return 1;
}

// Whether the template's code calls a function, which may change every
// register that is not callee-saved.
bool EmitsCall(const Emitter* e, TemplateBody body) {
    if (IsSimpleValue(e, body) || IsBinaryOperator(body)) return false;
    switch (body) {
        case TemplateBody::Abs: case TemplateBody::Slider: case TemplateBody::Sine: case TemplateBody::Cosine:
        case TemplateBody::Luma: case TemplateBody::Luma1: case TemplateBody::ChromaU:
        case TemplateBody::ChromaU1: case TemplateBody::ChromaV: case TemplateBody::ChromaV1:
            return false;
        default: break;
    }
    return ValueFunction(body) || body == TemplateBody::Convolve || body == TemplateBody::Convolve1 ||
           FunctionOf(body).function;
}

bool FormulaCalls(const Emitter* e, const DecodedProgram& program) {
    for (int32_t i = 0; !program.errorStub && i < program.count; ++i)
        if (EmitsCall(e, program.templates[i].body)) return true;
    return false;
}

// The formula's value into eax, starting with no slots (the caller resets
// the stack after it). An error stub is 0.
bool EmitFormula(Emitter* e, const DecodedProgram& program) {
    e->slots = 0;
    bool calls = FormulaCalls(e, program);
    e->slotRegisters = calls ? kSlotRegistersAcrossCalls : kSlotRegistersWithoutCalls;
    e->registerSlots = calls ? 3 : 9;
    if (program.errorStub) {
        LoadImmediate(e, kEax, 0);
        return true;
    }
    for (int32_t i = 0; i < program.count;) {
        int consumed = EmitTemplate(e, program, i);
        if (consumed == 0) return false;
        i += consumed;
    }
    return true;
}

bool Translate(const DecodedProgram& program, std::vector<uint8_t>* code) {
    Emitter e{{}, 0, -1, {}, kSlotRegistersAcrossCalls, 0, false};
    e.code.reserve(static_cast<size_t>(program.count) * 16 + 32);
    // push rbx; push rbp; push r13; push r14; push r15; mov rbp, rsp: aligned to 16
    Emit(&e, {0x53, 0x55, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57, 0x48, 0x89, 0xE5});
    Emit(&e, {0x48, 0x89, 0xFB});   // mov rbx, rdi
    if (!EmitFormula(&e, program)) return false;
    // mov rsp, rbp; pop r15; pop r14; pop r13; pop rbp; pop rbx; ret
    Emit(&e, {0x48, 0x89, 0xEC, 0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x5D, 0x5B, 0xC3});
    *code = std::move(e.code);
    return true;
}

// op dword [rbx + field], imm: mov C7 /0 imm32.
void StoreFieldImmediate(Emitter* e, size_t field, int32_t value) {
    Emit(e, {0xC7, ModRm(2, 0, kEbx)});
    Emit32(e, static_cast<uint32_t>(field));
    Emit32(e, static_cast<uint32_t>(value));
}

// add qword [rbx + field], 4
void AdvancePointer(Emitter* e, size_t field) {
    Emit(e, {0x48, 0x83, ModRm(2, 0, kEbx)});
    Emit32(e, static_cast<uint32_t>(field));
    Emit(e, {4});
}

// eax clamped to 0..255: xor ecx, ecx; test eax, eax; cmovs eax, ecx;
// mov ecx, 255; cmp eax, ecx; cmovg eax, ecx
void EmitClampToByte(Emitter* e) {
    Emit(e, {0x31, 0xC9, 0x85, 0xC0, 0x0F, 0x48, 0xC1, 0xB9, 0xFF, 0x00, 0x00, 0x00, 0x39, 0xC8, 0x0F, 0x4F, 0xC1});
}

// A pixel's channels as the render loop computes them: formula k with
// channel k, its clamped value stored before the next one runs; in
// single-formula mode formula 3 once, its value in all four bytes.
bool EmitPixel(Emitter* e, const DecodedProgram* const programs[kFormulaCount], bool singleFormula) {
    const size_t channel = offsetof(FilterState, channel);
    for (int i = 0; i < kPositionValueCount; ++i) {
        if (!e->cached[i]) continue;
        PassState(e);
        CallAligned(e, ValueFunction(kPositionValues[i]), 0);
        Emit(e, {0x89, ModRm(1, kEax, 5), static_cast<uint8_t>(CacheDisplacement(i))});   // mov [rbp + d], eax
    }
    for (int k = 0; k < kFormulaCount; ++k) {
        int formula = singleFormula ? 3 : k;
        // Only the functions read the channel from the state; the code
        // made here has it as a constant.
        if (FormulaCalls(e, *programs[formula])) StoreFieldImmediate(e, channel, k);
        e->knownChannel = k;
        if (!EmitFormula(e, *programs[formula])) return false;
        // lea rsp, [rbp - frame]: whatever depth the formula ended at
        Emit(e, {0x48, 0x8D, 0x65, static_cast<uint8_t>(-kRowFrameBytes)});
        EmitClampToByte(e);
        Emit(e, {0x48, 0x8B, ModRm(2, kEdx, kEbx)});   // mov rdx, [rbx + dstPixel]
        Emit32(e, static_cast<uint32_t>(offsetof(FilterState, dstPixel)));
        if (singleFormula) {
            Emit(e, {0x69, 0xC0, 0x01, 0x01, 0x01, 0x01, 0x89, 0x02});   // imul eax, eax, 0x01010101; mov [rdx], eax
            StoreFieldImmediate(e, channel, kFormulaCount);
            return true;
        }
        Emit(e, {0x88, 0x42, static_cast<uint8_t>(k)});   // mov [rdx + k], al
    }
    StoreFieldImmediate(e, channel, kFormulaCount);
    return true;
}

// max(end - start - 2, 0) into ecx, from two frame bounds: the count of
// positions that have a neighbour on both sides.
void EmitInteriorCount(Emitter* e, size_t start, size_t end) {
    LoadField(e, kEcx, end);
    FieldOp(e, 0x2B, kEcx, start);
    Emit(e, {0x83, 0xE9, 0x02, 0x31, 0xD2, 0x85, 0xC9, 0x0F, 0x48, 0xCA});   // sub ecx, 2; xor edx, edx; test; cmovs ecx, edx
}

// What cnv's window needs to know of the row: whether the row has one
// on either side, and how many columns do.
void EmitWindowFacts(Emitter* e) {
    EmitInteriorCount(e, offsetof(FilterState, xMin), offsetof(FilterState, xMax));
    Emit(e, {0x89, 0x4D, static_cast<uint8_t>(kInteriorColumnsDisplacement)});   // mov [rbp + d], ecx
    EmitInteriorCount(e, offsetof(FilterState, yMin), offsetof(FilterState, yMax));
    LoadField(e, kEax, offsetof(FilterState, row));
    FieldOp(e, 0x2B, kEax, offsetof(FilterState, yMin));
    // dec eax; cmp eax, ecx; setb al; movzx eax, al; mov [rbp + d], eax
    Emit(e, {0xFF, 0xC8, 0x39, 0xC8, 0x0F, 0x92, 0xC0, 0x0F, 0xB6, 0xC0, 0x89, 0x45,
             static_cast<uint8_t>(kInteriorRowDisplacement)});
}

// void row(FilterState* state, int32_t columnEnd): the pixels from the
// state's x to columnEnd, x, srcPixel and dstPixel moving on as the render
// loop moves them.
bool TranslateRow(const DecodedProgram* const programs[kFormulaCount], bool singleFormula,
                  std::vector<uint8_t>* code) {
    Emitter e{{}, 0, -1, {}, kSlotRegistersAcrossCalls, 0, true};
    // push rbx; push rbp; push r12; push r13; push r14; push r15; mov rbp, rsp
    Emit(&e, {0x53, 0x55, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57, 0x48, 0x89, 0xE5});
    Emit(&e, {0x48, 0x89, 0xFB});                    // mov rbx, rdi
    AdjustStack(&e, -kRowFrameBytes);                // aligned to 16 again
    Emit(&e, {0x89, 0x75, static_cast<uint8_t>(kColumnEndDisplacement)});   // mov [rbp - 16], esi: columnEnd
    Emit(&e, {0x4C, 0x8B, ModRm(2, 4, kEbx)});       // mov r12, [rbx + srcPixel]
    Emit32(&e, static_cast<uint32_t>(offsetof(FilterState, srcPixel)));
    EmitWindowFacts(&e);
    for (int k = 0; k < kFormulaCount; ++k) {
        if (singleFormula && k != 3) continue;
        const DecodedProgram& program = *programs[k];
        for (int32_t i = 0; !program.errorStub && i < program.count; ++i) {
            int index = PositionValueIndex(program.templates[i].body);
            if (index >= 0) e.cached[index] = true;
        }
    }
    size_t loop = e.code.size();
    LoadField(&e, kEax, offsetof(FilterState, x));
    // cmp eax, [rbp - 16]; jge end
    Emit(&e, {0x3B, 0x45, static_cast<uint8_t>(kColumnEndDisplacement), 0x0F, 0x8D});
    size_t exitJump = e.code.size();
    Emit32(&e, 0);
    if (!EmitPixel(&e, programs, singleFormula)) return false;
    AdvancePointer(&e, offsetof(FilterState, srcPixel));
    AdvancePointer(&e, offsetof(FilterState, dstPixel));
    Emit(&e, {0x49, 0x83, 0xC4, 4});   // add r12, 4
    Emit(&e, {0xFF, ModRm(2, 0, kEbx)});   // inc dword [rbx + x]
    Emit32(&e, static_cast<uint32_t>(offsetof(FilterState, x)));
    Emit(&e, {0xE9});   // jmp loop
    Emit32(&e, 0);
    Patch32(&e, e.code.size() - 4, static_cast<int64_t>(loop) - static_cast<int64_t>(e.code.size()));
    Patch32(&e, exitJump, static_cast<int64_t>(e.code.size()) - static_cast<int64_t>(exitJump + 4));
    // mov rsp, rbp; pop r15; pop r14; pop r13; pop r12; pop rbp; pop rbx; ret
    Emit(&e, {0x48, 0x89, 0xEC, 0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5D, 0x5B, 0xC3});
    *code = std::move(e.code);
    return true;
}

}  // namespace

bool NativeX64Available() { return true; }

bool MakeNativeX64Formula(const DecodedProgram& program, ExecutableBlock* block) {
    block->memory = nullptr;
    block->size = 0;
    std::vector<uint8_t> code;
    if (program.errorStub || !Translate(program, &code)) return false;
    return MakeExecutable(code.data(), code.size(), block);
}

int32_t RunNativeX64(const ExecutableBlock& block, FilterState* state) {
    typedef int32_t (*FormulaCode)(FilterState*);
    return reinterpret_cast<FormulaCode>(block.memory)(state);
}

bool MakeNativeX64Row(const DecodedProgram* const programs[kFormulaCount], bool singleFormula,
                      ExecutableBlock* block) {
    block->memory = nullptr;
    block->size = 0;
    std::vector<uint8_t> code;
    if (!TranslateRow(programs, singleFormula, &code)) return false;
    return MakeExecutable(code.data(), code.size(), block);
}

void RunNativeX64Row(const ExecutableBlock& block, FilterState* state, int32_t columnEnd) {
    typedef void (*RowCode)(FilterState*, int32_t);
    reinterpret_cast<RowCode>(block.memory)(state, columnEnd);
}

#else

bool NativeX64Available() { return false; }

bool MakeNativeX64Formula(const DecodedProgram&, ExecutableBlock* block) {
    block->memory = nullptr;
    block->size = 0;
    return false;
}

int32_t RunNativeX64(const ExecutableBlock&, FilterState*) { return 0; }

bool MakeNativeX64Row(const DecodedProgram* const[kFormulaCount], bool, ExecutableBlock* block) {
    block->memory = nullptr;
    block->size = 0;
    return false;
}

void RunNativeX64Row(const ExecutableBlock&, FilterState*, int32_t) {}

#endif
