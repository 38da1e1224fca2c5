// Three of formix bench's workloads written directly as C++ loops over the
// same 720x576 BGRA test frame: what a compiler makes of each filter when
// nothing is interpreted or assembled from templates, on one thread. The
// practical ceiling the formulas are measured against.
//
// Built by bench/compare twice, together with media/test_frame.cpp: with
// g++ -O3 -march=native, so the compiler uses the machine's own vector
// width as the vector tier does (the ceiling), and with g++ -O3
// -march=x86-64 (SSE2), as a binary for any x86-64 machine is built.
// Prints {"limiter": Mpix/s, "blur": ..., "noise": ...}.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "media/test_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// As formix bench measures: a warm-up frame, then runs of at least this
// long, of which the median counts.
constexpr double kRunSeconds = 0.3;
constexpr int kRuns = 5;
constexpr int32_t kClipTotal = 249;

// The output is read into this, so the compiler cannot leave the work out.
volatile uint32_t gOutputSum;

uint32_t Limited(uint32_t pixel, int shift) {
    return std::min<uint32_t>(std::max<uint32_t>(pixel >> shift & 255, 20), 235) << shift;
}

// The shipped limiter: blue, green and red kept within 20..235, alpha kept.
// A pixel at a time as one 32-bit word, which of the plain ways to write it
// is the one the compiler vectorizes best.
void Limit(const Frame& source, int32_t, Frame* output) {
    size_t pixels = source.bgra.size() / 4;
    const uint8_t* in = source.bgra.data();
    uint8_t* out = output->bgra.data();
    for (size_t i = 0; i < pixels; ++i) {
        uint32_t pixel;
        std::memcpy(&pixel, in + i * 4, 4);
        pixel = Limited(pixel, 0) | Limited(pixel, 8) | Limited(pixel, 16) | (pixel & 0xff000000u);
        std::memcpy(out + i * 4, &pixel, 4);
    }
}

// cnv(1,2,1,2,4,2,1,2,1,16) on blue, green and red, alpha kept. The formula
// function moves its window inside the frame on the edges, so the first and
// last columns and rows repeat their neighbours' results. The inner loop
// runs over every byte of a row, alpha too, so that it vectorizes; alpha
// is copied back afterwards.
void BlurRow(const uint8_t* above, const uint8_t* row, const uint8_t* below, int32_t width, uint8_t* out) {
    int32_t last = (width - 1) * 4;
    for (int32_t i = 4; i < last; ++i) {
        int32_t sum = above[i - 4] + 2 * above[i] + above[i + 4] + 2 * row[i - 4] + 4 * row[i] + 2 * row[i + 4] +
                      below[i - 4] + 2 * below[i] + below[i + 4];
        out[i] = static_cast<uint8_t>(sum / 16);
    }
    for (int32_t c = 0; c < 3; ++c) {
        out[c] = out[4 + c];
        out[last + c] = out[last - 4 + c];
    }
}

void Blur(const Frame& source, int32_t, Frame* output) {
    size_t rowBytes = static_cast<size_t>(source.width) * 4;
    for (int32_t y = 0; y < source.height; ++y) {
        const uint8_t* middle = source.bgra.data() + std::min(std::max(y, 1), source.height - 2) * rowBytes;
        const uint8_t* row = source.bgra.data() + y * rowBytes;
        uint8_t* out = output->bgra.data() + y * rowBytes;
        BlurRow(middle - rowBytes, middle, middle + rowBytes, source.width, out);
        for (size_t i = 3; i < rowBytes; i += 4) out[i] = row[i];
    }
}

// A lagged subtractive generator over 55 numbers, the kind the formulas'
// rnd draws from, restarted from the time at every frame.
struct Subtractive {
    int32_t table[56];
    int next;
    int nextP;
};

void Seed(Subtractive* generator, int32_t time) {
    uint32_t value = 161803398u - static_cast<uint32_t>(time);
    for (int i = 1; i < 56; ++i) {
        value = value * 1103515245u + 12345u;
        generator->table[i] = static_cast<int32_t>(value);
    }
    generator->next = 0;
    generator->nextP = 31;
}

int32_t Draw(Subtractive* generator) {
    generator->next = generator->next == 55 ? 1 : generator->next + 1;
    generator->nextP = generator->nextP == 55 ? 1 : generator->nextP + 1;
    uint32_t value = static_cast<uint32_t>(generator->table[generator->next]) -
                     static_cast<uint32_t>(generator->table[generator->nextP]);
    generator->table[generator->next] = static_cast<int32_t>(value);
    return static_cast<int32_t>(value);
}

// c+rnd(0,40)-20 on blue, green and red, one number per channel in pixel
// order; alpha kept.
void Noise(const Frame& source, int32_t time, Frame* output) {
    Subtractive generator;
    Seed(&generator, time);
    const uint8_t* in = source.bgra.data();
    uint8_t* out = output->bgra.data();
    for (size_t i = 0; i < source.bgra.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            int32_t value = in[i + c] + Draw(&generator) % 41 - 20;
            out[i + c] = static_cast<uint8_t>(std::min(std::max(value, 0), 255));
        }
        out[i + 3] = in[i + 3];
    }
}

typedef void (*FilterLoop)(const Frame& source, int32_t time, Frame* output);

double SecondsPerFrame(FilterLoop filter, const Frame& source, Frame* output, int32_t* time) {
    int64_t frames = 0;
    Clock::time_point start = Clock::now();
    double elapsed;
    do {
        filter(source, *time, output);
        *time = *time == kClipTotal ? 0 : *time + 1;
        ++frames;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < kRunSeconds);
    return elapsed / static_cast<double>(frames);
}

double MegapixelsPerSecond(FilterLoop filter, const Frame& source) {
    Frame output;
    ResizeFrame(&output, source.width, source.height);
    int32_t time = 0;
    filter(source, time, &output);
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) times.push_back(SecondsPerFrame(filter, source, &output, &time));
    std::sort(times.begin(), times.end());
    gOutputSum = 0;
    for (uint8_t byte : output.bgra) gOutputSum = gOutputSum + byte;
    return static_cast<double>(source.width) * source.height / times[kRuns / 2] / 1e6;
}

}  // namespace

int main() {
    Frame source;
    DrawTestFrame(kTestFrameWidth, kTestFrameHeight, &source);
    const struct {
        const char* name;
        FilterLoop filter;
    } loops[] = {{"limiter", Limit}, {"blur", Blur}, {"noise", Noise}};
    const char* separator = "{";
    for (const auto& loop : loops) {
        std::printf("%s\"%s\": %.1f", separator, loop.name, MegapixelsPerSecond(loop.filter, source));
        separator = ", ";
    }
    std::printf("}\n");
    return 0;
}
