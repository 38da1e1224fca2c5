// Video files in and out through libavformat/libavcodec/libswscale; see
// video_io.h for the codec chosen per extension.
#include "media/video_io.h"

#include <cstdio>

#if FORMIX_HAVE_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include "media/ffmpeg_messages.h"
#include "media/frame.h"
#include "media/ffmpeg_pixels.h"
#include "media/output_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// ---------------------------------------------------------------------------
// Messages

void SetError(std::string* error, const std::string& message) {
    // A null error pointer is accepted, so a caller that only needs the boolean result can pass
    // nullptr and the message is dropped.
    if (error) *error = message;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reading

struct VideoReader {
    // The path as given, used only to build messages; a null path passed to OpenVideoReader
    // becomes "".
    std::string path;
    AVFormatContext* format = nullptr;
    AVCodecContext* decoder = nullptr;
    // Stays -1 until FindVideoStream picks a stream; FeedDecoder passes packets with any other
    // index over.
    int streamIndex = -1;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // The decoder's frame size when it was opened; every frame is converted to this size, so the
    // caller's buffer stays the same size for the whole video even if a later frame arrives at
    // another size.
    int width = 0;
    int height = 0;
    // Conversion of decoded frames to BGRA, and the colour matrix it was set
    // up for (swscale's is reset when the cached context is replaced).
    SwsContext* scaler = nullptr;
    // The scaler pointer the declared colours were last applied to; sws_getCachedContext hands
    // back a new context when the input changes, and a differing pointer tells PrepareScaler to
    // apply the colours again.
    SwsContext* scalerColoursFor = nullptr;
    // -1 matches no real colourspace and no 0/1 range flag, so the first YUV frame always sets the
    // colours.
    int scalerColourspace = -1;
    int scalerFullRange = -1;
    bool inputEnded = false;   // no more packets; the decoder is draining
    // Set once the decoder reports end of stream; after that ReadVideoFrame returns 0 without
    // calling the decoder.
    bool ended = false;
    // Frames handed to the caller so far; used to number frames in error messages.
    int64_t framesRead = 0;
};

namespace {

bool FindVideoStream(VideoReader* reader, const AVCodec** codec, std::string* error) {
    int index = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO, -1, -1, codec, 0);
    if (index == AVERROR_STREAM_NOT_FOUND) {
        SetError(error, reader->path + " has no video stream");
        return false;
    }
    // A decoder that is missing is reported by name: the stream is looked up again without asking
    // for a decoder, giving the codec id to name, or "?" when even that finds no stream.
    if (index == AVERROR_DECODER_NOT_FOUND || (index >= 0 && !*codec)) {
        int best = av_find_best_stream(reader->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const char* name = best >= 0 ? avcodec_get_name(reader->format->streams[best]->codecpar->codec_id) : "?";
        SetError(error, reader->path + ": unsupported video codec " + name + " (this build cannot decode it)");
        return false;
    }
    if (index < 0) {
        SetError(error, "cannot read " + reader->path + ": " + FfmpegReason(index));
        return false;
    }
    // Cover art in an audio file is a one-picture "video" stream, not a video.
    if (reader->format->streams[index]->disposition & AV_DISPOSITION_ATTACHED_PIC) {
        SetError(error, reader->path + " has no video stream (only a still picture)");
        return false;
    }
    // The stream of an ordinary video passes; from here on only its index is used.
    reader->streamIndex = index;
    // Only this stream's packets are wanted; the demuxer can skip the rest.
    for (unsigned i = 0; i < reader->format->nb_streams; ++i)
        if (static_cast<int>(i) != index) reader->format->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

bool OpenDecoder(VideoReader* reader, const AVCodec* codec, std::string* error) {
    const AVStream* stream = reader->format->streams[reader->streamIndex];
    reader->decoder = avcodec_alloc_context3(codec);
    if (!reader->decoder || avcodec_parameters_to_context(reader->decoder, stream->codecpar) < 0) {
        SetError(error, "out of memory opening " + reader->path);
        return false;
    }
    // Lets the decoder read packet timestamps in the stream's own units.
    reader->decoder->pkt_timebase = stream->time_base;
    reader->decoder->thread_count = 0;   // as many as the machine has
    int code = avcodec_open2(reader->decoder, codec, nullptr);
    if (code < 0) {
        SetError(error, "cannot start the " + std::string(codec->name) + " decoder for " + reader->path +
                            ": " + FfmpegReason(code));
        return false;
    }
    // The size comes from the stream parameters copied in above, so a stream that declares no size
    // fails here rather than at the first conversion.
    reader->width = reader->decoder->width;
    reader->height = reader->decoder->height;
    if (reader->width <= 0 || reader->height <= 0) {
        SetError(error, reader->path + ": the video stream has no frame size");
        return false;
    }
    // One packet and one frame are reused for every read, each unreferenced after use.
    reader->packet = av_packet_alloc();
    reader->frame = av_frame_alloc();
    if (!reader->packet || !reader->frame) {
        SetError(error, "out of memory opening " + reader->path);
        return false;
    }
    return true;
}

void DescribeVideo(const VideoReader* reader, VideoInfo* info) {
    AVStream* stream = reader->format->streams[reader->streamIndex];
    AVRational rate = av_guess_frame_rate(reader->format, stream, nullptr);
    info->width = reader->width;
    info->height = reader->height;
    // 0 when the rate is unknown or not a positive ratio; a guessed rate of 25/1 gives 25.0.
    info->framesPerSecond = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0.0;
    // Many containers record no frame count; -1 then means unknown, not an empty video.
    info->frameCount = stream->nb_frames > 0 ? stream->nb_frames : -1;
}

bool OpenInput(VideoReader* reader, std::string* error) {
    // On failure avformat_open_input frees the context and leaves reader->format null, so
    // CloseVideoReader can still run on this reader.
    int code = avformat_open_input(&reader->format, reader->path.c_str(), nullptr, nullptr);
    // Invalid data gets its own wording: the file was opened but is not in a format the library
    // recognises.
    if (code == AVERROR_INVALIDDATA) {
        SetError(error, reader->path + " is not a video file formix can read: " + FfmpegReason(code));
        return false;
    }
    if (code < 0) {
        SetError(error, "cannot open " + reader->path + ": " + FfmpegReason(code));
        return false;
    }
    // Probes the start of the file so codec parameters such as the frame size are filled in before
    // the decoder is set up.
    code = avformat_find_stream_info(reader->format, nullptr);
    if (code < 0) {
        SetError(error, "cannot read " + reader->path + ": " + FfmpegReason(code));
        return false;
    }
    return true;
}

// Sets the conversion up for this frame's size, format and colour matrix.
bool PrepareScaler(VideoReader* reader, const AVFrame* frame, std::string* error) {
    AVPixelFormat format = static_cast<AVPixelFormat>(frame->format);
    // The destination is always the opened size in BGRA, so a frame of another size is scaled to
    // it; the cached call reuses the previous context when nothing changed and frees and replaces
    // it otherwise.
    reader->scaler = sws_getCachedContext(reader->scaler, frame->width, frame->height, format, reader->width,
                                          reader->height, AV_PIX_FMT_BGRA, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr,
                                          nullptr, nullptr);
    if (!reader->scaler) {
        const char* name = av_get_pix_fmt_name(format);
        SetError(error, reader->path + ": cannot convert frames of pixel format " +
                            (name ? name : "?") + " to BGRA");
        return false;
    }
    // RGB input has no YUV matrix to set, so the colour settings are skipped.
    if (IsRgbFormat(format)) return true;
    // The matrix and range the file declares, set again only when they or
    // the scaler changed.
    int fullRange = IsFullRangeYuv(format, frame->color_range) ? 1 : 0;
    if (reader->scalerColoursFor != reader->scaler || reader->scalerColourspace != frame->colorspace ||
        reader->scalerFullRange != fullRange) {
        UseDeclaredColours(reader->scaler, frame);
        reader->scalerColoursFor = reader->scaler;
        reader->scalerColourspace = frame->colorspace;
        reader->scalerFullRange = fullRange;
    }
    return true;
}

// bgra must hold width*height*4 bytes with rows packed and no padding, as the stride below
// assumes.
bool ConvertToBgra(VideoReader* reader, const AVFrame* frame, uint8_t* bgra, std::string* error) {
    // A BGRA frame already at the opened size is copied directly and never sets up swscale.
    if (frame->format == AV_PIX_FMT_BGRA && frame->width == reader->width && frame->height == reader->height) {
        CopyRowsFromFrame(frame, reader->width, reader->height, bgra);   // exact, alpha kept
        return true;
    }
    if (!PrepareScaler(reader, frame, error)) return false;
    // BGRA is one packed plane, so only the first plane pointer and stride are used.
    uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
    int strides[4] = {reader->width * 4, 0, 0, 0};
    sws_scale(reader->scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    return true;
}

// Feeds the decoder the next packet of the video stream, or the end of
// input once the file has no more. 1 fed, -1 error.
int FeedDecoder(VideoReader* reader, std::string* error) {
    // Packets of other streams can still arrive despite the discard flags, so the loop reads on
    // until one of ours or the end.
    for (;;) {
        int code = av_read_frame(reader->format, reader->packet);
        if (code == AVERROR_EOF) {
            reader->inputEnded = true;
            // A null packet tells the decoder no more input comes; it then gives out the frames it
            // holds and finally AVERROR_EOF, which ReadVideoFrame turns into the end.
            avcodec_send_packet(reader->decoder, nullptr);   // start draining
            return 1;
        }
        if (code < 0) {
            SetError(error, "cannot read " + reader->path + ": " + FfmpegReason(code));
            return -1;
        }
        bool ours = reader->packet->stream_index == reader->streamIndex;
        // ReadVideoFrame feeds only after receive_frame returned EAGAIN, so the decoder has room,
        // and a negative code here means the data itself was rejected.
        if (ours) code = avcodec_send_packet(reader->decoder, reader->packet);
        // avcodec_send_packet keeps its own reference, so the packet is released every time, ours
        // or not, before the next read reuses it.
        av_packet_unref(reader->packet);
        if (!ours) continue;
        if (code < 0) {
            SetError(error, reader->path + ": damaged video data after frame " +
                                std::to_string(reader->framesRead) + ": " + FfmpegReason(code));
            return -1;
        }
        return 1;
    }
}

}  // namespace

bool OpenVideoReader(const char* path, VideoReader** reader, VideoInfo* info, std::string* error) {
    *reader = nullptr;
    CaptureFfmpegLog();
    ForgetFfmpegError();
    // Created first, so a failure at any step can hand the partly built reader to
    // CloseVideoReader, whose frees accept the members still null.
    VideoReader* opened = new VideoReader;
    opened->path = path ? path : "";
    const AVCodec* codec = nullptr;
    // The order is required: the stream search needs the opened input, and the decoder needs the
    // chosen stream and its codec.
    if (!OpenInput(opened, error) || !FindVideoStream(opened, &codec, error) || !OpenDecoder(opened, codec, error)) {
        CloseVideoReader(opened);
        return false;
    }
    VideoInfo described;
    DescribeVideo(opened, &described);
    if (!FrameSizeAllowed(described.width, described.height)) {
        SetError(error, opened->path + ": frames of " + std::to_string(described.width) + "x" +
                            std::to_string(described.height) + " are larger than formix takes");
        CloseVideoReader(opened);
        return false;
    }
    // info is optional and is written only on success; on any failure *reader stays null.
    if (info) *info = described;
    *reader = opened;
    return true;
}

// Returns 1 with a frame in bgra, 0 at the end of the video, and -1 with a message.
int ReadVideoFrame(VideoReader* reader, uint8_t* bgra, std::string* error) {
    if (reader->ended) return 0;
    ForgetFfmpegError();   // decoders log errors they recover from
    // Each pass first takes any frame the decoder has ready and feeds one packet only when it asks
    // for more, so one call may read several packets before a frame comes out.
    for (;;) {
        int code = avcodec_receive_frame(reader->decoder, reader->frame);
        if (code == 0) {
            bool converted = ConvertToBgra(reader, reader->frame, bgra, error);
            // The frame is released whether or not conversion worked, so the next receive_frame
            // gets an empty frame.
            av_frame_unref(reader->frame);
            if (!converted) return -1;
            ++reader->framesRead;
            return 1;
        }
        if (code == AVERROR_EOF) {
            reader->ended = true;
            return 0;
        }
        // EAGAIN after the end of input was sent would mean the decoder waits for data that will
        // never come, so it is reported like any other decode error.
        if (code != AVERROR(EAGAIN) || reader->inputEnded) {
            SetError(error, reader->path + ": cannot decode frame " + std::to_string(reader->framesRead + 1) +
                                ": " + FfmpegReason(code));
            return -1;
        }
        if (FeedDecoder(reader, error) < 0) return -1;
    }
}

void CloseVideoReader(VideoReader* reader) {
    // A null reader or one only partly opened is accepted; resources are freed roughly in reverse
    // order of creation, the decoder before the input it reads from.
    if (!reader) return;
    sws_freeContext(reader->scaler);
    av_frame_free(&reader->frame);
    av_packet_free(&reader->packet);
    avcodec_free_context(&reader->decoder);
    avformat_close_input(&reader->format);
    delete reader;
}

// ---------------------------------------------------------------------------
// Writing

struct VideoWriter {
    // The final name the caller asked for; messages use it, never the temporary name.
    std::string path;
    OutputFile file{};   // reserved beside path; the muxer writes it by name
    AVFormatContext* format = nullptr;
    AVCodecContext* encoder = nullptr;
    AVStream* stream = nullptr;
    SwsContext* scaler = nullptr;   // null when the encoder takes BGRA as it is
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int width = 0;
    int height = 0;
    // Also the next frame's pts, so frame n is stamped n in the 1/fps time base.
    int64_t framesWritten = 0;
    std::string failure;   // the first error; every later call repeats it
};

namespace {

// The containers formix knows, with their encoders in order of preference.
struct ContainerChoice {
    const char* extension;
    const char* muxer;
    // A null entry ends the list, so at most three encoder names fit in the four slots.
    const char* encoders[4];
};

// Only these five extensions get a fixed choice; extensions are lowercased first, so ".MP4" counts
// as mp4.
const ContainerChoice kContainers[] = {
    {"mkv", "matroska", {"ffv1", "libx264", "mpeg4", nullptr}},
    {"mp4", "mp4", {"libx264", "mpeg4", nullptr, nullptr}},
    {"mov", "mov", {"libx264", "mpeg4", nullptr, nullptr}},
    {"avi", "avi", {"mpeg4", "mjpeg", nullptr, nullptr}},
    {"webm", "webm", {"libvpx-vp9", "libvpx", nullptr, nullptr}},
};

// "mkv" for "dir/clip.MKV"; empty when the name has no extension.
std::string LowercaseExtension(const std::string& path) {
    // For "dir/clip.MKV" the slash is at 3, the name starts at 4 and the dot is at 8, giving
    // "MKV", then "mkv"; a dot at or before the name's start, as in "dir/.hidden" or "a.b/c",
    // means no extension.
    size_t nameStart = path.rfind('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot <= nameStart) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

bool ChooseKnownContainer(const ContainerChoice& choice, const std::string& path, const AVOutputFormat** muxer,
                          const AVCodec** encoder, std::string* error) {
    *muxer = av_guess_format(choice.muxer, nullptr, nullptr);
    // The first encoder this build has wins; for mkv without ffv1, libx264 is tried next.
    for (const char* const* name = choice.encoders; *name && !*encoder; ++name)
        *encoder = avcodec_find_encoder_by_name(*name);
    if (!*muxer || !*encoder) {
        SetError(error, "cannot write " + path + ": this build of the video libraries has no ." +
                            choice.extension + " " + (*muxer ? "encoder" : "container"));
        return false;
    }
    return true;
}

// Anything else: the container libavformat guesses from the name, with its
// default video codec.
bool ChooseGuessedContainer(const std::string& path, const AVOutputFormat** muxer, const AVCodec** encoder,
                            std::string* error) {
    *muxer = av_guess_format(nullptr, path.c_str(), nullptr);
    if (!*muxer) {
        SetError(error, "cannot write " + path +
                            ": unknown video file extension (use .mp4, .mkv, .mov, .avi or .webm)");
        return false;
    }
    // Such formats (image sequences) open their own files by name, which
    // the temporary-name-then-rename scheme cannot follow.
    if ((*muxer)->flags & AVFMT_NOFILE || (*muxer)->video_codec == AV_CODEC_ID_NONE) {
        SetError(error, "cannot write " + path + ": the " + (*muxer)->name +
                            " format is not a single video file (use .mp4, .mkv, .mov, .avi or .webm)");
        return false;
    }
    *encoder = avcodec_find_encoder((*muxer)->video_codec);
    if (!*encoder) {
        SetError(error, "cannot write " + path + ": this build has no " +
                            avcodec_get_name((*muxer)->video_codec) + " encoder for the " + (*muxer)->name +
                            " format");
        return false;
    }
    return true;
}

bool ChooseContainerAndEncoder(const std::string& path, const AVOutputFormat** muxer, const AVCodec** encoder,
                               std::string* error) {
    *muxer = nullptr;
    *encoder = nullptr;
    // An empty extension matches no entry and goes to the guess, which reports an unknown
    // extension when nothing fits.
    std::string extension = LowercaseExtension(path);
    for (const ContainerChoice& choice : kContainers)
        if (extension == choice.extension) return ChooseKnownContainer(choice, path, muxer, encoder, error);
    return ChooseGuessedContainer(path, muxer, encoder, error);
}

bool EncoderTakes(const AVCodec* encoder, AVPixelFormat format) {
    // An encoder that declares no formats counts as taking none here; ChoosePixelFormat treats
    // that case before asking.
    if (!encoder->pix_fmts) return false;
    for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == format) return true;
    return false;
}

// BGRA itself where the encoder takes it (lossless, alpha kept); otherwise
// 4:2:0, which every player handles.
AVPixelFormat ChoosePixelFormat(const AVCodec* encoder) {
    // An encoder with no declared list is given BGRA as it is.
    if (!encoder->pix_fmts || EncoderTakes(encoder, AV_PIX_FMT_BGRA)) return AV_PIX_FMT_BGRA;
    // MJPEG takes limited-range YUV only with a strictness option.
    if (encoder->id == AV_CODEC_ID_MJPEG && EncoderTakes(encoder, AV_PIX_FMT_YUVJ420P)) return AV_PIX_FMT_YUVJ420P;
    if (EncoderTakes(encoder, AV_PIX_FMT_YUV420P)) return AV_PIX_FMT_YUV420P;
    // The last resort picks from the encoder's list the format that loses least from BGRA, alpha
    // counted.
    return avcodec_find_best_pix_fmt_of_list(encoder->pix_fmts, AV_PIX_FMT_BGRA, 1, nullptr);
}

// Formats that halve the chroma resolution need whole chroma samples.
bool SizeFitsPixelFormat(int width, int height, AVPixelFormat format, const std::string& path,
                         const AVCodec* encoder, std::string* error) {
    const AVPixFmtDescriptor* descriptor = av_pix_fmt_desc_get(format);
    // yuv420p has a chroma shift of 1 both ways, so across and down are 2 and 721x576 fails; BGRA
    // has shift 0, so any size passes.
    int across = 1 << descriptor->log2_chroma_w;
    int down = 1 << descriptor->log2_chroma_h;
    if (width % across == 0 && height % down == 0) return true;
    SetError(error, "cannot write " + path + ": " + std::to_string(width) + "x" + std::to_string(height) +
                        " is not a size " + encoder->name + " with " + descriptor->name +
                        " can encode (width and height must be even); use .mkv for any size");
    return false;
}

// Quality rather than the encoders' low default bit rates.
void TuneEncoder(AVCodecContext* context, const AVCodec* encoder, AVDictionary** options) {
    std::string name = encoder->name;
    if (name == "libx264") {
        av_dict_set(options, "crf", "18", 0);
    } else if (name == "mpeg4" || name == "mjpeg") {
        context->flags |= AV_CODEC_FLAG_QSCALE;
        // A fixed quantiser of 3, given in lambda units as global_quality expects when QSCALE is
        // set.
        context->global_quality = FF_QP2LAMBDA * 3;
    } else if (name == "libvpx-vp9") {
        context->bit_rate = 0;   // constant quality
        av_dict_set(options, "crf", "31", 0);
        av_dict_set(options, "cpu-used", "4", 0);
        av_dict_set(options, "row-mt", "1", 0);
    } else if (name == "libvpx") {
        // VP8's quality mode needs a bit-rate ceiling: a quarter bit a pixel.
        context->bit_rate = static_cast<int64_t>(context->width) * context->height *
                            av_q2d(av_inv_q(context->time_base)) / 4;
        // The ceiling above uses the time base OpenEncoder set before this call: 720x576 at 25
        // frames per second gives 720*576*25/4 = 2,592,000 bits per second.
        av_dict_set(options, "crf", "10", 0);
        av_dict_set(options, "cpu-used", "4", 0);
    } else if (name == "ffv1") {
        av_dict_set(options, "level", "3", 0);   // slices: threads, and a checksum per slice
    }
}

bool OpenEncoder(VideoWriter* writer, const AVOutputFormat* muxer, const AVCodec* encoder, AVPixelFormat pixelFormat,
                 double framesPerSecond, std::string* error) {
    AVCodecContext* context = avcodec_alloc_context3(encoder);
    // Stored before the null check and before opening, so FreeWriter frees the context after any
    // later failure.
    writer->encoder = context;
    if (!context) {
        SetError(error, "out of memory creating " + writer->path);
        return false;
    }
    // The mpeg4 encoder allows time base denominators up to 65535.
    AVRational rate = av_d2q(framesPerSecond, 65535);
    context->width = writer->width;
    context->height = writer->height;
    context->pix_fmt = pixelFormat;
    // 25 frames per second gives rate 25/1 and time base 1/25, so the pts of frame n is simply n.
    context->time_base = av_inv_q(rate);
    context->framerate = rate;
    context->sample_aspect_ratio = AVRational{1, 1};
    context->thread_count = 0;
    if (!IsRgbFormat(pixelFormat)) {
        // What swscale's RGB to YUV conversion produces, said in the file.
        context->colorspace = AVCOL_SPC_SMPTE170M;
        bool fullRange = IsFullRangeYuv(pixelFormat, AVCOL_RANGE_UNSPECIFIED);
        context->color_range = fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    }
    // Containers that keep codec setup in their header need it as extradata, and the flag must be
    // set before avcodec_open2 for the encoder to produce it.
    if (muxer->flags & AVFMT_GLOBALHEADER) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    TuneEncoder(context, encoder, &options);
    int code = avcodec_open2(context, encoder, &options);
    // Options the encoder did not consume are left in the dictionary and freed here without being
    // checked.
    av_dict_free(&options);
    if (code < 0) {
        SetError(error, "cannot start the " + std::string(encoder->name) + " encoder for " + writer->path +
                            ": " + FfmpegReason(code));
        return false;
    }
    return true;
}

bool AddStream(VideoWriter* writer, std::string* error) {
    writer->stream = avformat_new_stream(writer->format, nullptr);
    // The stream's parameters are copied from the opened encoder, so OpenEncoder must run first.
    if (!writer->stream || avcodec_parameters_from_context(writer->stream->codecpar, writer->encoder) < 0) {
        SetError(error, "out of memory creating " + writer->path);
        return false;
    }
    // Only a request: avformat_write_header may replace the stream's time base, which is why
    // Encode rescales every packet.
    writer->stream->time_base = writer->encoder->time_base;
    writer->stream->avg_frame_rate = writer->encoder->framerate;
    return true;
}

bool CreateFile(VideoWriter* writer, const AVOutputFormat* muxer, std::string* error) {
    std::string message;
    // The temporary name is reserved first; the muxer is given explicitly, so the temporary name's
    // own extension plays no part in the choice.
    if (!ReserveOutputFile(writer->path, &writer->file, &message)) {
        SetError(error, message);
        return false;
    }
    const std::string& temporary = writer->file.temporary;
    int code = avformat_alloc_output_context2(&writer->format, muxer, nullptr, temporary.c_str());
    if (code < 0) {
        SetError(error, "cannot create " + writer->path + ": " + FfmpegReason(code));
        return false;
    }
    // The stream must exist before the header is written below.
    if (!AddStream(writer, error)) return false;
    // "file:", so that a name with a colon is not taken for a protocol.
    code = avio_open(&writer->format->pb, ("file:" + temporary).c_str(), AVIO_FLAG_WRITE);
    if (code < 0) {
        SetError(error, "cannot create " + writer->path + ": " + FfmpegReason(code));
        return false;
    }
    code = avformat_write_header(writer->format, nullptr);
    if (code < 0) {
        SetError(error, "cannot write " + writer->path + ": " + FfmpegReason(code));
        return false;
    }
    return true;
}

bool PrepareFrame(VideoWriter* writer, AVPixelFormat pixelFormat, std::string* error) {
    // One frame buffer serves every WriteVideoFrame call.
    writer->frame = av_frame_alloc();
    writer->packet = av_packet_alloc();
    if (!writer->frame || !writer->packet) {
        SetError(error, "out of memory creating " + writer->path);
        return false;
    }
    writer->frame->format = pixelFormat;
    writer->frame->width = writer->width;
    writer->frame->height = writer->height;
    if (av_frame_get_buffer(writer->frame, 0) < 0) {
        SetError(error, "out of memory creating " + writer->path);
        return false;
    }
    // BGRA reaches the encoder by row copies, so no scaler is made and writer->scaler stays null,
    // which WriteVideoFrame tests.
    if (pixelFormat == AV_PIX_FMT_BGRA) return true;
    writer->scaler = sws_getContext(writer->width, writer->height, AV_PIX_FMT_BGRA, writer->width, writer->height,
                                    pixelFormat, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!writer->scaler) {
        SetError(error, "cannot convert BGRA to " + std::string(av_get_pix_fmt_name(pixelFormat)) + " for " +
                            writer->path);
        return false;
    }
    return true;
}

// Frees everything; the temporary file is removed unless it was renamed.
void FreeWriter(VideoWriter* writer) {
    // After WriteTrailerAndClose pb is already null, so the output is closed here only when
    // writing stopped early.
    if (writer->format && writer->format->pb) avio_closep(&writer->format->pb);
    DiscardOutputFile(&writer->file);
    sws_freeContext(writer->scaler);
    av_frame_free(&writer->frame);
    av_packet_free(&writer->packet);
    avcodec_free_context(&writer->encoder);
    // avformat_free_context does not close pb, which is why that was done above.
    avformat_free_context(writer->format);
    delete writer;
}

bool Fail(VideoWriter* writer, const std::string& message, std::string* error) {
    // Only the first message is kept, so later calls report the original cause; returning false
    // lets callers return this result directly.
    if (writer->failure.empty()) writer->failure = message;
    SetError(error, message);
    return false;
}

// Sends a frame (null: the end) and writes every packet that comes out.
bool Encode(VideoWriter* writer, const AVFrame* frame, std::string* error) {
    int code = avcodec_send_frame(writer->encoder, frame);
    if (code < 0) return Fail(writer, "cannot encode " + writer->path + ": " + FfmpegReason(code), error);
    for (;;) {
        code = avcodec_receive_packet(writer->encoder, writer->packet);
        // EAGAIN means the encoder wants more frames; EOF comes only after the null frame, once
        // every delayed packet is out.
        if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
        if (code < 0) return Fail(writer, "cannot encode " + writer->path + ": " + FfmpegReason(code), error);
        // Encoder timestamps count frames; the muxer needs them in the stream's time base, which
        // the header may have changed.
        av_packet_rescale_ts(writer->packet, writer->encoder->time_base, writer->stream->time_base);
        writer->packet->stream_index = writer->stream->index;
        // av_interleaved_write_frame takes over the packet's data and leaves it blank, so the same
        // packet is reused without an unref.
        code = av_interleaved_write_frame(writer->format, writer->packet);
        if (code < 0) return Fail(writer, "cannot write " + writer->path + ": " + FfmpegReason(code), error);
    }
}

bool WriteTrailerAndClose(VideoWriter* writer, std::string* error) {
    int code = av_write_trailer(writer->format);
    if (code >= 0) code = avio_closep(&writer->format->pb);   // the last flush can fail too (disk full)
    // The trailer is written before pb is closed, and a failure in either leaves the temporary for
    // FreeWriter to discard.
    if (code < 0) return Fail(writer, "cannot write " + writer->path + ": " + FfmpegReason(code), error);
    return true;
}

bool MoveIntoPlace(VideoWriter* writer, std::string* error) {
    std::string message;
    // On failure the temporary stays reserved and FreeWriter discards it.
    if (!PlaceOutputFile(&writer->file, &message)) return Fail(writer, message, error);
    SettleOutputFile(&writer->file);
    return true;
}

}  // namespace

bool OpenVideoWriter(const char* path, int width, int height, double framesPerSecond, VideoWriter** writer,
                     std::string* error) {
    *writer = nullptr;
    CaptureFfmpegLog();
    ForgetFfmpegError();
    std::string target = path ? path : "";
    // Size and rate are checked before any library object or file exists, so these failures leave
    // nothing behind.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        SetError(error, "cannot write " + target + ": frame size " + std::to_string(width) + "x" +
                            std::to_string(height) + " is out of range (1 to 16384)");
        return false;
    }
    // NaN and infinities fail isfinite; otherwise the rate must be above 0 and at most 1000.
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0 || framesPerSecond > 1000) {
        SetError(error, "cannot write " + target + ": " + std::to_string(framesPerSecond) +
                            " frames per second is out of range (above 0, up to 1000)");
        return false;
    }
    const AVOutputFormat* muxer = nullptr;
    const AVCodec* encoder = nullptr;
    // The container and pixel-format checks also come before any file is reserved.
    if (!ChooseContainerAndEncoder(target, &muxer, &encoder, error)) return false;
    AVPixelFormat pixelFormat = ChoosePixelFormat(encoder);
    if (!SizeFitsPixelFormat(width, height, pixelFormat, target, encoder, error)) return false;

    VideoWriter* created = new VideoWriter;
    created->path = target;
    created->width = width;
    created->height = height;
    // The encoder must be open before CreateFile copies its parameters into the stream, and the
    // frame is prepared last.
    if (!OpenEncoder(created, muxer, encoder, pixelFormat, framesPerSecond, error) ||
        !CreateFile(created, muxer, error) || !PrepareFrame(created, pixelFormat, error)) {
        FreeWriter(created);
        return false;
    }
    *writer = created;
    return true;
}

bool WriteVideoFrame(VideoWriter* writer, const uint8_t* bgra, std::string* error) {
    // Once anything failed, every call only repeats the first message.
    if (!writer->failure.empty()) return Fail(writer, writer->failure, error);
    ForgetFfmpegError();
    int code = av_frame_make_writable(writer->frame);   // the encoder may still hold the last one
    if (code < 0) return Fail(writer, "cannot encode " + writer->path + ": " + FfmpegReason(code), error);
    if (writer->scaler) {
        // The caller's bgra rows are packed at width*4 bytes, one plane.
        const uint8_t* planes[4] = {bgra, nullptr, nullptr, nullptr};
        int strides[4] = {writer->width * 4, 0, 0, 0};
        sws_scale(writer->scaler, planes, strides, 0, writer->height, writer->frame->data, writer->frame->linesize);
    } else {
        CopyRowsToFrame(bgra, writer->width, writer->height, writer->frame);
    }
    // framesWritten grows only when Encode accepted the frame, so a failed frame does not advance
    // the timestamps.
    writer->frame->pts = writer->framesWritten;
    if (!Encode(writer, writer->frame, error)) return false;
    ++writer->framesWritten;
    return true;
}

bool FinishVideoWriter(VideoWriter* writer, std::string* error) {
    // Flushing the encoder, the trailer and the rename run in this order and stop at the first
    // failure; a writer that already failed skips them and only reports.
    bool finished = writer->failure.empty() ? Encode(writer, nullptr, error) && WriteTrailerAndClose(writer, error) &&
                                                  MoveIntoPlace(writer, error)
                                            : Fail(writer, writer->failure, error);
    // The writer is freed in every case, so the pointer must not be used after this call; a
    // temporary not yet renamed is removed.
    FreeWriter(writer);
    return finished;
}

void AbortVideoWriter(VideoWriter* writer) {
    // Abort never renames: the output is discarded and the writer freed; null is accepted.
    if (writer) FreeWriter(writer);
}

#else  // !FORMIX_HAVE_VIDEO: the same functions, failing plainly.

namespace {
const char kNoVideoSupport[] = "this build of formix has no video support";
}

// Without video support no reader is made, and *reader is still set to null for the caller.
bool OpenVideoReader(const char*, VideoReader** reader, VideoInfo*, std::string* error) {
    *reader = nullptr;
    if (error) *error = kNoVideoSupport;
    return false;
}

int ReadVideoFrame(VideoReader*, uint8_t*, std::string* error) {
    // -1 rather than 0, so a caller does not take the missing support for an empty video.
    if (error) *error = kNoVideoSupport;
    return -1;
}

// Nothing to free: this build never creates a reader.
void CloseVideoReader(VideoReader*) {}

bool OpenVideoWriter(const char*, int, int, double, VideoWriter** writer, std::string* error) {
    *writer = nullptr;
    if (error) *error = kNoVideoSupport;
    return false;
}

bool WriteVideoFrame(VideoWriter*, const uint8_t*, std::string* error) {
    if (error) *error = kNoVideoSupport;
    return false;
}

bool FinishVideoWriter(VideoWriter*, std::string* error) {
    if (error) *error = kNoVideoSupport;
    return false;
}

// Nothing to free: this build never creates a writer.
void AbortVideoWriter(VideoWriter*) {}

#endif
