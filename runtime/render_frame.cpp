#include "runtime/render_frame.h"

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "runtime/formula_runner.h"
#include "runtime/random.h"
#include "runtime/user_input.h"

namespace {

constexpr int32_t kRowsPerBand = 8;
// What the render loop and the formulas read and write of a state: the
// fields before the dialog's flags. A helper's copy needs no more.
constexpr size_t kRenderedFieldsBytes = offsetof(FilterState, recompileNeeded);

// The most draws a frame makes ahead (4 bytes each); a frame that needs
// more renders in order, drawing as it goes.
constexpr int64_t kMaxDrawsAhead = sizeof(void*) >= 8 ? int64_t(1) << 27 : int64_t(1) << 25;

int gRenderThreads = 1;

// The frame's draws when they are made ahead, kept from frame to frame so
// that frames of one size reuse the memory. Frames render one at a time,
// on the host's thread.
std::vector<int32_t> gDrawsAhead;

uint8_t Clamp(int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

int32_t Width(const QPix& map) { return map.bounds[kRight] - map.bounds[kLeft]; }
int32_t Height(const QPix& map) { return map.bounds[kBottom] - map.bounds[kTop]; }

// The frame fields the formulas read, from the source map and the record.
void SetFrameFields(const HostFilterRecord* record, const QPix& source, const QPix& destination,
                    FilterState* state) {
    state->xMin = source.bounds[kLeft];
    state->yMin = source.bounds[kTop];
    state->xMax = source.bounds[kRight];
    state->yMax = source.bounds[kBottom];
    state->channelFirst = 0;
    state->channelEnd = 4;
    state->timeMin = 0;
    state->frameTime = record->time;
    state->timeMax = record->total;
    state->srcRowBytes = source.rowBytes;
    state->srcBase = source.data;
    state->srcRow = source.data;
    state->dstRowBytes = destination.rowBytes;
    state->dstRow = destination.data;
}

// One pixel: each channel's formula in turn, each result stored before the
// next formula runs, since formulas may read what earlier ones left (cells,
// the random generator). In single-formula mode formula 3 runs once, as
// the blue channel, and its value goes to all four bytes.
void RenderPixel(const PreparedFormula* formulas, bool singleFormula, FilterState* state) {
    if (singleFormula) {
        state->channel = state->channelFirst;
        uint8_t value = Clamp(RunFormula(formulas[3], state));
        for (state->channel = state->channelFirst; state->channel < state->channelEnd; ++state->channel)
            state->dstPixel[state->channel] = value;
        return;
    }
    for (state->channel = state->channelFirst; state->channel < state->channelEnd; ++state->channel)
        state->dstPixel[state->channel] = Clamp(RunFormula(formulas[state->channel], state));
}

// What one frame's rows need, shared by every thread that renders them.
struct FrameJob {
    const PreparedFormula* formulas;
    const RowRoutine* rowRoutine;   // the whole row at once, when there is one
    bool singleFormula;
    bool routineReadsDraws;         // the row routine reads `draws`, not the generator
    int32_t rowEnd;
    int32_t columnEnd;
    uint8_t* dstFirstRow;
    // The frame's draws made ahead (see DrawAhead), or null when the
    // state's generator draws as the rows run in order.
    const std::vector<int32_t>* draws;
    int64_t drawsPerRow;
};

// How many draws the rows above `row` make.
int64_t DrawsBefore(const FrameJob& job, int32_t row, const FilterState& state) {
    return static_cast<int64_t>(row - state.yMin) * job.drawsPerRow;
}

// Points the state at the start of row `first`: its row pointers and, when
// the draws were made ahead, its generator at the row's first draw.
void MoveToRow(const FrameJob& job, int32_t first, FilterState* state) {
    intptr_t skipped = first - state->yMin;
    state->srcRow = state->srcBase + skipped * state->srcRowBytes;
    state->dstRow = job.dstFirstRow + skipped * state->dstRowBytes;
    if (job.draws) PlaceGenerator(*job.draws, DrawsBefore(job, first, *state), state);
}

// The state's row, from the first column.
void RenderRow(const FrameJob& job, FilterState* state) {
    state->srcPixel = state->srcRow;
    state->dstPixel = state->dstRow;
    state->x = state->xMin;
    if (job.rowRoutine) {
        const int32_t* draws = nullptr;
        if (job.routineReadsDraws) draws = job.draws->data() + kDrawsAheadStart + DrawsBefore(job, state->row, *state);
        RunRowRoutine(*job.rowRoutine, state, job.columnEnd, draws);
        return;
    }
    for (; state->x < job.columnEnd; ++state->x) {
        RenderPixel(job.formulas, job.singleFormula, state);
        state->srcPixel += 4;
        state->dstPixel += 4;
    }
}

// Rows [first, end) of the frame. Leaves the row fields as the row loop
// does after the last.
void RenderRows(const FrameJob& job, int32_t first, int32_t end, FilterState* state) {
    MoveToRow(job, first, state);
    for (state->row = first; state->row < end; ++state->row) {
        RenderRow(job, state);
        state->dstRow += state->dstRowBytes;
        state->srcRow += state->srcRowBytes;
    }
}

// After the rows above `end` of a frame whose draws were made ahead, the
// generator stands where drawing in order would have left it.
void PlaceGeneratorAfterRows(const FrameJob& job, int32_t end, FilterState* state) {
    if (job.draws) PlaceGenerator(*job.draws, DrawsBefore(job, end, *state), state);
}

// Row by row on the calling thread, polling for input after each.
int32_t RenderInOrder(const FrameJob& job, FilterState* state) {
    for (int32_t row = state->yMin; row < job.rowEnd; ++row) {
        RenderRows(job, row, row + 1, state);
        if (UserInputWaiting()) {
            PlaceGeneratorAfterRows(job, row + 1, state);
            state->row = row;   // the row just done, as the poll sees it
            return 0;
        }
    }
    PlaceGeneratorAfterRows(job, job.rowEnd, state);
    return 1;
}

bool FormulaRuns(int k, bool singleFormula) { return !singleFormula || k == 3; }

// How many templates of the formulas that run are of one of the bodies:
// every template runs once per pixel. The error stub runs none.
int32_t CountTemplates(const PreparedFormula* formulas, bool singleFormula, TemplateBody first,
                       TemplateBody second) {
    int32_t count = 0;
    for (int k = 0; k < kFormulaCount; ++k) {
        const DecodedProgram& program = formulas[k].program;
        if (!FormulaRuns(k, singleFormula) || program.errorStub) continue;
        for (int32_t i = 0; i < program.count; ++i) {
            TemplateBody body = program.templates[i].body;
            if (body == first || body == second) ++count;
        }
    }
    return count;
}

// The cells carry values from pixel to pixel in the order the pixels run.
// The generator does too, but each pixel makes a known number of draws,
// so they can be made ahead and every band started at its own.
bool UsesCells(const PreparedFormula* formulas, bool singleFormula) {
    return CountTemplates(formulas, singleFormula, TemplateBody::Put, TemplateBody::Get) > 0;
}

int32_t DrawsPerPixel(const PreparedFormula* formulas, bool singleFormula) {
    return CountTemplates(formulas, singleFormula, TemplateBody::Random, TemplateBody::Random);
}

// Makes the frame's draws ahead into gDrawsAhead and points the job at
// them. False when they cannot be: the generator does not stand at the
// frame's start, or there are too many draws for the memory.
bool MakeDrawsAhead(const FilterState& state, int32_t drawsPerPixel, FrameJob* job) {
    int64_t rows = job->rowEnd > state.yMin ? job->rowEnd - state.yMin : 0;
    int64_t columns = job->columnEnd > state.xMin ? job->columnEnd - state.xMin : 0;
    int64_t count = rows * columns * drawsPerPixel;
    if (!GeneratorAtFrameStart(state) || count > kMaxDrawsAhead) return false;
    // A buffer left far larger by an earlier frame goes back to the system.
    if (gDrawsAhead.capacity() / 4 > static_cast<size_t>(kDrawsAheadStart + count))
        std::vector<int32_t>().swap(gDrawsAhead);
    try {
        DrawAhead(state, count, &gDrawsAhead);
    } catch (const std::bad_alloc&) {
        std::vector<int32_t>().swap(gDrawsAhead);
        return false;
    }
    job->draws = &gDrawsAhead;
    job->drawsPerRow = columns * drawsPerPixel;
    return true;
}

// Threads that render bands of rows of a frame beside the calling thread.
// Each has a state of its own: a copy of the frame's state, made before it
// starts, in which it moves through its rows. They live as long as the
// process; the thread count changes them only between frames.
class RenderCrew {
public:
    explicit RenderCrew(int helpers) {
        for (int i = 0; i < helpers; ++i) {
            states_.emplace_back(new FilterState);
            threads_.emplace_back([this, i] { Serve(i); });
        }
    }
    int Helpers() const { return static_cast<int>(threads_.size()); }

    // Renders the frame's rows in bands, the calling thread taking bands
    // too and polling for input after each of its own. 0 when input
    // stopped the frame; bands already begun are finished.
    int32_t Render(const FrameJob& job, FilterState* state) {
        for (auto& copy : states_) std::memcpy(copy.get(), state, kRenderedFieldsBytes);
        job_ = job;
        firstRow_ = state->yMin;
        nextBand_.store(0);
        stopped_.store(false);
        busy_.store(Helpers());
        {
            std::lock_guard<std::mutex> lock(mutex_);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        int32_t complete = 1;
        bool polled = false;
        int32_t first, end;
        int32_t doneEnd = job.rowEnd;   // where the generator is left, see below
        while (complete && TakeBand(&first, &end)) {
            RenderRows(job, first, end, state);
            polled = true;
            if (UserInputWaiting()) {
                stopped_.store(true);
                complete = 0;
                doneEnd = end;
            }
        }
        // The helpers may have taken every band: input is still looked for
        // once, as after the last row of a frame rendered in order.
        if (!polled && UserInputWaiting()) complete = 0;
        if (!SpinUntil([this] { return busy_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return busy_.load() == 0; });
        }
        // The generator as after the frame in order, or, when input stopped
        // it after a band of the calling thread's, as after the rows in
        // order up to the end of that band (the ones after it done by
        // helpers or not, those before it done or not).
        PlaceGeneratorAfterRows(job, doneEnd, state);
        return complete;
    }

private:
    bool TakeBand(int32_t* first, int32_t* end) {
        if (stopped_.load()) return false;
        int32_t band = nextBand_.fetch_add(1);
        int64_t start = firstRow_ + static_cast<int64_t>(band) * kRowsPerBand;
        if (start >= job_.rowEnd) return false;
        *first = static_cast<int32_t>(start);
        *end = start + kRowsPerBand < job_.rowEnd ? static_cast<int32_t>(start + kRowsPerBand) : job_.rowEnd;
        return true;
    }

    // Waits a little without sleeping: frames often follow each other
    // closely, and waking a sleeping thread costs more than a band.
    template <typename Ready>
    static bool SpinUntil(Ready ready) {
        for (int i = 0; i < kSpins; ++i) {
            if (ready()) return true;
            std::this_thread::yield();
        }
        return ready();
    }

    void Serve(int index) {
        unsigned long seen = 0;
        FilterState* state = states_[static_cast<size_t>(index)].get();
        for (;;) {
            auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
            if (!SpinUntil(started)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, started);
            }
            seen = generation_.load(std::memory_order_acquire);
            int32_t first, end;
            while (TakeBand(&first, &end)) RenderRows(job_, first, end, state);
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    static constexpr int kSpins = 2000;

    std::vector<std::unique_ptr<FilterState>> states_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<unsigned long> generation_{0};
    std::atomic<int> busy_{0};
    FrameJob job_{};
    int32_t firstRow_ = 0;
    std::atomic<int32_t> nextBand_{0};
    std::atomic<bool> stopped_{false};
};

// The crew for the current thread count, made when a frame first needs it.
// Never destroyed: its threads wait for work until the process ends. One
// crew per thread count, kept when the count changes and taken again when
// it comes back, so that switching counts does not add threads each time
// (tests switch often; a 32-bit process runs out of room for their stacks).
RenderCrew* Crew() {
    static std::vector<RenderCrew*> crews;   // by the number of helpers
    size_t helpers = static_cast<size_t>(gRenderThreads - 1);
    if (crews.size() <= helpers) crews.resize(helpers + 1, nullptr);
    if (!crews[helpers]) crews[helpers] = new RenderCrew(static_cast<int>(helpers));
    return crews[helpers];
}

}  // namespace

int32_t RenderFrame(HostFilterRecord* record, FilterState* state, const FilterSettings* settings) {
    QPix* destination = *record->destMap;
    QPix* source = *record->sourceMap;
    if (state->frameTime != record->time && record->fetchFrame)
        record->fetchFrame(record->time, record->sourceMap, source, record->fetchFrameData);
    SetFrameFields(record, *source, *destination, state);

    // A smaller destination is written over the area both maps share.
    FrameJob job;
    job.rowEnd = state->yMin + (Height(*destination) < Height(*source) ? Height(*destination) : Height(*source));
    job.columnEnd = state->xMin + (Width(*destination) < Width(*source) ? Width(*destination) : Width(*source));
    job.formulas = PreparedFormulas(state);
    job.singleFormula = settings->singleFormula != 0;
    job.dstFirstRow = destination->data;
    job.rowRoutine = PreparedRowRoutine(job.formulas, job.singleFormula);
    job.routineReadsDraws = job.rowRoutine && RowRoutineReadsDraws(*job.rowRoutine);
    job.draws = nullptr;
    job.drawsPerRow = 0;

    // A set that uses the cells renders in order. One that draws goes on
    // threads with the frame's draws made ahead, each band's generator
    // placed at the band's first draw; a row routine that reads draws needs
    // them made ahead on one thread too. When they cannot be made ahead,
    // the frame renders in order from the state's generator, formula by
    // formula instead of through a routine that reads draws.
    bool threaded = gRenderThreads > 1 && job.rowEnd - state->yMin > kRowsPerBand &&
                    !UsesCells(job.formulas, job.singleFormula);
    int32_t drawsPerPixel = DrawsPerPixel(job.formulas, job.singleFormula);
    if ((threaded && drawsPerPixel > 0) || job.routineReadsDraws) {
        if (!MakeDrawsAhead(*state, drawsPerPixel, &job)) {
            threaded = false;
            if (job.routineReadsDraws) job.rowRoutine = nullptr;
            job.routineReadsDraws = false;
        }
    }
    if (threaded) return Crew()->Render(job, state);
    return RenderInOrder(job, state);
}

void SetRenderThreads(int count) { gRenderThreads = count < 1 ? 1 : count; }

int RenderThreads() { return gRenderThreads; }
