/*
 * Carries out formix render: from an input image, numbered sequence, raw stream or video, through
 * the formula filter, to an output of any of those kinds. RunRenderCommand parses the arguments
 * into RenderOptions, builds the filter settings and checks that the formulas compile before any
 * input is opened. It then opens a FrameSource for the input kind. RenderSource opens the matching
 * FrameSink and runs RenderFrames, which reads, times, filters and writes one frame at a time. The
 * sink is then finished when every frame went through, and abandoned otherwise. Interrupt handlers
 * stay installed from before the sink is opened until it is finished or abandoned.
 */
#include "cli/render_command.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "cli/check_command.h"
#include "cli/formula_options.h"
#include "cli/help_texts.h"
#include "cli/render_interrupts.h"
#include "media/frame.h"
#include "engine/frame_filter.h"
#include "media/image_file.h"
#include "media/image_sequence.h"
#include "media/media_path.h"
#include "media/output_file.h"
#include "cli/progress.h"
#include "media/raw_frames.h"

// Video goes through media/video_io when the build has FFmpeg's libraries,
// which FORMIX_HAVE_VIDEO says (1 or 0); without them video paths get a
// message that names the path and what to use instead.
#if __has_include("media/video_io.h") && defined(FORMIX_HAVE_VIDEO) && FORMIX_HAVE_VIDEO
#include "media/video_io.h"
// This flag chooses between the two sets of video wrappers further down, so the rest of the file
// calls the same functions either way.
#define FORMIX_RENDER_HAS_VIDEO_IO 1
#else
#define FORMIX_RENDER_HAS_VIDEO_IO 0
// Declared only, so that FrameSource and FrameSink can hold their video pointers without the video
// header.
struct VideoReader;
struct VideoWriter;
#endif

namespace {

// The output rate used when neither --fps nor the input gives one.
constexpr double kDefaultFramesPerSecond = 25;
constexpr int32_t kMostFrames = 1000000;
// Returned, and passed to CatchInterrupts, when a signal ends the render.
constexpr int kExitInterrupted = 130;

struct RenderOptions {
    FormulaOptions formulas;
    std::string input;
    std::string output;
    MediaPath inputMedia;
    MediaPath outputMedia;
    // Counts the paths taken so far, from 0 to 2: the first path is the input and the second is
    // the output.
    int pathCount;
    bool sizeGiven;
    int32_t width;
    int32_t height;
    bool framesGiven;
    int32_t frames;
    bool frameGiven;          // --frame: only that frame of the input is rendered
    int32_t frame;
    // Set by --time: the time of the first frame read. Each later frame adds one.
    int32_t startTime;
    bool totalGiven;
    int32_t total;
    bool fpsGiven;
    double framesPerSecond;
    bool quiet;
};

enum class ParseResult { Ok, Help, Bad };

// The input, whatever its kind, as a sequence of frames of one size.
struct FrameSource {
    // For a still image, frameCount is --frames (1 by default). For a sequence, it is the number
    // of files found.
    MediaPath media;
    Frame image;              // a still image, read whole when opened
    int64_t imagesGiven;      // how many times the still image was handed out
    SequenceReader sequence;
    RawReader raw;
    VideoReader* video;
    int32_t width;
    int32_t height;
    int64_t frameCount;       // -1 when not known before the end
    double framesPerSecond;   // 0 when the input does not say
};

// The output, whatever its kind. Nothing appears at the path until
// FinishFrameSink succeeds.
struct FrameSink {
    MediaPath media;
    std::string path;
    OutputFile file;          // raw
    Frame image;              // a single image, written when finished
    SequenceWriter sequence;
    VideoWriter* video;
    // Counts only frames that were written successfully. A still image output refuses any frame
    // once this is above 0.
    int64_t framesWritten;
};

enum class RenderEnd { Done, Failed, Interrupted };

// --- arguments -----------------------------------------------------------

// Digits only, within [0, high].
bool ParseWhole(const char* text, int64_t high, int32_t* value) {
    // Signs, spaces and an empty text are refused. Ten digits at most keep strtoll far from
    // overflow, and the bound is checked before the narrowing cast. With high set to INT32_MAX,
    // "2147483648" is refused and "007" gives 7.
    if (!*text || std::strlen(text) > 10) return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    long long parsed = std::strtoll(text, nullptr, 10);
    if (parsed > high) return false;
    *value = static_cast<int32_t>(parsed);
    return true;
}

bool ParseFramesPerSecond(const char* text, double* value) {
    char* end = nullptr;
    double parsed = std::strtod(text, &end);
    // The whole text must be a number. !(parsed > 0) also refuses NaN along with zero and negative
    // rates. "29.97" is taken; "30fps" and "0" are refused.
    if (end == text || *end || !(parsed > 0) || parsed > 1000) return false;
    *value = parsed;
    return true;
}

// These options take the next argument as their value, and the parser checks that one follows.
bool IsRenderValueOption(const std::string& option) {
    return option == "--size" || option == "--time" || option == "--total" || option == "--fps" ||
           option == "--frames" || option == "--frame";
}

bool TakeRenderValue(const std::string& option, const char* value, RenderOptions* options, std::string* error) {
    if (option == "--size") {
        options->sizeGiven = true;
        return ParseFrameSize(value, &options->width, &options->height, error);
    }
    if (option == "--fps") {
        options->fpsGiven = true;
        if (ParseFramesPerSecond(value, &options->framesPerSecond)) return true;
        *error = "--fps takes a rate above 0 and at most 1000: '" + std::string(value) + "'";
        return false;
    }
    if (option == "--frames") {
        options->framesGiven = true;
        // The value must be at least 1: a still image handed out zero times would render nothing.
        if (ParseWhole(value, kMostFrames, &options->frames) && options->frames >= 1) return true;
        *error = "--frames takes a whole number from 1 to " + std::to_string(kMostFrames) + ": '" +
                 std::string(value) + "'";
        return false;
    }
    // --time, --frame and --total: whole numbers of the int32 time.
    int32_t* whole = &options->startTime;
    if (option == "--frame") {
        options->frameGiven = true;
        whole = &options->frame;
    } else if (option == "--total") {
        options->totalGiven = true;
        whole = &options->total;
    }
    if (ParseWhole(value, INT32_MAX, whole)) return true;
    *error = option + " takes a whole number from 0 to 2147483647: '" + std::string(value) + "'";
    return false;
}

void ClearRenderOptions(RenderOptions* options) {
    ClearFormulaOptions(&options->formulas);
    options->pathCount = 0;
    options->sizeGiven = false;
    options->width = options->height = 0;
    options->framesGiven = false;
    // Frames starts at 1, so a still image without --frames is rendered once.
    options->frames = 1;
    options->frameGiven = false;
    options->frame = 0;
    options->startTime = 0;
    options->totalGiven = false;
    options->total = 0;
    options->fpsGiven = false;
    options->framesPerSecond = kDefaultFramesPerSecond;
    options->quiet = false;
}

// An empty argument reaches this function, because its first character is not '-', and is refused
// here.
bool TakePath(const std::string& path, RenderOptions* options, std::string* error) {
    if (path.empty()) {
        *error = "render: an empty path; INPUT and OUTPUT are file names, or - for standard input or output";
        return false;
    }
    if (options->pathCount == 2) {
        *error = "render takes one INPUT and one OUTPUT; '" + path + "' is one too many";
        return false;
    }
    (options->pathCount++ == 0 ? options->input : options->output) = path;
    return true;
}

bool IsStillImage(const MediaPath& media) { return media.kind == MediaKind::Image && !media.sequence; }

// "a video", for messages about what a path is.
const char* KindText(const MediaPath& media) {
    if (media.kind == MediaKind::Raw) return "raw frames";
    if (media.kind == MediaKind::Video) return "a video";
    return media.sequence ? "a numbered image sequence" : "a still image";
}

// Combinations that cannot work, found before anything is read.
bool CheckPaths(RenderOptions* options, std::string* error) {
    // *error is expected to be empty on entry, and the result is whether it still is. Each later
    // check overwrites the message, so when several apply, the last one is the message reported.
    if (options->pathCount < 2) {
        *error = options->pathCount == 0 ? "render needs an INPUT and an OUTPUT" : "render needs an OUTPUT";
        return false;
    }
    // A path whose kind cannot be told fails here, with "render: " put before the classifier's
    // message.
    if (!ClassifyMediaPath(options->input, &options->inputMedia, error) ||
        !ClassifyMediaPath(options->output, &options->outputMedia, error)) {
        *error = "render: " + *error;
        return false;
    }
    bool rawInput = options->inputMedia.kind == MediaKind::Raw;
    if (rawInput && !options->sizeGiven) *error = "raw input needs its frame size: --size WxH";
    if (!rawInput && options->sizeGiven) *error = "--size is for raw input only; " + options->input + " has its own size";
    if (options->framesGiven && !IsStillImage(options->inputMedia))
        *error = "--frames is for a still image input; " + options->input + " is " + KindText(options->inputMedia);
    return error->empty();
}

// "--" ends the options, so a file named like an option can be given; a
// lone "-" is a path (standard input or output).
ParseResult ParseRenderArguments(int argc, char** argv, RenderOptions* options, std::string* error) {
    ClearRenderOptions(options);
    bool optionsEnded = false;
    // The index is advanced in each branch. TakeFormulaOption advances it itself, since a formula
    // option may take several arguments.
    for (int i = 0; i < argc;) {
        std::string argument = argv[i];
        if (optionsEnded || argument == "-" || argument[0] != '-') {
            if (!TakePath(argument, options, error)) return ParseResult::Bad;
            ++i;
        } else if (argument == "--") {
            optionsEnded = true;
            ++i;
        } else if (argument == "--help" || argument == "-h") {
            return ParseResult::Help;
        } else if (argument == "--quiet" || argument == "-q") {
            options->quiet = true;
            ++i;
        } else if (IsRenderValueOption(argument)) {
            if (i + 1 >= argc) {
                *error = argument + " needs a value";
                return ParseResult::Bad;
            }
            if (!TakeRenderValue(argument, argv[i + 1], options, error)) return ParseResult::Bad;
            i += 2;
        } else {
            OptionResult result = TakeFormulaOption(argc, argv, &i, &options->formulas, error);
            if (result == OptionResult::Bad) return ParseResult::Bad;
            // NotMine means no formula option matched either, so the argument is unknown.
            if (result == OptionResult::NotMine) {
                *error = "render: unknown option '" + argument + "'";
                return ParseResult::Bad;
            }
        }
    }
    // The paths are checked only after every argument is read, so options may come before or after
    // INPUT and OUTPUT.
    return CheckPaths(options, error) ? ParseResult::Ok : ParseResult::Bad;
}

// --- video, when this build has it ----------------------------------------

#if FORMIX_RENDER_HAS_VIDEO_IO
bool OpenVideoSource(const std::string& path, FrameSource* source, std::string* error) {
    VideoInfo info;
    if (!OpenVideoReader(path.c_str(), &source->video, &info, error)) return false;
    source->width = info.width;
    source->height = info.height;
    // A count of 0 or less from the video is taken as unknown, and stored as -1.
    source->frameCount = info.frameCount > 0 ? info.frameCount : -1;
    source->framesPerSecond = info.framesPerSecond;
    return true;
}

int ReadVideoSourceFrame(FrameSource* source, uint8_t* bgra, std::string* error) {
    // The reader's result is passed straight on as ReadSourceFrame's: 1, 0 or -1.
    return ReadVideoFrame(source->video, bgra, error);
}

void CloseVideoSource(FrameSource* source) {
    CloseVideoReader(source->video);
    source->video = nullptr;
}

bool OpenVideoSink(FrameSink* sink, int32_t width, int32_t height, double framesPerSecond, std::string* error) {
    return OpenVideoWriter(sink->path.c_str(), width, height, framesPerSecond, &sink->video, error);
}

bool WriteVideoSinkFrame(FrameSink* sink, const Frame& frame, std::string* error) {
    return WriteVideoFrame(sink->video, frame.bgra.data(), error);
}

bool FinishVideoSink(FrameSink* sink, std::string* error) {
    // The pointer is cleared before the writer goes to FinishVideoWriter, so the sink no longer
    // holds it, whatever that call returns.
    VideoWriter* writer = sink->video;
    sink->video = nullptr;
    return FinishVideoWriter(writer, error);
}

void AbortVideoSink(FrameSink* sink) {
    AbortVideoWriter(sink->video);
    sink->video = nullptr;
}
#else
// Without video support, opening, writing or finishing video fails with a message naming the path.
// Because opening fails first, the read, close and abort versions here are never reached with a
// video.
bool NoVideo(const std::string& path, std::string* error) {
    *error = path + ": this build of formix has no video support (use PNG images or raw frames)";
    return false;
}
bool OpenVideoSource(const std::string& path, FrameSource*, std::string* error) { return NoVideo(path, error); }
int ReadVideoSourceFrame(FrameSource*, uint8_t*, std::string*) { return 0; }
void CloseVideoSource(FrameSource*) {}
bool OpenVideoSink(FrameSink* sink, int32_t, int32_t, double, std::string* error) { return NoVideo(sink->path, error); }
bool WriteVideoSinkFrame(FrameSink* sink, const Frame&, std::string* error) { return NoVideo(sink->path, error); }
bool FinishVideoSink(FrameSink* sink, std::string* error) { return NoVideo(sink->path, error); }
void AbortVideoSink(FrameSink*) {}
#endif

// --- the input -----------------------------------------------------------

bool OpenImageSource(const RenderOptions& options, FrameSource* source, std::string* error) {
    if (!ReadImageFile(options.input, source->media.format, &source->image, error)) return false;
    source->width = source->image.width;
    source->height = source->image.height;
    // A still image is handed out --frames times, so that is its frame count.
    source->frameCount = options.frames;
    return true;
}

bool OpenSequenceSource(FrameSource* source, std::string* error) {
    if (!OpenSequenceReader(source->media.pattern, source->media.format, &source->sequence, error)) return false;
    source->width = source->sequence.width;
    source->height = source->sequence.height;
    source->frameCount = source->sequence.run.count;
    return true;
}

bool OpenRawSource(const RenderOptions& options, std::FILE* in, FrameSource* source, std::string* error) {
    if (!OpenRawReader(options.input, in, options.width, options.height, &source->raw, error)) return false;
    source->width = options.width;
    source->height = options.height;
    source->frameCount = source->raw.frameCount;
    return true;
}

bool OpenFrameSource(const RenderOptions& options, std::FILE* in, FrameSource* source, std::string* error) {
    // These fields are set before any kind-specific opening, so ReadStillFrame, CloseFrameSource
    // and RenderSource find known values whichever kind opens.
    source->media = options.inputMedia;
    source->imagesGiven = 0;
    source->raw.stream = nullptr;
    source->video = nullptr;
    source->framesPerSecond = 0;
    switch (source->media.kind) {
        case MediaKind::Image:
            return source->media.sequence ? OpenSequenceSource(source, error) : OpenImageSource(options, source, error);
        case MediaKind::Raw: return OpenRawSource(options, in, source, error);
        case MediaKind::Video: break;
    }
    // Video leaves the switch and is opened here, by the real reader or by the message-only
    // version above.
    return OpenVideoSource(options.input, source, error);
}

// A still image is handed out frameCount times (--frames). The filter only
// reads its source, so after the first time the frame already holds it.
int ReadStillFrame(FrameSource* source, Frame* frame) {
    // With --frames 3, the calls return 1, 1, 1 and then 0. The first call swaps the decoded image
    // into the frame without copying it. Later calls leave the frame untouched, since the filter
    // writes only into the output frame.
    if (source->imagesGiven == source->frameCount) return 0;
    if (source->imagesGiven++ == 0) std::swap(*frame, source->image);
    return 1;
}

// 1 for a frame, 0 at the end, -1 with a message.
int ReadSourceFrame(FrameSource* source, Frame* frame, std::string* error) {
    if (source->media.kind == MediaKind::Image)
        return source->media.sequence ? ReadSequenceFrame(&source->sequence, frame, error)
                                      : ReadStillFrame(source, frame);
    // Sequence frames are sized by their reader. Raw and video frames are read into the frame's
    // buffer, so the frame is first brought to the source size; this happens only when the size
    // differs, in practice once.
    if (frame->width != source->width || frame->height != source->height)
        ResizeFrame(frame, source->width, source->height);
    if (source->media.kind == MediaKind::Raw) return ReadRawFrame(&source->raw, frame->bgra.data(), error);
    return ReadVideoSourceFrame(source, frame->bgra.data(), error);
}

void CloseFrameSource(FrameSource* source) {
    if (source->media.kind == MediaKind::Raw) CloseRawReader(&source->raw);
    if (source->media.kind == MediaKind::Video) CloseVideoSource(source);
}

// --- the output ----------------------------------------------------------

bool OpenFrameSink(const RenderOptions& options, int32_t width, int32_t height, double framesPerSecond,
                   std::FILE* out, FrameSink* sink, std::string* error) {
    sink->media = options.outputMedia;
    sink->path = options.output;
    sink->video = nullptr;
    sink->framesWritten = 0;
    switch (sink->media.kind) {
        case MediaKind::Image: {
            // The image format is checked for both single images and sequences before anything is
            // written.
            if (!ImageFormatAvailable(sink->media.format, sink->path, error)) return false;
            if (sink->media.sequence) {
                OpenSequenceWriter(sink->media.pattern, sink->media.format, &sink->sequence);
                return true;
            }
            // The image is written after the last frame; a place it may not
            // go to is said before the first.
            OutputPlace place;
            // Only whether a place exists is checked here; the place found is not kept.
            return FindOutputPlace(sink->path, &place, error);
        }
        case MediaKind::Raw: return OpenRawOutput(sink->path, out, &sink->file, error);
        case MediaKind::Video: break;
    }
    return OpenVideoSink(sink, width, height, framesPerSecond, error);
}

std::string OneImageMessage(const std::string& path) {
    return path + " holds one image, but the input has more than one frame (write an image sequence such as "
                  "frame_%04d.png, raw frames or a video)";
}

bool WriteSinkFrame(FrameSink* sink, const Frame& frame, std::string* error) {
    bool written = true;
    if (IsStillImage(sink->media)) {
        written = sink->framesWritten == 0;
        // A copy is taken, because RenderFrames reuses the same output frame for the next frame.
        if (written) sink->image = frame;
        else *error = OneImageMessage(sink->path);
    } else if (sink->media.kind == MediaKind::Image) {
        written = WriteSequenceFrame(&sink->sequence, frame, error);
    } else if (sink->media.kind == MediaKind::Raw) {
        written = WriteOutputBytes(&sink->file, frame.bgra.data(), frame.bgra.size(), error);
    } else {
        written = WriteVideoSinkFrame(sink, frame, error);
    }
    if (written) ++sink->framesWritten;
    return written;
}

bool FinishFrameSink(FrameSink* sink, std::string* error) {
    // A still image output reaches its path only here, after the last frame.
    if (IsStillImage(sink->media)) return WriteImageFile(sink->path, sink->media.format, sink->image, error);
    if (sink->media.kind == MediaKind::Image) return FinishSequenceWriter(&sink->sequence, error);
    if (sink->media.kind == MediaKind::Raw) return CommitOutputFile(&sink->file, error);
    return FinishVideoSink(sink, error);
}

void AbortFrameSink(FrameSink* sink) {
    // A still image output needs nothing undone, since nothing was written before FinishFrameSink.
    if (sink->media.kind == MediaKind::Image && sink->media.sequence) AbortSequenceWriter(&sink->sequence);
    if (sink->media.kind == MediaKind::Raw) DiscardOutputFile(&sink->file);
    if (sink->media.kind == MediaKind::Video) AbortVideoSink(sink);
}

// --- rendering -----------------------------------------------------------

// For a clip the time counts frames from --time; the total is the last
// frame's index unless given (0 when the count is not known beforehand).
int32_t TotalFor(const RenderOptions& options, const FrameSource& source) {
    // A clip of 250 frames gives 249. An unknown count gives 0, and a count past INT32_MAX is held
    // at INT32_MAX.
    if (options.totalGiven) return options.total;
    if (source.frameCount < 1) return 0;
    return source.frameCount - 1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(source.frameCount - 1);
}

// The input ended before the frame --frame asks for.
std::string PastTheEndMessage(const RenderOptions& options, int64_t frameCount) {
    // At the end of the input, index equals the number of frames read. So --frame 10 on a 3-frame
    // clip says it "has 3 frames, so --frame takes 0 to 2".
    std::string name = options.input == "-" ? "standard input" : options.input;
    std::string has = name + " has " + std::to_string(frameCount) + (frameCount == 1 ? " frame" : " frames");
    std::string range = frameCount == 1 ? "0 only" : "0 to " + std::to_string(frameCount - 1);
    std::string message = "--frame " + std::to_string(options.frame) + " is past the end: " + has +
                          ", so --frame takes " + range + " (it counts from 0)";
    if (IsStillImage(options.inputMedia)) message += "; --frames N makes a still image N frames";
    return message;
}

bool TimeOfFrame(const RenderOptions& options, int64_t index, int32_t* time, std::string* error) {
    // The sum is made in 64 bits, so it cannot wrap. A --time of 2147483640 makes frame 10's time
    // 2147483650, which is refused.
    int64_t value = options.startTime + index;
    if (value > INT32_MAX) {
        *error = "frame " + std::to_string(index) + " would have a time past 2147483647";
        return false;
    }
    *time = static_cast<int32_t>(value);
    return true;
}

using Clock = std::chrono::steady_clock;

struct RenderJob {
    FrameSource* source;
    FrameSink* sink;
    FrameFilter filter;
    Progress progress;
    int64_t framesDone;
    Clock::duration filterTime;   // inside FilterFrame only, for the summary's rate
    int64_t pixelsFiltered;
};

bool FilterTimedFrame(RenderJob* job, const Frame& input, int32_t time, int32_t total, Frame* output,
                      std::string* error) {
    // Only the FilterFrame call is timed. Reading, converting and writing stay out of the filter's
    // rate.
    Clock::time_point start = Clock::now();
    bool filtered = FilterFrame(&job->filter, input.bgra.data(), input.width, input.height, time, total,
                                output->bgra.data(), error);
    job->filterTime += Clock::now() - start;
    // The first frame also made the set's row routine (for the vector tier
    // a compile of some milliseconds): that is no part of the filter's rate.
    if (job->framesDone == 0 && filtered)
        job->filterTime -= std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double, std::micro>(FrameFilterCodeMicroseconds(&job->filter)));
    // The pixels are counted even when the filter fails; a failure ends the render anyway.
    job->pixelsFiltered += static_cast<int64_t>(input.width) * input.height;
    return filtered;
}

RenderEnd RenderFrames(const RenderOptions& options, RenderJob* job, std::string* error) {
    Frame input = {0, 0, {}};
    Frame output = {0, 0, {}};
    // The output frame is sized once, since every frame of a source has the source's size.
    ResizeFrame(&output, job->source->width, job->source->height);
    int32_t total = TotalFor(options, *job->source);
    // The index counts every frame read, including frames skipped for --frame. So --time 100
    // --frame 5 filters frame 5 at time 105, as a full render would.
    for (int64_t index = 0;; ++index) {
        int read = ReadSourceFrame(job->source, &input, error);
        // Interrupted is checked before the read's result, so a signal during a long decode ends
        // the render as interrupted even if the read then failed.
        if (Interrupted()) return RenderEnd::Interrupted;
        if (read < 0) return RenderEnd::Failed;
        // Reaching the end while --frame is still waiting means the input had no such frame, which
        // is an error and not a normal end.
        if (read == 0 && options.frameGiven) {
            *error = PastTheEndMessage(options, index);
            return RenderEnd::Failed;
        }
        if (read == 0) return RenderEnd::Done;
        // With --frame the frames before it are read (a video decoded) and
        // passed over: the frame is the one a full render would give.
        if (options.frameGiven && index < options.frame) continue;
        int32_t time;
        if (!TimeOfFrame(options, index, &time, error) || !FilterTimedFrame(job, input, time, total, &output, error) ||
            !WriteSinkFrame(job->sink, output, error))
            return RenderEnd::Failed;
        // framesDone counts only the frames filtered and written, not the frames skipped.
        ShowProgress(&job->progress, ++job->framesDone);
        if (Interrupted()) return RenderEnd::Interrupted;
        // With --frame the loop stops after that frame, and the rest of the input is never read.
        if (options.frameGiven) return RenderEnd::Done;
    }
}

// What an interrupted render says, whichever signal ended it.
std::string InterruptedText(const RenderOptions& options) {
    // A render to standard output has no file to name in the message.
    if (options.output == "-") return "formix: interrupted\n";
    return "formix: interrupted; " + options.output + " was not written\n";
}

int Failure(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n", message.c_str());
    return 1;
}

// The formulas that would run must compile; a failure of one that would
// not is only shown.
bool FormulasCompile(const FilterSettings& settings, std::FILE* err) {
    // The report is printed whether or not it has content. Only the heading depends on which
    // failures there were. A failure in an unused formula lets the render go on.
    FormulaCheck check;
    CheckFormulas(settings, &check);
    if (check.usedFailures > 0)
        std::fputs("formix: the filter's formulas do not compile:\n", err);
    else if (check.unusedFailures > 0)
        std::fputs("formix: warning: an unused formula does not compile:\n", err);
    std::fputs(check.report.c_str(), err);
    return check.usedFailures == 0;
}

double SecondsOf(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// What a finished render tells besides the output: a file of an earlier,
// longer sequence that would read as part of this one, and (unless quiet)
// the summary line.
void ReportFinished(const RenderOptions& options, const RenderJob& job, Clock::time_point started, std::FILE* err) {
    // Only a numbered sequence output can leave an older, longer run's files behind. The warning
    // is printed even in quiet mode.
    if (options.outputMedia.kind == MediaKind::Image && options.outputMedia.sequence) {
        std::string after = FileAfterSequence(job.sink->sequence);
        if (!after.empty())
            std::fprintf(err, "formix: %s: %s is left from before, after the %s written\n", options.output.c_str(),
                         after.c_str(), FrameCountText(job.framesDone).c_str());
    }
    if (options.quiet) return;
    std::string summary = SummaryText(job.framesDone, SecondsOf(Clock::now() - started), job.pixelsFiltered,
                                      SecondsOf(job.filterTime));
    std::fprintf(err, "formix: %s\n", summary.c_str());
}

int RenderSource(const RenderOptions& options, const FilterSettings& settings, FrameSource* source,
                 Clock::time_point started, std::FILE* out, std::FILE* err) {
    std::string error;
    // This fails before any output is opened. An input with an unknown count (-1) passes here, and
    // a second frame is then refused by WriteSinkFrame. --frame lets one frame of a longer input
    // go to a single image.
    if (IsStillImage(options.outputMedia) && source->frameCount > 1 && !options.frameGiven)
        return Failure(err, OneImageMessage(options.output));
    // --fps wins. Otherwise the input's own rate is used, such as 29.97 from a video, and when the
    // input gives none, the default of 25.
    double framesPerSecond = options.fpsGiven || source->framesPerSecond <= 0 ? options.framesPerSecond
                                                                                : source->framesPerSecond;
    RenderJob job;
    FrameSink sink;
    job.source = source;
    job.sink = &sink;
    job.framesDone = 0;
    job.filterTime = Clock::duration::zero();
    job.pixelsFiltered = 0;
    // A single frame gets no progress line. Otherwise the count given is the source's, which is -1
    // when unknown.
    bool oneFrame = source->frameCount == 1 || options.frameGiven;
    StartProgress(&job.progress, err, options.quiet || oneFrame, oneFrame ? 1 : source->frameCount);
    // Caught from before the output's first file is made.
    InterruptHandlers handlers;
    // The handlers are installed before OpenFrameSink, so a signal cannot arrive between making
    // the output's first file and the render loop. They are also told whether a progress line is
    // being drawn.
    CatchInterrupts(kExitInterrupted, InterruptedText(options), job.progress.stream != nullptr, &handlers);
    // When the sink cannot be opened, the handlers are put back before the message.
    if (!OpenFrameSink(options, source->width, source->height, framesPerSecond, out, &sink, &error)) {
        RestoreInterrupts(handlers);
        return Failure(err, error);
    }
    StartFrameFilter(&job.filter, settings);
    RenderEnd end = RenderFrames(options, &job, &error);
    // The progress line is ended before any later message, so each message starts on a line of its
    // own.
    EndProgress(&job.progress, job.framesDone);
    StopFrameFilter(&job.filter);
    // Still caught while the output is finished or abandoned: a signal then
    // cannot leave a temporary file behind. One that comes once the last
    // frame is rendered lets the output be finished.
    bool finished = end == RenderEnd::Done && FinishFrameSink(&sink, &error);
    if (end != RenderEnd::Done) AbortFrameSink(&sink);
    // An interrupted render returns 130 through EndInterrupted, once the sink is abandoned.
    if (end == RenderEnd::Interrupted) {
        EndInterrupted(err);
        return kExitInterrupted;
    }
    RestoreInterrupts(handlers);
    if (finished) {
        ReportFinished(options, job, started, err);
        return 0;
    }
    // The message comes from the read, the filter, the write or FinishFrameSink, whichever failed.
    return Failure(err, error);
}

}  // namespace

int RunRenderCommand(int argumentCount, char** arguments, std::FILE* in, std::FILE* out, std::FILE* err) {
    Clock::time_point started = Clock::now();
    RenderOptions options;
    std::string error;
    ParseResult parsed = ParseRenderArguments(argumentCount, arguments, &options, &error);
    // Help goes to out with exit code 0, even when other arguments were wrong before --help.
    if (parsed == ParseResult::Help) {
        std::fputs(FullHelp(*FindCommandHelp("render")).c_str(), out);
        return 0;
    }
    // A usage error prints the message with a usage reminder, and gives exit code 2.
    if (parsed == ParseResult::Bad) {
        std::fprintf(err, "formix: %s\n%s", error.c_str(), UsageReminder("render").c_str());
        return 2;
    }
    FilterSettings settings;
    // Problems with the settings or the formulas end the run with 1, before the input is opened.
    if (!BuildSettings(options.formulas, &settings, &error)) return Failure(err, error);
    if (!FormulasCompile(settings, err)) return 1;
    FrameSource source;
    if (!OpenFrameSource(options, in, &source, &error)) return Failure(err, error);
    // nextAfterGap is 0 or more when the sequence's numbering has a gap, and a note then says
    // where the run stops.
    if (source.media.sequence && source.sequence.run.nextAfterGap >= 0)
        std::fprintf(err, "formix: %s\n", SequenceGapNote(source.media.pattern, source.sequence.run).c_str());
    int code = RenderSource(options, settings, &source, started, out, err);
    // The source is closed after RenderSource, whatever its result. This covers the interrupted
    // path too, since that path returns normally.
    CloseFrameSource(&source);
    return code;
}
