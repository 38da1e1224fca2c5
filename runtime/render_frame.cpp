#include "runtime/render_frame.h"

#include <atomic>
#include <cstddef>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "runtime/formula_runner.h"
#include "runtime/user_input.h"

namespace {

constexpr int32_t kRowsPerBand = 8;
// What the render loop and the formulas read and write of a state: the
// fields before the dialog's flags. A helper's copy needs no more.
constexpr size_t kRenderedFieldsBytes = offsetof(FilterState, recompileNeeded);

int gRenderThreads = 1;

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
    int32_t rowEnd;
    int32_t columnEnd;
    uint8_t* dstFirstRow;
};

// Rows [first, end) of the frame, the state's row pointers set to the
// first. Leaves the row fields as the row loop does after the last.
void RenderRows(const FrameJob& job, int32_t first, int32_t end, FilterState* state) {
    intptr_t skipped = first - state->yMin;
    state->srcRow = state->srcBase + skipped * state->srcRowBytes;
    state->dstRow = job.dstFirstRow + skipped * state->dstRowBytes;
    for (state->row = first; state->row < end; ++state->row) {
        state->srcPixel = state->srcRow;
        state->dstPixel = state->dstRow;
        state->x = state->xMin;
        if (job.rowRoutine) {
            RunRowRoutine(*job.rowRoutine, state, job.columnEnd, nullptr);
        } else {
            for (; state->x < job.columnEnd; ++state->x) {
                RenderPixel(job.formulas, job.singleFormula, state);
                state->srcPixel += 4;
                state->dstPixel += 4;
            }
        }
        state->dstRow += state->dstRowBytes;
        state->srcRow += state->srcRowBytes;
    }
}

// Row by row on the calling thread, polling for input after each.
int32_t RenderInOrder(const FrameJob& job, FilterState* state) {
    for (int32_t row = state->yMin; row < job.rowEnd; ++row) {
        RenderRows(job, row, row + 1, state);
        if (UserInputWaiting()) {
            state->row = row;   // the row just done, as the poll sees it
            return 0;
        }
    }
    return 1;
}

// Whether the result can depend on the order pixels are computed in: the
// random generator and the cells carry values from pixel to pixel.
bool OrderDependent(const PreparedFormula& formula) {
    const DecodedProgram& program = formula.program;
    if (program.errorStub) return false;
    for (int32_t i = 0; i < program.count; ++i) {
        TemplateBody body = program.templates[i].body;
        if (body == TemplateBody::Random || body == TemplateBody::Put || body == TemplateBody::Get) return true;
    }
    return false;
}

bool FormulasRunInAnyOrder(const PreparedFormula* formulas, bool singleFormula) {
    if (singleFormula) return !OrderDependent(formulas[3]);
    for (int k = 0; k < kFormulaCount; ++k)
        if (OrderDependent(formulas[k])) return false;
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
        while (complete && TakeBand(&first, &end)) {
            RenderRows(job, first, end, state);
            polled = true;
            if (UserInputWaiting()) {
                stopped_.store(true);
                complete = 0;
            }
        }
        // The helpers may have taken every band: input is still looked for
        // once, as after the last row of a frame rendered in order.
        if (!polled && UserInputWaiting()) complete = 0;
        if (!SpinUntil([this] { return busy_.load(std::memory_order_acquire) == 0; })) {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return busy_.load() == 0; });
        }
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
// Never destroyed: its threads wait for work until the process ends.
RenderCrew* Crew() {
    static RenderCrew* crew = nullptr;
    int helpers = gRenderThreads - 1;
    if (!crew || crew->Helpers() != helpers) crew = new RenderCrew(helpers);
    return crew;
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

    if (gRenderThreads > 1 && job.rowEnd - state->yMin > kRowsPerBand &&
        FormulasRunInAnyOrder(job.formulas, job.singleFormula))
        return Crew()->Render(job, state);
    return RenderInOrder(job, state);
}

void SetRenderThreads(int count) { gRenderThreads = count < 1 ? 1 : count; }

int RenderThreads() { return gRenderThreads; }
