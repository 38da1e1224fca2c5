/*
 * Installs a process-wide FFmpeg log callback that prints nothing. It keeps the last error-level
 * line under a mutex, so FfmpegReason can add it to the text of an error code. Callers call
 * CaptureFfmpegLog once, then ForgetFfmpegError before a piece of work, then FfmpegReason on
 * failure, which clears the line again.
 */
#include "media/ffmpeg_messages.h"

#if FORMIX_HAVE_VIDEO

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <cctype>
#include <cstdarg>
#include <mutex>

namespace {

std::mutex gLibraryLogMutex;
std::string gLastLibraryError;

void KeepLibraryError(void* context, int level, const char* format, va_list arguments) {
    // Lower levels are more severe in libavutil, so fatal and panic lines are kept too. Warnings,
    // info and debug lines are dropped.
    if (level > AV_LOG_ERROR) return;
    char line[512];
    int printPrefix = 0;   // no "[codec @ 0x...]" prefix
    va_list copy;
    // Formatting consumes the va_list, so it works on a copy.
    va_copy(copy, arguments);
    av_log_format_line2(context, level, format, copy, line, sizeof line, &printPrefix);
    va_end(copy);
    std::string text = line;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    if (text.empty()) return;
    std::lock_guard<std::mutex> lock(gLibraryLogMutex);
    gLastLibraryError = text;
}

}  // namespace

void CaptureFfmpegLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(KeepLibraryError); });
}

void ForgetFfmpegError() {
    std::lock_guard<std::mutex> lock(gLibraryLogMutex);
    gLastLibraryError.clear();
}

std::string FfmpegReason(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    std::string reason = text;
    std::lock_guard<std::mutex> lock(gLibraryLogMutex);
    // The detail is added only when it says something other than the code's own text, which avoids
    // "X (X)".
    if (!gLastLibraryError.empty() && gLastLibraryError != reason) reason += " (" + gLastLibraryError + ")";
    gLastLibraryError.clear();
    return reason;
}

#endif
