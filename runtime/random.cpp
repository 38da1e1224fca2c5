#include "runtime/random.h"

#include <cstring>

namespace {

constexpr int kLastEntry = kRandomTableSize - 1;   // 55
constexpr uint32_t kSeedBase = 161803398u;
constexpr int32_t kSeedMask = 32767;
// From the frame's start indices draw n reads the values 55 and 24 places
// before it: the 24 draws of a block only read values made before it.
constexpr int kLongLag = kDrawsAheadStart;   // 55
constexpr int kShortLag = 24;

// The generator's arithmetic wraps modulo 2^32; doing it unsigned keeps the
// wrap defined.
int32_t WrappingDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Wraps from 55 back to 1. An index the generator itself never produces
// (below 0, above 55) also restarts at 1 rather than reaching past the table.
int16_t NextIndex(int16_t index) {
    int next = index + 1;
    return static_cast<int16_t>(next < 1 || next >= kRandomTableSize ? 1 : next);
}

// Spreads the seed over the table in the order 21, 42, 8, ... so that
// neighbouring entries are far apart in the sequence.
void ScatterSeed(int32_t mj, FilterState* state) {
    state->rngTable[kLastEntry] = mj;
    int32_t mk = 1;
    for (int i = 1; i < kLastEntry; ++i) {
        int ii = (21 * i) % kLastEntry;
        state->rngTable[ii] = mk;
        mk = WrappingDifference(mj, mk);
        mj = state->rngTable[ii];
    }
}

// Four passes mix every entry with the one 31 places further round.
void WarmUpTable(FilterState* state) {
    for (int pass = 0; pass < 4; ++pass) {
        for (int i = 1; i <= kLastEntry; ++i) {
            int other = 1 + (i + 30) % kLastEntry;
            state->rngTable[i] = WrappingDifference(state->rngTable[i], state->rngTable[other]);
        }
    }
}

// out[i] = out[i - 55] - out[i - 24] for the 24 values from out: independent
// of each other, so computed four at a time.
#if defined(__GNUC__)
typedef uint32_t FourLanes __attribute__((vector_size(16)));

void DrawBlock(int32_t* out) {
    for (int i = 0; i < kShortLag; i += 4) {
        FourLanes older, newer;
        std::memcpy(&older, out + i - kLongLag, sizeof older);
        std::memcpy(&newer, out + i - kShortLag, sizeof newer);
        older -= newer;
        std::memcpy(out + i, &older, sizeof older);
    }
}
#else
void DrawBlock(int32_t* out) {
    for (int i = 0; i < kShortLag; ++i) out[i] = WrappingDifference(out[i - kLongLag], out[i - kShortLag]);
}
#endif

}  // namespace

void SeedRandom(int32_t seed, FilterState* state) {
    int32_t mj = WrappingDifference(static_cast<int32_t>(kSeedBase), seed & kSeedMask);
    ScatterSeed(mj, state);
    WarmUpTable(state);
}

int32_t DrawRandom(FilterState* state) {
    state->rngNext = NextIndex(state->rngNext);
    state->rngNextP = NextIndex(state->rngNextP);
    int32_t value = WrappingDifference(state->rngTable[state->rngNext], state->rngTable[state->rngNextP]);
    state->rngTable[state->rngNext] = value;
    return value;
}

bool GeneratorAtFrameStart(const FilterState& state) {
    return state.rngNext == kFrameStartNext && state.rngNextP == kFrameStartNextP;
}

void DrawOn(int32_t* sequence, int64_t count) {
    int32_t* out = sequence + kDrawsAheadStart;
    int32_t* end = out + count;
    for (; end - out >= kShortLag; out += kShortLag) DrawBlock(out);
    for (; out < end; ++out) *out = WrappingDifference(out[-kLongLag], out[-kShortLag]);
}

void DrawAhead(const FilterState& state, int64_t count, std::vector<int32_t>* buffer) {
    if (count < 0) count = 0;
    buffer->resize(static_cast<size_t>(kDrawsAheadStart + count));
    std::memcpy(buffer->data(), &state.rngTable[1], kDrawsAheadStart * sizeof(int32_t));
    DrawOn(buffer->data(), count);
}

// After n draws the newest value of table entry e is s[k] for the one k in
// n..n + 54 with k % 55 = e - 1; the indices have stepped n times from 0 and
// 31 round 1..55.
void PlaceGenerator(const int32_t* entries, int64_t n, FilterState* state) {
    int first = static_cast<int>(n % kLastEntry);   // the entry, less one, that s[n] belongs to
    std::memcpy(&state->rngTable[1 + first], entries, (kLastEntry - first) * sizeof(int32_t));
    std::memcpy(&state->rngTable[1], entries + (kLastEntry - first), first * sizeof(int32_t));
    if (n == 0) {
        state->rngNext = kFrameStartNext;
        state->rngNextP = kFrameStartNextP;
        return;
    }
    state->rngNext = static_cast<int16_t>((n - 1) % kLastEntry + 1);
    state->rngNextP = static_cast<int16_t>((n - 1 + kFrameStartNextP) % kLastEntry + 1);
}

void PlaceGenerator(const std::vector<int32_t>& buffer, int64_t n, FilterState* state) {
    int64_t held = static_cast<int64_t>(buffer.size()) - kDrawsAheadStart;
    if (held < 0) return;   // no buffer made
    if (n > held) n = held;
    if (n < 0) n = 0;
    PlaceGenerator(buffer.data() + n, n, state);
}

// The product of two polynomials modulo z^55 + z^31 - 1, coefficients
// wrapping as the draws do: z^d for d >= 55 is z^(d-55) - z^(d-24).
DrawJump ChainJumps(const DrawJump& a, const DrawJump& b) {
    uint32_t product[2 * kLongLag - 1] = {};
    for (int i = 0; i < kLongLag; ++i)
        for (int j = 0; j < kLongLag; ++j) product[i + j] += a.c[i] * b.c[j];
    for (int d = 2 * kLongLag - 2; d >= kLongLag; --d) {
        product[d - kLongLag] += product[d];
        product[d - kShortLag] -= product[d];
    }
    DrawJump result;
    std::memcpy(result.c, product, sizeof result.c);
    return result;
}

// z^n by squaring and multiplying.
DrawJump JumpOver(int64_t n) {
    DrawJump result = {}, power = {};
    result.c[0] = 1;   // z^0: no draws
    power.c[1] = 1;    // z^1: one draw
    for (; n > 0; n >>= 1) {
        if (n & 1) result = ChainJumps(result, power);
        if (n > 1) power = ChainJumps(power, power);
    }
    return result;
}

void StartDraws(const FilterState& state, DrawStart* start) {
    std::memcpy(start->s, &state.rngTable[1], kDrawsAheadStart * sizeof(int32_t));
    DrawOn(start->s, kDrawsAheadStart - 1);
    start->s[2 * kDrawsAheadStart - 1] = 0;
}

namespace {

// The sums of a jump: for each j, c[j] times s[j..j+55], as 7 vectors of 8
// entries (the 56th only ever adds to a sum nobody reads). Every band that
// starts its draws anew computes these 55 x 55 terms.
constexpr int kJumpVectors = 7;
#if defined(__GNUC__)
typedef uint32_t EightLanes __attribute__((vector_size(32)));

inline __attribute__((always_inline)) void SumJumpTerms(const DrawStart& start, const DrawJump& jump,
                                                        uint32_t* sums) {
    EightLanes sum[kJumpVectors] = {};
    for (int j = 0; j < kLongLag; ++j) {
        uint32_t c = jump.c[j];
        for (int v = 0; v < kJumpVectors; ++v) {
            EightLanes terms;
            std::memcpy(&terms, start.s + j + 8 * v, sizeof terms);
            sum[v] += c * terms;
        }
    }
    std::memcpy(sums, sum, sizeof sum);
}
#else
void SumJumpTerms(const DrawStart& start, const DrawJump& jump, uint32_t* sums) {
    for (int m = 0; m < 8 * kJumpVectors; ++m) sums[m] = 0;
    for (int j = 0; j < kLongLag; ++j)
        for (int m = 0; m < 8 * kJumpVectors; ++m) sums[m] += jump.c[j] * static_cast<uint32_t>(start.s[j + m]);
}
#endif

// With the machine's widest integer multiplies the terms are a small part
// of a band; the baseline x86-64 has no 32-bit vector multiply at all.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__)
__attribute__((target("avx512f"))) void SumJumpTermsAvx512(const DrawStart& start, const DrawJump& jump,
                                                           uint32_t* sums) {
    SumJumpTerms(start, jump, sums);
}
__attribute__((target("avx2"))) void SumJumpTermsAvx2(const DrawStart& start, const DrawJump& jump, uint32_t* sums) {
    SumJumpTerms(start, jump, sums);
}
void SumJumpTermsWidest(const DrawStart& start, const DrawJump& jump, uint32_t* sums) {
    static const bool avx512 = __builtin_cpu_supports("avx512f"), avx2 = __builtin_cpu_supports("avx2");
    if (avx512) SumJumpTermsAvx512(start, jump, sums);
    else if (avx2) SumJumpTermsAvx2(start, jump, sums);
    else SumJumpTerms(start, jump, sums);
}
#else
void SumJumpTermsWidest(const DrawStart& start, const DrawJump& jump, uint32_t* sums) {
    SumJumpTerms(start, jump, sums);
}
#endif

}  // namespace

void EntriesAfter(const DrawStart& start, const DrawJump& jump, int32_t entries[kDrawsAheadStart]) {
    uint32_t sums[8 * kJumpVectors];
    SumJumpTermsWidest(start, jump, sums);
    std::memcpy(entries, sums, kDrawsAheadStart * sizeof(int32_t));
}
