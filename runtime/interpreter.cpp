/*
 * Evaluates a decoded formula as a stack machine whose top is held in an accumulator: each
 * variable or constant template pushes the old top and loads its value, operators combine the
 * popped left operand with the accumulator, and every function template hands its arguments to the
 * shared functions in formula_functions.h. All arithmetic goes through unsigned 32-bit values, so
 * overflow wraps instead of being undefined.
 */
#include "runtime/interpreter.h"

#include "runtime/formula_functions.h"

namespace {

// 32-bit wrapping arithmetic without signed overflow.
int32_t Wrap(uint32_t value) { return static_cast<int32_t>(value); }
uint32_t U(int32_t value) { return static_cast<uint32_t>(value); }

// left / right truncated toward zero; 0 for a zero divisor; by -1 it
// negates, wrapping INT_MIN to itself.
int32_t Divide(int32_t left, int32_t right) {
    if (right == 0) return 0;
    // Dividing INT_MIN by -1 overflows in C++, so division by -1 is done as unsigned negation.
    if (right == -1) return Wrap(0u - U(left));
    return left / right;
}

int32_t Remainder(int32_t left, int32_t right) {
    // A remainder by -1 is 0 anyway; returning it here avoids INT_MIN % -1, which overflows.
    if (right == 0 || right == -1) return 0;
    return left % right;
}

// Byte k of the source pixel, unsigned.
int32_t SourceByte(const FilterState* state, int32_t k) { return state->srcPixel[k]; }

// The byte of the channel being computed.
int32_t OwnByte(const FilterState* state) {
    // The index is the channel's offset from the first channel, taken unsigned so the subtraction
    // cannot overflow; channel = channelFirst + 2 reads byte 2.
    return state->srcPixel[static_cast<int32_t>(U(state->channel) - U(state->channelFirst))];
}

// A function's value from its arguments, in formula order.
int32_t CallFunction(TemplateBody body, const int32_t* a, FilterState* state) {
    switch (body) {
        case TemplateBody::Min: return MinOf(a[0], a[1]);
        case TemplateBody::Max: return MaxOf(a[0], a[1]);
        case TemplateBody::Abs: return AbsOf(a[0]);
        case TemplateBody::AddClamped: return AddClamped(a[0], a[1], a[2]);
        case TemplateBody::SubClamped: return SubClamped(a[0], a[1], a[2]);
        case TemplateBody::Dif: return DifOf(a[0], a[1]);
        case TemplateBody::Slider: return SliderValue(state, a[0]);
        case TemplateBody::SliderScaled: return SliderScaled(state, a[0], a[1], a[2]);
        case TemplateBody::Map: return MapValue(state, a[0], a[1]);
        case TemplateBody::Scale: return ScaleRange(a[0], a[1], a[2], a[3], a[4]);
        case TemplateBody::SquareRoot: return SquareRoot(a[0]);
        case TemplateBody::Get: return CellValue(state, a[0]);
        case TemplateBody::Put: return StoreCell(state, a[0], a[1]);
        case TemplateBody::Random: return RandomIn(state, a[0], a[1]);
        case TemplateBody::PolarSource: return SourceAtPolar(state, a[0], a[1], a[2]);
        case TemplateBody::Source:
        case TemplateBody::Source1: return SourceAt(state, a[0], a[1], a[2]);
        case TemplateBody::PolarSource1: return SourceAtPolar1(state, a[0], a[1], a[2]);
        case TemplateBody::Mix: return MixOf(a[0], a[1], a[2], a[3]);
        case TemplateBody::Convolve:
        // Convolve gets ten arguments, the nine weights as a[0..8] and d as a[9], which is why the
        // caller's buffer holds ten.
        case TemplateBody::Convolve1: return Convolve(state, a, a[9]);
        case TemplateBody::VectorLength: return VectorLength(state, a[0], a[1]);
        case TemplateBody::VectorAngle: return VectorAngle(state, a[0], a[1]);
        case TemplateBody::PolarY: return PolarY(state, a[0], a[1]);
        case TemplateBody::PolarX: return PolarX(state, a[0], a[1]);
        case TemplateBody::Tangent: return TangentOf(state, a[0]);
        case TemplateBody::Sine: return SineOf(state, a[0]);
        case TemplateBody::Cosine: return CosineOf(state, a[0]);
        // Bodies that are not functions give 0.
        default: return 0;
    }
}

}  // namespace

int32_t RunInterpreted(const DecodedProgram& program, FilterState* state) {
    if (program.errorStub) return 0;
    // The accumulator's value at entry is never used as an operand.
    int32_t stack[kCodeBytes];
    int32_t depth = 0;
    int32_t acc = 0;
    // Each push stores the previous accumulator, so the stack holds one slot per push, the first
    // of them the initial 0.
    auto push = [&](int32_t value) {
        stack[depth++] = acc;
        acc = value;
    };
    auto pop = [&]() { return stack[--depth]; };

    for (int32_t i = 0; i < program.count; ++i) {
        const DecodedTemplate& t = program.templates[i];
        switch (t.body) {
            case TemplateBody::X: push(state->x); break;
            case TemplateBody::XMin: push(state->xMin); break;
            case TemplateBody::XMax: push(state->xMax); break;
            // ~row + yMax equals yMax - row - 1: row 0 of a frame with yMax 100 gives 99, so y
            // falls as row rises.
            case TemplateBody::Y: push(Wrap(~U(state->row) + U(state->yMax))); break;
            case TemplateBody::YMin: push(state->yMin); break;
            case TemplateBody::YMax: push(state->yMax); break;
            case TemplateBody::Channel: push(state->channel); break;
            case TemplateBody::ChannelFirst: push(state->channelFirst); break;
            case TemplateBody::ChannelEnd: push(state->channelEnd); break;
            case TemplateBody::Time: push(state->frameTime); break;
            case TemplateBody::TimeMin: push(state->timeMin); break;
            case TemplateBody::TimeMax: push(state->timeMax); break;
            case TemplateBody::Alpha:
            // Bytes 3, 2, 1 and 0 of the source pixel are alpha, red, green and blue.
            case TemplateBody::Alpha1: push(SourceByte(state, 3)); break;
            case TemplateBody::Red:
            case TemplateBody::Red1: push(SourceByte(state, 2)); break;
            case TemplateBody::Green:
            case TemplateBody::Green1: push(SourceByte(state, 1)); break;
            case TemplateBody::Blue:
            case TemplateBody::Blue1: push(SourceByte(state, 0)); break;
            case TemplateBody::Own:
            case TemplateBody::Own1: push(OwnByte(state)); break;
            case TemplateBody::Number: push(t.value); break;
            case TemplateBody::Full: push(255); break;
            case TemplateBody::DMin: push(-512); break;
            case TemplateBody::MMin: push(0); break;
            case TemplateBody::DMax: push(512); break;
            case TemplateBody::Debug: push(0); break;
            case TemplateBody::Angle: push(AngleValue(state)); break;
            case TemplateBody::Diagonal: push(DiagonalValue(state)); break;
            case TemplateBody::Distance: push(DistanceValue(state)); break;
            case TemplateBody::Luma:
            case TemplateBody::Luma1: push(LumaValue(state)); break;
            case TemplateBody::ChromaU:
            case TemplateBody::ChromaU1: push(ChromaUValue(state)); break;
            case TemplateBody::ChromaV:
            case TemplateBody::ChromaV1: push(ChromaVValue(state)); break;

            // Binary operators take the left operand from the stack and the right from the
            // accumulator: for a - b, a was pushed first and b is in acc.
            case TemplateBody::Add: acc = Wrap(U(pop()) + U(acc)); break;
            case TemplateBody::Subtract: acc = Wrap(U(pop()) - U(acc)); break;
            case TemplateBody::Multiply: acc = Wrap(U(pop()) * U(acc)); break;
            case TemplateBody::Divide: acc = Divide(pop(), acc); break;
            case TemplateBody::Remainder: acc = Remainder(pop(), acc); break;
            // Both sides are already evaluated, so there is no short-circuit; the result is 0 or
            // 1.
            case TemplateBody::LogicalAnd: { int32_t left = pop(); acc = (left != 0 && acc != 0); break; }
            case TemplateBody::LogicalOr: { int32_t left = pop(); acc = (left != 0 || acc != 0); break; }
            case TemplateBody::BitAnd: acc = pop() & acc; break;
            case TemplateBody::BitOr: acc = pop() | acc; break;
            case TemplateBody::BitXor: acc = pop() ^ acc; break;
            // The count is masked to 0..31, which keeps the C++ shift defined; the right shift is
            // unsigned, so -8 >> 1 gives 0x7FFFFFFC.
            case TemplateBody::ShiftLeft: acc = Wrap(U(pop()) << (U(acc) & 31)); break;
            case TemplateBody::ShiftRight: acc = Wrap(U(pop()) >> (U(acc) & 31)); break;
            case TemplateBody::Equal: acc = (pop() == acc); break;
            case TemplateBody::NotEqual: acc = (pop() != acc); break;
            // Comparisons are signed and give 0 or 1.
            case TemplateBody::Less: acc = (pop() < acc); break;
            case TemplateBody::LessEqual: acc = (pop() <= acc); break;
            case TemplateBody::Greater: acc = (pop() > acc); break;
            case TemplateBody::GreaterEqual: acc = (pop() >= acc); break;

            case TemplateBody::Negate: acc = Wrap(0u - U(acc)); break;
            case TemplateBody::Not: acc = (acc == 0); break;
            case TemplateBody::Complement: acc = ~acc; break;

            // The result is the left, earlier value; the right one in the accumulator is dropped.
            case TemplateBody::Comma: acc = pop(); break;
            // For c ? t : e the stack holds c under t and the accumulator holds e: with 1, 5, 7
            // the result is 5, with 0, 5, 7 it stays 7.
            case TemplateBody::Select: {
                int32_t then = pop();
                int32_t condition = pop();
                if (condition != 0) acc = then;
                break;
            }
            // Functions: the last argument in the accumulator, the others
            // below it, the first deepest.
            default: {
                // With BodyPops of 2, count is 3: arguments[0] and [1] are stack[depth-2] and
                // stack[depth-1], arguments[2] is acc, and depth falls by 2.
                int32_t count = BodyPops(t.body) + 1;
                int32_t arguments[10];
                for (int32_t k = 0; k < count - 1; ++k) arguments[k] = stack[depth - (count - 1) + k];
                arguments[count - 1] = acc;
                depth -= count - 1;
                acc = CallFunction(t.body, arguments, state);
                break;
            }
            // The decoder lets no frame piece through between prolog and
            // epilog.
            case TemplateBody::Prolog:
            case TemplateBody::Epilog:
            case TemplateBody::Error:
            case TemplateBody::Count:
            // These bodies end the run with 0 rather than the accumulator.
            case TemplateBody::None: return 0;
        }
    }
    // An empty program returns the initial 0.
    return acc;
}
