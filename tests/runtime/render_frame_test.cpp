// The render loop through the entry point, as the host drives it: formulas
// over whole frames, clamping, single-formula mode, fetching, the user
// input poll and pixel maps of unusual shapes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "entry/filter_entry.h"
#include "host/filter_host.h"
#include "host/host_controls.h"
#include "runtime/frame_setup.h"
#include "runtime/render_frame.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// A key press waiting in the queue the render loop polls.
void QueueKeyPress() {
#if defined(_WIN32)
    // Posts a key-down message to this thread's own queue, where the render loop's poll finds it;
    // it stays there until ClearUserInput removes it.
    PostThreadMessageA(GetCurrentThreadId(), WM_KEYDOWN, 'A', 0);
#else
    // The argument picks the zero-based poll at which input shows up: 2 makes the third row's poll
    // see it (see PollsOncePerRowEvenWithoutColumns), so 0 makes it waiting from the first poll
    // on.
    HostQueueUserInput(0);
#endif
}

// Called in both SetUp and TearDown so that a key press left by one test cannot stop the renders
// of the next.
void ClearUserInput() {
#if defined(_WIN32)
    MSG message;
    // Removes every message waiting for this thread; the loop body is empty because only the
    // removal matters.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
#else
    HostClearUserInput();
#endif
}

// Owns one FilterHost per test; opened records whether Open ran, so TearDown closes only a host
// that was actually opened.
class RenderFrameTest : public ::testing::Test {
protected:
    void Open(int width, int height) {
        OpenFilterHost(&host, xFilter, width, height);
        opened = true;
        // ASSERT_EQ inside a helper returns only from Open; the test itself keeps running after
        // this fatal failure.
        ASSERT_EQ(CallFilter(&host, kSelectorSetup), kFilterOk);   // tables, and the state
    }
    void SetUp() override { ClearUserInput(); }
    void TearDown() override {
        ClearUserInput();
        if (opened) CloseFilterHost(&host);
    }
    // Sets the four formulas and makes the next execute compile them.
    void SetFormulas(const char* blue, const char* green, const char* red, const char* alpha) {
        // The settings live inside the filter state, so text written here is what the next compile
        // reads.
        FilterSettings& s = State(&host)->settings;
        const char* texts[kFormulaCount] = {blue, green, red, alpha};
        // snprintf cuts text longer than kFormulaBytes and always ends it with a zero byte.
        for (int i = 0; i < kFormulaCount; ++i) std::snprintf(s.formula[i], kFormulaBytes, "%s", texts[i]);
        // Clearing only code[0] is enough: ExecuteCompilesAgainOnlyAfterFormula0Failed shows that
        // execute compiles again exactly when formula 0 has no compiled code.
        std::memset(State(&host)->code[0], 0, kCodeBytes);
    }
    // Pixels are 4 bytes in rows packed at Width() * 4 with no padding, and the destination is
    // assumed to have the source's width; e.g. (2, 1) at width 5 is byte (1 * 5 + 2) * 4 = 28.
    const uint8_t* SourcePixel(int x, int y) { return &host.source.pixels[(y * Width() + x) * 4]; }
    const uint8_t* DestinationPixel(int x, int y) { return &host.destination.pixels[(y * Width() + x) * 4]; }
    int Width() { return host.source.map.bounds[kRight] - host.source.map.bounds[kLeft]; }
    int Height() { return host.source.map.bounds[kBottom] - host.source.map.bounds[kTop]; }

    FilterHost host;
    bool opened = false;
};

TEST_F(RenderFrameTest, CopyAndInvert) {
    Open(5, 4);
    SetFormulas("c", "c", "c", "c");
    ASSERT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    // Copy mode is checked across the whole buffer at once, alpha bytes included.
    EXPECT_EQ(host.destination.pixels, host.source.pixels);

    SetFormulas("255 - c", "255 - c", "255 - c", "255 - c");
    CallFilter(&host, kSelectorExecute);
    for (size_t i = 0; i < host.source.pixels.size(); ++i)
        ASSERT_EQ(host.destination.pixels[i], 255 - host.source.pixels[i]) << i;
}

TEST_F(RenderFrameTest, ResultsAreClampedAndEachChannelHasItsFormula) {
    Open(3, 2);
    // Checks clamping at both ends: 300 becomes 255 and -5 becomes 0.
    SetFormulas("300", "-5", "x * 100 + y", "255");
    CallFilter(&host, kSelectorExecute);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* pixel = DestinationPixel(x, y);
            EXPECT_EQ(pixel[0], 255);
            EXPECT_EQ(pixel[1], 0);
            // y counts from 0 on the last row in memory.
            int expected = x * 100 + (1 - y);
            EXPECT_EQ(pixel[2], expected > 255 ? 255 : expected) << x << "," << y;
            EXPECT_EQ(pixel[3], 255);
        }
}

TEST_F(RenderFrameTest, SingleFormulaModeWritesFormula3AsBlueToAllBytes) {
    Open(4, 2);
    // Only formula 3 runs, with c taken from blue; the "1", "2" and "3" must not show up anywhere.
    // E.g. x = 3 with blue 100 gives 280, which clamps to 255 in all four bytes.
    SetFormulas("1", "2", "3", "x * 60 + p + c");
    State(&host)->settings.singleFormula = 1;
    CallFilter(&host, kSelectorExecute);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            int expected = x * 60 + SourcePixel(x, y)[0];   // p is 0, c is blue
            if (expected > 255) expected = 255;
            for (int k = 0; k < 4; ++k) EXPECT_EQ(DestinationPixel(x, y)[k], expected) << x << "," << y << "," << k;
        }
}

// No SetFormulas here, so execute runs the formulas Setup left in place.
TEST_F(RenderFrameTest, TheShippedLimiterKeepsColoursWithin20To235) {
    Open(16, 16);
    // Every byte value appears: the test frame steps through them.
    for (size_t i = 0; i < host.source.pixels.size(); ++i) host.source.pixels[i] = static_cast<uint8_t>(i * 37);
    ASSERT_EQ(CallFilter(&host, kSelectorExecute), kFilterOk);
    for (size_t i = 0; i < host.source.pixels.size(); ++i) {
        int in = host.source.pixels[i];
        // Byte 3 of each pixel is alpha and passes through unchanged; the colour bytes clamp, e.g.
        // 5 becomes 20 and 240 becomes 235.
        int expected = (i % 4 == 3) ? in : (in < 20 ? 20 : in > 235 ? 235 : in);
        ASSERT_EQ(host.destination.pixels[i], expected) << "byte " << i;
    }
}

TEST_F(RenderFrameTest, ExecuteCompilesAgainOnlyAfterFormula0Failed) {
    Open(2, 2);
    SetFormulas("11", "c", "c", "c");
    CallFilter(&host, kSelectorExecute);
    EXPECT_EQ(DestinationPixel(0, 0)[0], 11);

    // Compiled code stays until the next compile: an edited text alone
    // changes nothing.
    std::snprintf(State(&host)->settings.formula[0], kFormulaBytes, "22");
    CallFilter(&host, kSelectorExecute);
    EXPECT_EQ(DestinationPixel(0, 0)[0], 11);

    // A failed formula 0 leaves no compiled code: every execute compiles.
    std::snprintf(State(&host)->settings.formula[0], kFormulaBytes, "22 +");
    // Setup compiles from the settings text and records a flag per formula in compileFailed.
    CallFilter(&host, kSelectorSetup);
    EXPECT_EQ(State(&host)->compileFailed[0], 1);
    CallFilter(&host, kSelectorExecute);
    // Formula 0 failed, so its channel is written as 0.
    EXPECT_EQ(DestinationPixel(0, 0)[0], 0);
    std::snprintf(State(&host)->settings.formula[0], kFormulaBytes, "33");
    // Execute compiled this text because code[0] was still empty after the failed compile.
    CallFilter(&host, kSelectorExecute);
    EXPECT_EQ(DestinationPixel(0, 0)[0], 33);

    // A failure in another formula does not make execute compile again.
    std::snprintf(State(&host)->settings.formula[1], kFormulaBytes, ")");
    // Setup compiles "33" into code[0] and fails only on formula 1, so the following execute does
    // not compile again: "44" is ignored and channel 1 comes out 0.
    CallFilter(&host, kSelectorSetup);
    std::snprintf(State(&host)->settings.formula[0], kFormulaBytes, "44");
    CallFilter(&host, kSelectorExecute);
    EXPECT_EQ(DestinationPixel(0, 0)[0], 33);
    EXPECT_EQ(DestinationPixel(0, 0)[1], 0);
}

TEST_F(RenderFrameTest, ExecuteNeverFetches) {
    Open(2, 2);
    for (int32_t time : {0, 7, 7, 3}) {
        Record(&host)->time = time;
        CallFilter(&host, kSelectorExecute);
    }
    EXPECT_EQ(host.fetchCount, 0);
    // Execute copies each record time into frameTime, the last one being 3, yet the fetch count
    // stays 0.
    EXPECT_EQ(State(&host)->frameTime, 3);
}

// What the preview does: the record's time moves, then the frame is
// prepared and rendered without execute's frameTime update.
TEST_F(RenderFrameTest, ANewTimeFetchesOnceBeforeTheRender) {
    Open(3, 2);
    SetFormulas("c", "c", "c", "t");
    CallFilter(&host, kSelectorExecute);   // compiles; frameTime 0
    HostFilterRecord* record = Record(&host);
    FilterState* state = State(&host);
    record->time = 5;
    // RenderFrame decides whether to fetch by comparing the record's time with frameTime, which is
    // still 0 here.
    PrepareFrame(record, state, &state->settings);
    EXPECT_EQ(RenderFrame(record, state, &state->settings), 1);
    EXPECT_EQ(host.fetchCount, 1);
    EXPECT_EQ(host.lastFetchTime, 5);
    EXPECT_EQ(host.destination.pixels, [&] {
        std::vector<uint8_t> expected = host.source.pixels;   // now the frame for time 5
        for (size_t i = 3; i < expected.size(); i += 4) expected[i] = 5;
        return expected;
    }());
    // The first render left frameTime at 5, so a second render at the same time does not fetch.
    EXPECT_EQ(RenderFrame(record, state, &state->settings), 1);
    EXPECT_EQ(host.fetchCount, 1) << "same time: no fetch";
}

// A global, because fetchFrame takes a plain function pointer.
int32_t gNarrowedFetches = 0;
int32_t NarrowingFetch(int32_t, QPixHandle, QPix* source, uintptr_t) {
    ++gNarrowedFetches;
    // Only the bounds shrink, to width 2; the pixel buffers keep their 4 columns.
    source->bounds[kRight] = 2;   // the fetched frame is narrower
    return 0;
}

TEST_F(RenderFrameTest, TheBoundsAreReadAfterTheFetch) {
    Open(4, 2);
    SetFormulas("xmax", "x", "0", "0");
    CallFilter(&host, kSelectorExecute);
    std::fill(host.destination.pixels.begin(), host.destination.pixels.end(), 0xEE);
    Record(&host)->fetchFrame = NarrowingFetch;
    // Time 1 differs from the frameTime 0 left by the execute above, so RenderFrame fetches first.
    Record(&host)->time = 1;
    FilterState* state = State(&host);
    RenderFrame(Record(&host), state, &state->settings);
    EXPECT_EQ(gNarrowedFetches, 1);
    // xmax is 2, the fetched width, not the 4 the frame had when it was opened.
    EXPECT_EQ(DestinationPixel(1, 0)[0], 2);
    EXPECT_EQ(DestinationPixel(2, 0)[0], 0xEE) << "columns beyond the fetched frame stay untouched";
}

TEST_F(RenderFrameTest, WaitingInputAbandonsTheFrameAfterARow) {
    Open(3, 3);
    SetFormulas("200", "200", "200", "200");
    CallFilter(&host, kSelectorExecute);   // compiles while no input waits
    std::fill(host.destination.pixels.begin(), host.destination.pixels.end(), 0);
    FilterState* state = State(&host);
    QueueKeyPress();
    // Returns 0 when input waits: the first row is finished before the poll stops the frame.
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 0);
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(DestinationPixel(0, y)[0], y == 0 ? 200 : 0) << "row " << y;
    EXPECT_EQ(state->row, 0) << "the row is not advanced";

    // Input left waiting is not consumed: the next render stops too.
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 0);
    ClearUserInput();
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
}

TEST_F(RenderFrameTest, InputWaitingAfterTheLastRowStillReturnsZero) {
    Open(3, 1);
    SetFormulas("9", "9", "9", "9");
    CallFilter(&host, kSelectorExecute);
    FilterState* state = State(&host);
    QueueKeyPress();
    // Even though the single row is complete, waiting input still makes the render return 0.
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 0);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(DestinationPixel(x, 0)[0], 9);
}

#if !defined(_WIN32)
TEST_F(RenderFrameTest, PollsOncePerRowEvenWithoutColumns) {
    Open(3, 4);
    FilterState* state = State(&host);
    RenderFrame(Record(&host), state, &state->settings);
    // 4 rows give 4 polls, whatever the row's contents.
    EXPECT_EQ(HostUserInputPolls(), 4);

    HostClearUserInput();
    host.source.map.bounds[kRight] = 0;   // no columns: nothing written, still polled
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
    EXPECT_EQ(HostUserInputPolls(), 4);

    HostClearUserInput();
    // With zero height the loop body never runs, so there is no poll at all.
    host.source.map.bounds[kBottom] = 0;   // no rows: nothing at all
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 1);
    EXPECT_EQ(HostUserInputPolls(), 0);

    HostClearUserInput();
    host.source.map.bounds[kRight] = 3;
    host.source.map.bounds[kBottom] = 4;
    HostQueueUserInput(2);   // arrives during the third row
    EXPECT_EQ(RenderFrame(Record(&host), state, &state->settings), 0);
    // The polls at rows 0 and 1 find nothing; the one after the third row finds the input and ends
    // the frame.
    EXPECT_EQ(HostUserInputPolls(), 3);
}
#endif

TEST_F(RenderFrameTest, BoundsAwayFromZero) {
    Open(3, 2);
    host.source.map.bounds[kLeft] = 10;
    host.source.map.bounds[kRight] = 13;
    host.source.map.bounds[kTop] = 20;
    host.source.map.bounds[kBottom] = 22;
    // The expected values show x carrying the left bound (10 + x) and y not carrying the top. xmin
    // + ymin is 10 + 20 = 30, and xmax + ymax is 13 + 22 = 35.
    SetFormulas("x", "y", "xmin + ymin", "xmax + ymax");
    CallFilter(&host, kSelectorExecute);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            const uint8_t* pixel = DestinationPixel(x, y);
            EXPECT_EQ(pixel[0], 10 + x);
            EXPECT_EQ(pixel[1], 1 - y) << "y counts up from the last row";
            EXPECT_EQ(pixel[2], 30);
            EXPECT_EQ(pixel[3], 35);
        }
}

TEST_F(RenderFrameTest, ASmallerDestinationGetsTheSharedAreaOnly) {
    Open(4, 3);
    // A 2 x 2 destination inside a larger block: what lies around it must
    // stay as it was.
    std::vector<uint8_t> block(6 * 4 * 4, 0xEE);
    host.destination.map.bounds[kRight] = 2;
    host.destination.map.bounds[kBottom] = 2;
    host.destination.map.rowBytes = 6 * 4;
    // rowBytes 24 is one block row of 6 pixels, so data at offset 24 + 4 is block pixel (1, 1);
    // writes past the 2 x 2 area would land on the 0xEE border.
    host.destination.map.data = block.data() + 6 * 4 + 4;   // at (1, 1) of the block
    SetFormulas("x", "xmax", "y", "7");
    CallFilter(&host, kSelectorExecute);
    for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 6; ++bx) {
            const uint8_t* pixel = &block[(by * 6 + bx) * 4];
            bool inside = bx >= 1 && bx < 3 && by >= 1 && by < 3;
            if (!inside) {
                for (int k = 0; k < 4; ++k) ASSERT_EQ(pixel[k], 0xEE) << bx << "," << by;
                continue;
            }
            EXPECT_EQ(pixel[0], bx - 1);
            EXPECT_EQ(pixel[1], 4) << "formulas see the source's bounds";
            // Only the shared 2 x 2 area is rendered: the top-left of the 4 x 3 source. y keeps
            // the source's bottom-up count, so block row 1 is source row 0 with y = 2.
            EXPECT_EQ(pixel[2], 2 - (by - 1));
            EXPECT_EQ(pixel[3], 7);
        }
}

}  // namespace
