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
#include "runtime/random.h"
#include "runtime/user_input.h"

namespace {

constexpr int32_t kRowsPerBand = 8;
// What the render loop and the formulas read and write of a state: the
// fields before the dialog's flags. A helper's copy needs no more.
constexpr size_t kRenderedFieldsBytes = offsetof(FilterState, recompileNeeded);

// The most draws a row's routine makes at once (4 bytes each, a row's worth
// a thread); a frame whose rows need more renders in order, drawing as it
// goes, rather than risk running out of memory on a render thread.
constexpr int64_t kMaxRowDraws = int64_t(1) << 22;

// Read as a frame starts; the crew's lock (below) keeps it and the crew
// in step.
std::atomic<int> gRenderThreads{1};

// Numbers every frame whose draws are readied, in any instance, so that a
// row's draws never run on from another frame's.
std::atomic<uint64_t> gFramesReadied{0};

// A frame's draws, for rows rendered in any order: the generator at the
// frame's start and the jumps to each band's first draw and past the last
// draw. The jumps depend only on the frame's shape and the set's draws per
// pixel, so they are kept from frame to frame of an instance.
struct FrameDraws {
    uint64_t frame;   // the frame's number
    DrawStart start;
    int64_t perRow;
    int32_t rows;
    std::vector<DrawJump> bandJumps;   // to band k's first draw
    DrawJump wholeJump;                // past the frame's last draw
};

// One thread's draws of the row it renders: the generator's 55 entries
// before the row's first draw, then the row's draws.
struct RowDraws {
    std::vector<int32_t> sequence;
    uint64_t frame = 0;   // the frame they belong to
    int64_t first = -1;   // the draw at sequence[55]; -1 before any row
};

}  // namespace

// What an instance keeps from frame to frame. Its frames render one at a
// time, on whichever thread calls.
struct RenderCache {
    FormulaCache formulas{};
    FrameDraws frameDraws{};
    RowDraws callerRowDraws;   // the calling thread's draws of its rows
};

namespace {

uint8_t Clamp(int32_t value) {
    if (value < 0) return 0;
    if (value > 255) return 255;
    return static_cast<uint8_t>(value);
}

int32_t Width(const QPix& map) { return map.bounds[kRight] - map.bounds[kLeft]; }
int32_t Height(const QPix& map) { return map.bounds[kBottom] - map.bounds[kTop]; }

// The bytes a map's first `rows` rows of `columns` pixels span, whichever
// way its rows run.
void MapSpan(const QPix& map, int32_t rows, int32_t columns, uintptr_t* first, uintptr_t* end) {
    intptr_t lastRow = static_cast<intptr_t>(rows > 0 ? rows - 1 : 0) * map.rowBytes;
    uintptr_t start = reinterpret_cast<uintptr_t>(map.data);
    *first = lastRow < 0 ? start + lastRow : start;
    *end = (lastRow < 0 ? start : start + lastRow) + 4 * static_cast<uintptr_t>(columns > 0 ? columns : 0);
}

bool MapsOverlap(const QPix& source, const QPix& destination, int32_t rows, int32_t columns) {
    uintptr_t sourceFirst, sourceEnd, destinationFirst, destinationEnd;
    MapSpan(source, rows, columns, &sourceFirst, &sourceEnd);
    MapSpan(destination, rows, columns, &destinationFirst, &destinationEnd);
    return sourceFirst < destinationEnd && destinationFirst < sourceEnd;
}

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
    RowDraws* callerRowDraws;       // the calling thread's draws
    bool singleFormula;
    bool routineReadsDraws;         // the row routine reads the row's draws, not the generator
    int32_t rowEnd;
    int32_t columnEnd;
    uint8_t* dstFirstRow;
    // The frame's draws, when rows may start anywhere in them; null when
    // the state's generator draws as the rows run in order.
    const FrameDraws* draws;
};

// How many draws the rows above `row` make.
int64_t DrawsBefore(const FrameJob& job, int32_t row, const FilterState& state) {
    return static_cast<int64_t>(row - state.yMin) * job.draws->perRow;
}

// The generator's entries after the frame's first n draws: a kept jump for
// the start of a band and the end of the frame, a new one elsewhere (a
// frame stopped by input).
void EntriesAtDraw(const FrameDraws& draws, int64_t n, int32_t entries[kDrawsAheadStart]) {
    int64_t bandDraws = kRowsPerBand * draws.perRow;
    if (n == draws.rows * draws.perRow)
        EntriesAfter(draws.start, draws.wholeJump, entries);
    else if (bandDraws > 0 && n % bandDraws == 0 && n / bandDraws < static_cast<int64_t>(draws.bandJumps.size()))
        EntriesAfter(draws.start, draws.bandJumps[static_cast<size_t>(n / bandDraws)], entries);
    else
        EntriesAfter(draws.start, JumpOver(n), entries);
}

// Sets the state's generator to where drawing in order leaves it after the
// rows above `row`.
void PlaceGeneratorAtRow(const FrameJob& job, int32_t row, FilterState* state) {
    int32_t entries[kDrawsAheadStart];
    int64_t n = DrawsBefore(job, row, *state);
    EntriesAtDraw(*job.draws, n, entries);
    PlaceGenerator(entries, n, state);
}

// Room for the draws of the state's row, after the generator's entries at
// the row's first draw: moved on from the row before when that was this
// thread's last of the same frame, else jumped to. The routine makes the
// draws.
int32_t* DrawsOfRow(const FrameJob& job, const FilterState& state, RowDraws* rowDraws) {
    int64_t perRow = job.draws->perRow;
    int64_t first = DrawsBefore(job, state.row, state);
    std::vector<int32_t>& sequence = rowDraws->sequence;
    size_t size = static_cast<size_t>(kDrawsAheadStart + perRow);
    bool follows = rowDraws->frame == job.draws->frame && rowDraws->first >= 0 && rowDraws->first + perRow == first;
    if (follows && sequence.size() == size) {
        std::memmove(sequence.data(), sequence.data() + perRow, kDrawsAheadStart * sizeof(int32_t));
    } else {
        sequence.resize(size);
        EntriesAtDraw(*job.draws, first, sequence.data());
    }
    rowDraws->frame = job.draws->frame;
    rowDraws->first = first;
    return sequence.data() + kDrawsAheadStart;
}

// Points the state at the start of row `first`: its row pointers and, when
// its generator draws and the rows may start anywhere, the generator at
// the row's first draw.
void MoveToRow(const FrameJob& job, int32_t first, FilterState* state) {
    intptr_t skipped = first - state->yMin;
    state->srcRow = state->srcBase + skipped * state->srcRowBytes;
    state->dstRow = job.dstFirstRow + skipped * state->dstRowBytes;
    if (job.draws && !job.routineReadsDraws) PlaceGeneratorAtRow(job, first, state);
}

// The state's row, from the first column.
void RenderRow(const FrameJob& job, FilterState* state, RowDraws* rowDraws) {
    state->srcPixel = state->srcRow;
    state->dstPixel = state->dstRow;
    state->x = state->xMin;
    if (job.rowRoutine) {
        int32_t* draws = job.routineReadsDraws ? DrawsOfRow(job, *state, rowDraws) : nullptr;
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
void RenderRows(const FrameJob& job, int32_t first, int32_t end, FilterState* state, RowDraws* rowDraws) {
    MoveToRow(job, first, state);
    for (state->row = first; state->row < end; ++state->row) {
        RenderRow(job, state, rowDraws);
        state->dstRow += state->dstRowBytes;
        state->srcRow += state->srcRowBytes;
    }
}

// After the rows above `end` of a frame whose rows could start anywhere in
// its draws, the generator stands where drawing in order would have left it.
void PlaceGeneratorAfterRows(const FrameJob& job, int32_t end, FilterState* state) {
    if (job.draws) PlaceGeneratorAtRow(job, end, state);
}

// Row by row on the calling thread, polling for input after each.
int32_t RenderInOrder(const FrameJob& job, FilterState* state) {
    for (int32_t row = state->yMin; row < job.rowEnd; ++row) {
        RenderRows(job, row, row + 1, state, job.callerRowDraws);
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

// How many templates with the body the formulas that run hold.
int32_t CountInSet(const PreparedFormula* formulas, bool singleFormula, TemplateBody body) {
    int32_t count = 0;
    for (int k = 0; k < kFormulaCount; ++k)
        if (FormulaRuns(k, singleFormula)) count += CountTemplates(formulas[k].program, body);
    return count;
}

// The cells carry values from pixel to pixel in the order the pixels run.
// The generator does too, but each pixel makes a known number of draws,
// so they can be made ahead and every band started at its own.
bool UsesCells(const PreparedFormula* formulas, bool singleFormula) {
    return CountInSet(formulas, singleFormula, TemplateBody::Put) > 0 ||
           CountInSet(formulas, singleFormula, TemplateBody::Get) > 0;
}

int32_t DrawsPerPixel(const PreparedFormula* formulas, bool singleFormula) {
    return CountInSet(formulas, singleFormula, TemplateBody::Random);
}

// Readies the frame's draws and points the job at them. False when the
// rows cannot start anywhere in them: the generator does not stand at the
// frame's start, or a row makes too many draws for the memory.
bool ReadyFrameDraws(const FilterState& state, int32_t drawsPerPixel, FrameDraws* frameDraws, FrameJob* job) {
    int32_t rows = job->rowEnd > state.yMin ? job->rowEnd - state.yMin : 0;
    int64_t columns = job->columnEnd > state.xMin ? job->columnEnd - state.xMin : 0;
    int64_t perRow = columns * drawsPerPixel;
    if (!GeneratorAtFrameStart(state) || perRow > kMaxRowDraws) return false;
    FrameDraws& draws = *frameDraws;
    draws.frame = ++gFramesReadied;
    StartDraws(state, &draws.start);
    if (draws.perRow != perRow || draws.rows != rows || draws.bandJumps.empty()) {
        // A band's first draw is the one before it and one band further.
        int32_t bands = (rows + kRowsPerBand - 1) / kRowsPerBand;
        DrawJump band = JumpOver(kRowsPerBand * perRow);
        draws.bandJumps.assign(1, JumpOver(0));
        for (int32_t k = 1; k < bands; ++k) draws.bandJumps.push_back(ChainJumps(draws.bandJumps.back(), band));
        draws.wholeJump = JumpOver(rows * perRow);
        draws.perRow = perRow;
        draws.rows = rows;
    }
    job->draws = &draws;
    return true;
}

// Threads that render bands of rows of a frame beside the calling thread.
// Each has a state of its own: a copy of the frame's state, made before it
// starts, in which it moves through its rows. They live until the thread
// count changes (see Crew), between frames.
class RenderCrew {
public:
    explicit RenderCrew(int helpers) {
        // Every helper's state first: a helper that has started reads its
        // own entry, which must not move as the lists grow.
        for (int i = 0; i < helpers; ++i) {
            states_.emplace_back(new FilterState);
            rowDraws_.emplace_back(new RowDraws);
        }
        for (int i = 0; i < helpers; ++i) threads_.emplace_back([this, i] { Serve(i); });
    }
    int Helpers() const { return static_cast<int>(threads_.size()); }

    // Ends the helpers, each after the frame it may be in, and waits for
    // them.
    ~RenderCrew() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ending_.store(true, std::memory_order_release);
            generation_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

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
            RenderRows(job, first, end, state, job.callerRowDraws);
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
        RowDraws* rowDraws = rowDraws_[static_cast<size_t>(index)].get();
        for (;;) {
            auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
            if (!SpinUntil(started)) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, started);
            }
            seen = generation_.load(std::memory_order_acquire);
            if (ending_.load(std::memory_order_acquire)) return;
            int32_t first, end;
            while (TakeBand(&first, &end)) RenderRows(job_, first, end, state, rowDraws);
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    static constexpr int kSpins = 2000;

    std::vector<std::unique_ptr<FilterState>> states_;
    std::vector<std::unique_ptr<RowDraws>> rowDraws_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<unsigned long> generation_{0};
    std::atomic<int> busy_{0};
    FrameJob job_{};
    int32_t firstRow_ = 0;
    std::atomic<int32_t> nextBand_{0};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> ending_{false};
};

// The crew for the current thread count, made when a frame first needs it
// and ended when the count changes, by EndRenderThreads, and when the
// program ends or the shared library that holds it is unloaded (the
// pointer's destructor). Only one crew lives at a time, and it renders one
// frame at a time: an instance whose frame starts while another's holds
// the crew renders on its own thread alone (gCrewMutex). The Windows module
// renders on the host's thread alone and never makes one, so its unloading
// never waits for threads under the loader's lock.
std::mutex gCrewMutex;
std::unique_ptr<RenderCrew> gCrew;

// With gCrewMutex held.
RenderCrew* Crew() {
    int helpers = gRenderThreads.load() - 1;
    if (!gCrew || gCrew->Helpers() != helpers) {
        gCrew.reset();
        gCrew.reset(new RenderCrew(helpers));
    }
    return gCrew.get();
}

// States whose frames render with a cache of their own; the others share
// the module's.
std::mutex gCachesMutex;
std::vector<std::pair<const FilterState*, RenderCache*>> gAttachedCaches;
RenderCache gModuleCache;

RenderCache* CacheOf(const FilterState* state) {
    std::lock_guard<std::mutex> lock(gCachesMutex);
    for (const auto& attached : gAttachedCaches)
        if (attached.first == state) return attached.second;
    return &gModuleCache;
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
    RenderCache* cache = CacheOf(state);
    job.formulas = PreparedFormulas(&cache->formulas, state);
    job.singleFormula = settings->singleFormula != 0;
    job.dstFirstRow = destination->data;
    job.callerRowDraws = &cache->callerRowDraws;
    job.rowRoutine = PreparedRowRoutine(&cache->formulas, job.singleFormula);
    job.routineReadsDraws = job.rowRoutine && RowRoutineReadsDraws(*job.rowRoutine);
    job.draws = nullptr;

    // Rendering into the source itself, each pixel reads what the pixels
    // before it wrote: only the pixel-by-pixel order gives those bytes, so
    // no threads and no vector blocks then.
    bool inPlace = MapsOverlap(*source, *destination, job.rowEnd - state->yMin, job.columnEnd - state->xMin);
    if (inPlace && job.rowRoutine && job.rowRoutine->backend == Backend::Vector) {
        job.rowRoutine = nullptr;
        job.routineReadsDraws = false;
    }

    // A set that uses the cells renders in order. One that draws goes on
    // threads with each band's generator placed at the band's first draw;
    // a row routine that reads draws gets each row's made ahead, on one
    // thread too. When rows cannot start anywhere in the draws, the frame
    // renders in order from the state's generator, formula by formula
    // instead of through a routine that reads draws.
    std::unique_lock<std::mutex> crewLock(gCrewMutex, std::defer_lock);
    bool threaded = gRenderThreads.load() > 1 && job.rowEnd - state->yMin > kRowsPerBand && !inPlace &&
                    !UsesCells(job.formulas, job.singleFormula) && crewLock.try_lock();
    int32_t drawsPerPixel = DrawsPerPixel(job.formulas, job.singleFormula);
    if ((threaded && drawsPerPixel > 0) || job.routineReadsDraws) {
        if (!ReadyFrameDraws(*state, drawsPerPixel, &cache->frameDraws, &job)) {
            threaded = false;
            if (job.routineReadsDraws) job.rowRoutine = nullptr;
            job.routineReadsDraws = false;
        }
    }
    if (threaded) return Crew()->Render(job, state);
    return RenderInOrder(job, state);
}

void SetRenderThreads(int count) {
    int threads = count < 1 ? 1 : count;
    std::lock_guard<std::mutex> lock(gCrewMutex);
    if (threads != gRenderThreads.load()) gCrew.reset();
    gRenderThreads.store(threads);
}

void EndRenderThreads() {
    std::lock_guard<std::mutex> lock(gCrewMutex);
    gCrew.reset();
}

int RenderThreads() { return gRenderThreads.load(); }

RenderCache* NewRenderCache() { return new RenderCache; }

void FreeRenderCache(RenderCache* cache) {
    if (!cache) return;
    ReleaseFormulaCache(&cache->formulas);
    delete cache;
}

void AttachRenderCache(const FilterState* state, RenderCache* cache) {
    std::lock_guard<std::mutex> lock(gCachesMutex);
    for (auto& attached : gAttachedCaches)
        if (attached.first == state) {
            attached.second = cache;
            return;
        }
    gAttachedCaches.emplace_back(state, cache);
}

void DetachRenderCache(const FilterState* state) {
    std::lock_guard<std::mutex> lock(gCachesMutex);
    for (size_t i = 0; i < gAttachedCaches.size(); ++i)
        if (gAttachedCaches[i].first == state) {
            gAttachedCaches.erase(gAttachedCaches.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

const PreparedFormula* LastPreparedFormulas(const FilterState* state) { return CacheOf(state)->formulas.formulas; }

const RowRoutine* LastRowRoutine(const FilterState* state) { return CurrentRowRoutine(CacheOf(state)->formulas); }
