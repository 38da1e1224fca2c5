/*
 * Reads and writes JPEG, WebP, TIFF and BMP still images through libavcodec and swscale.
 * ReadFfmpegImage reads the file, opens the decoder from the format's kImageCodecs entry, decodes
 * the whole file as one packet and converts the picture to a BGRA Frame. EncodeFfmpegImage runs
 * the reverse chain of opening the encoder, filling the picture and encoding it into bytes. Each
 * step writes the error and returns false, which stops its && chain. The ImageCodec the steps
 * share starts all null, and FreeImageCodec releases whatever they made, however far the chain
 * got. Without FORMIX_HAVE_VIDEO the same three functions fail with a message that names the
 * format.
 */
#include "media/image_ffmpeg.h"

#if FORMIX_HAVE_VIDEO

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <cstring>

#include "media/ffmpeg_messages.h"
#include "media/ffmpeg_pixels.h"
#include "media/output_file.h"

namespace {

// Far above any still image of the largest frame, and what a 32-bit
// process can still hold beside the frame.
constexpr uint64_t kLargestImageFile = uint64_t(1) << 30;

// The decoder, the encoder and what it takes, per format.
struct ImageCodecChoice {
    ImageFormat format;
    AVCodecID decoder;
    // Found by name in OpenImageEncoder; the decoder above is found by codec ID.
    const char* encoder;
    // The format the encoder is opened with. FillPicture copies BGRA straight in and converts
    // through swscale for any other format.
    AVPixelFormat encodedPixels;
};

// JPEG is written full-range 4:4:4 with no chroma subsampling. TIFF is written as RGBA, which only
// reorders the bytes.
const ImageCodecChoice kImageCodecs[] = {
    {ImageFormat::Jpeg, AV_CODEC_ID_MJPEG, "mjpeg", AV_PIX_FMT_YUVJ444P},
    {ImageFormat::Webp, AV_CODEC_ID_WEBP, "libwebp", AV_PIX_FMT_BGRA},
    {ImageFormat::Tiff, AV_CODEC_ID_TIFF, "tiff", AV_PIX_FMT_RGBA},
    {ImageFormat::Bmp, AV_CODEC_ID_BMP, "bmp", AV_PIX_FMT_BGRA},
};

// Null for any format without an entry; both public functions then fail before touching the
// libraries.
const ImageCodecChoice* CodecChoiceFor(ImageFormat format) {
    for (const ImageCodecChoice& choice : kImageCodecs)
        if (choice.format == format) return &choice;
    return nullptr;
}

// What one decode or encode holds; FreeImageCodec frees whatever was made.
struct ImageCodec {
    AVCodecContext* context;
    AVPacket* packet;
    AVFrame* picture;
    SwsContext* scaler;
};

// All null, so FreeImageCodec can run after a failure at any step.
ImageCodec NoImageCodec() { return ImageCodec{nullptr, nullptr, nullptr, nullptr}; }

// Freed in reverse order of creation; the libav free calls leave their pointers null.
void FreeImageCodec(ImageCodec* codec) {
    sws_freeContext(codec->scaler);
    av_frame_free(&codec->picture);
    av_packet_free(&codec->packet);
    avcodec_free_context(&codec->context);
}

bool AllocatePacketAndPicture(ImageCodec* codec, const std::string& path, std::string* error) {
    // Both are attempted even if the first fails; whichever was made is freed later by
    // FreeImageCodec.
    codec->packet = av_packet_alloc();
    codec->picture = av_frame_alloc();
    if (codec->packet && codec->picture) return true;
    *error = "out of memory for " + path;
    return false;
}

// --- reading -------------------------------------------------------------

bool OpenImageDecoder(const ImageCodecChoice& choice, const std::string& path, ImageCodec* codec,
                      std::string* error) {
    const AVCodec* decoder = avcodec_find_decoder(choice.decoder);
    if (!decoder) {
        *error = "cannot read " + path + ": this build of the FFmpeg libraries has no " +
                 ImageFormatName(choice.format) + " decoder";
        return false;
    }
    codec->context = avcodec_alloc_context3(decoder);
    if (!codec->context) {
        *error = "out of memory for " + path;
        return false;
    }
    // An image larger than formix takes is refused before its pixels are
    // allocated.
    codec->context->max_pixels = kMaxFramePixels;
    // Opened with default options.
    int code = avcodec_open2(codec->context, decoder, nullptr);
    if (code < 0) {
        *error = "cannot start the " + std::string(decoder->name) + " decoder for " + path + ": " + FfmpegReason(code);
        return false;
    }
    return AllocatePacketAndPicture(codec, path, error);
}

// The whole file as one packet, then the end of input; the picture that
// comes out.
bool DecodePicture(ImageCodec* codec, ImageFormat format, const std::vector<uint8_t>& bytes, const std::string& path,
                   std::string* error) {
    // av_new_packet allocates the size plus zeroed input padding, which the copy below does not
    // touch.
    int code = av_new_packet(codec->packet, static_cast<int>(bytes.size()));
    if (code < 0) {
        *error = "out of memory for " + path;
        return false;
    }
    std::memcpy(codec->packet->data, bytes.data(), bytes.size());
    code = avcodec_send_packet(codec->context, codec->packet);
    // A null packet starts draining, so a decoder that holds the picture back still gives it up.
    // Only the first picture received is taken.
    if (code >= 0) code = avcodec_send_packet(codec->context, nullptr);
    if (code >= 0) code = avcodec_receive_frame(codec->context, codec->picture);
    if (code >= 0) return true;
    if (code == AVERROR_EOF) code = AVERROR_INVALIDDATA;   // the decoder found no picture in it
    *error = path + ": damaged or not a " + ImageFormatName(format) + " file (" + FfmpegReason(code) + ")";
    return false;
}

// The picture's pixels as BGRA, converted with the matrix and range the
// file declares.
bool ConvertPicture(ImageCodec* codec, const std::string& path, Frame* frame, std::string* error) {
    const AVFrame* picture = codec->picture;
    AVPixelFormat pixels = static_cast<AVPixelFormat>(picture->format);
    // Sides are checked as well as the pixel count that max_pixels covers: 20000x100 is 2,000,000
    // pixels, yet it is refused here because 20000 > 16384.
    if (!FrameSizeAllowed(picture->width, picture->height)) {
        *error = path + ": an image of " + std::to_string(picture->width) + "x" + std::to_string(picture->height) +
                 " is larger than formix takes";
        return false;
    }
    // On a conversion failure below, the frame is left resized and zeroed, but the read still
    // reports false.
    ResizeFrame(frame, picture->width, picture->height);
    if (pixels == AV_PIX_FMT_BGRA) {
        // Copied row by row because the picture's rows may be padded.
        CopyRowsFromFrame(picture, frame->width, frame->height, frame->bgra.data());   // exact, alpha kept
        return true;
    }
    codec->scaler = sws_getContext(frame->width, frame->height, pixels, frame->width, frame->height, AV_PIX_FMT_BGRA,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!codec->scaler) {
        const char* name = av_get_pix_fmt_name(pixels);
        *error = path + ": cannot convert pixels of format " + (name ? name : "?") + " to BGRA";
        return false;
    }
    UseDeclaredColours(codec->scaler, picture);
    uint8_t* planes[4] = {frame->bgra.data(), nullptr, nullptr, nullptr};
    // One packed plane with a stride of width*4, matching Frame's unpadded layout.
    int strides[4] = {frame->width * 4, 0, 0, 0};
    sws_scale(codec->scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
    return true;
}

// --- writing -------------------------------------------------------------

// Quality and compression: the encoders' defaults are made for video.
void TuneImageEncoder(const ImageCodecChoice& choice, AVCodecContext* context, AVDictionary** options) {
    if (choice.format == ImageFormat::Jpeg) {
        // A fixed quantiser: global_quality is FF_QP2LAMBDA * 2, which is qscale 2. FillPicture
        // copies it into the picture's quality.
        context->flags |= AV_CODEC_FLAG_QSCALE;
        context->global_quality = FF_QP2LAMBDA * 2;
        // Full range, to match the YUVJ444P input the table gives JPEG.
        context->color_range = AVCOL_RANGE_JPEG;
        context->colorspace = AVCOL_SPC_BT470BG;   // what swscale's RGB to YUV conversion produces
    } else if (choice.format == ImageFormat::Webp) {
        // Lossless, so the BGRA values written come back unchanged.
        av_dict_set(options, "lossless", "1", 0);
    } else if (choice.format == ImageFormat::Tiff) {
        // The tiff encoder's own option, choosing LZW.
        av_dict_set(options, "compression_algo", "lzw", 0);
    }
}

bool OpenImageEncoder(const ImageCodecChoice& choice, const Frame& frame, const std::string& path, ImageCodec* codec,
                      std::string* error) {
    const AVCodec* encoder = avcodec_find_encoder_by_name(choice.encoder);
    if (!encoder) {
        *error = "cannot write " + path + ": this build of the FFmpeg libraries has no " +
                 ImageFormatName(choice.format) + " encoder (" + choice.encoder + ")";
        return false;
    }
    codec->context = avcodec_alloc_context3(encoder);
    if (!codec->context) {
        *error = "out of memory for " + path;
        return false;
    }
    AVCodecContext* context = codec->context;
    context->width = frame.width;
    context->height = frame.height;
    context->pix_fmt = choice.encodedPixels;
    // A video encoder is opened with a time base; for one picture at pts 0 its value does not
    // matter.
    context->time_base = AVRational{1, 25};
    context->sample_aspect_ratio = AVRational{1, 1};
    AVDictionary* options = nullptr;
    TuneImageEncoder(choice, context, &options);
    int code = avcodec_open2(context, encoder, &options);
    // avcodec_open2 leaves unrecognised entries in the dictionary; they are freed without being
    // reported.
    av_dict_free(&options);
    if (code < 0) {
        *error = "cannot start the " + std::string(encoder->name) + " encoder for " + path + ": " + FfmpegReason(code);
        return false;
    }
    return AllocatePacketAndPicture(codec, path, error);
}

bool FillPicture(ImageCodec* codec, const Frame& frame, const std::string& path, std::string* error) {
    AVFrame* picture = codec->picture;
    picture->format = codec->context->pix_fmt;
    picture->width = frame.width;
    picture->height = frame.height;
    picture->quality = codec->context->global_quality;   // what a fixed quality scale reads
    picture->pts = 0;
    // Alignment 0 lets the library choose it; the planes follow the pixel format set above.
    if (av_frame_get_buffer(picture, 0) < 0) {
        *error = "out of memory for " + path;
        return false;
    }
    if (picture->format == AV_PIX_FMT_BGRA) {
        CopyRowsToFrame(frame.bgra.data(), frame.width, frame.height, picture);
        return true;
    }
    AVPixelFormat pixels = static_cast<AVPixelFormat>(picture->format);
    codec->scaler = sws_getContext(frame.width, frame.height, AV_PIX_FMT_BGRA, frame.width, frame.height, pixels,
                                   SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
    if (!codec->scaler) {
        *error = "cannot convert BGRA to " + std::string(av_get_pix_fmt_name(pixels)) + " for " + path;
        return false;
    }
    const uint8_t* planes[4] = {frame.bgra.data(), nullptr, nullptr, nullptr};
    int strides[4] = {frame.width * 4, 0, 0, 0};
    // All rows, 0 to height, are converted from the packed BGRA plane into the picture's planes.
    sws_scale(codec->scaler, planes, strides, 0, frame.height, picture->data, picture->linesize);
    return true;
}

// The picture, then the end of input; every packet that comes out.
bool EncodePicture(ImageCodec* codec, const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
    int code = avcodec_send_frame(codec->context, codec->picture);
    // Sending a null frame after the picture drains the encoder, so the loop collects every packet
    // until the encoder signals the end.
    if (code >= 0) code = avcodec_send_frame(codec->context, nullptr);
    while (code >= 0) {
        code = avcodec_receive_packet(codec->context, codec->packet);
        if (code < 0) break;
        bytes->insert(bytes->end(), codec->packet->data, codec->packet->data + codec->packet->size);
        av_packet_unref(codec->packet);
    }
    // Success needs both a drain that ended with AVERROR_EOF and at least one byte. Any other
    // code, such as a failed send, is reported with its reason.
    if (code == AVERROR_EOF && !bytes->empty()) return true;
    if (code == AVERROR_EOF) code = AVERROR_BUG;   // the encoder gave nothing for a picture
    *error = "cannot encode " + path + ": " + FfmpegReason(code);
    return false;
}

}  // namespace

bool ReadFfmpegImage(const std::string& path, ImageFormat format, Frame* frame, std::string* error) {
    const ImageCodecChoice* choice = CodecChoiceFor(format);
    if (!choice) {
        *error = "cannot read " + path + ": not a format of the FFmpeg libraries";
        return false;
    }
    std::vector<uint8_t> bytes;
    // Bytes are read before any library call, so a missing or oversized file fails without
    // touching FFmpeg.
    if (!ReadFileBytes(path, kLargestImageFile, "image file formix reads", &bytes, error)) return false;
    if (bytes.empty()) {
        *error = path + " is empty";
        return false;
    }
    CaptureFfmpegLog();
    // Clears any earlier error line, so FfmpegReason reports only what this decode logs.
    ForgetFfmpegError();
    ImageCodec codec = NoImageCodec();
    bool read = OpenImageDecoder(*choice, path, &codec, error) && DecodePicture(&codec, format, bytes, path, error) &&
                ConvertPicture(&codec, path, frame, error);
    // Freed on success and on failure alike; `frame` keeps whatever ConvertPicture wrote.
    FreeImageCodec(&codec);
    return read;
}

bool EncodeFfmpegImage(const Frame& frame, ImageFormat format, const std::string& path, std::vector<uint8_t>* bytes,
                       std::string* error) {
    // Cleared first, and again at 815, so `bytes` is empty after any failure, partial packets
    // included.
    bytes->clear();
    const ImageCodecChoice* choice = CodecChoiceFor(format);
    if (!choice) {
        *error = "cannot write " + path + ": not a format of the FFmpeg libraries";
        return false;
    }
    CaptureFfmpegLog();
    ForgetFfmpegError();
    ImageCodec codec = NoImageCodec();
    bool encoded = OpenImageEncoder(*choice, frame, path, &codec, error) && FillPicture(&codec, frame, path, error) &&
                   EncodePicture(&codec, path, bytes, error);
    FreeImageCodec(&codec);
    if (!encoded) bytes->clear();
    return encoded;
}

// With the libraries every format is reported supported, and the arguments are unused.
bool FfmpegImagesSupported(const std::string&, ImageFormat, std::string*) { return true; }

#else  // !FORMIX_HAVE_VIDEO: the same functions, failing plainly.

namespace {

// The one message all three functions give in this build.
std::string NoSupport(const std::string& path, ImageFormat format) {
    return path + ": this build of formix has no " + ImageFormatName(format) +
           " support (it has no FFmpeg libraries; use PNG images or raw frames)";
}

}  // namespace

bool ReadFfmpegImage(const std::string& path, ImageFormat format, Frame*, std::string* error) {
    *error = NoSupport(path, format);
    return false;
}

bool EncodeFfmpegImage(const Frame&, ImageFormat format, const std::string& path, std::vector<uint8_t>* bytes,
                       std::string* error) {
    bytes->clear();
    *error = NoSupport(path, format);
    return false;
}

// Lets a caller learn that a format cannot be handled before doing any work on it.
bool FfmpegImagesSupported(const std::string& path, ImageFormat format, std::string* error) {
    *error = NoSupport(path, format);
    return false;
}

#endif
