#include "media/media_path.h"

#include <cctype>

namespace {

struct ExtensionKind {
    const char* extension;
    MediaKind kind;
    ImageFormat format;   // for images
};

// Video: the containers formix picks a codec for (media/video_io.h) and
// those whose default codec libavformat writes and reads back, frame for
// frame, even for a few frames that do not change. Other names libavformat
// knows are not taken: some are image sequences, some need sizes or pixel
// formats formix does not write, and some lose such frames (.ogv) or make
// files too short to read back (.ts).
const ExtensionKind kExtensions[] = {
    {".png", MediaKind::Image, ImageFormat::Png},   {".jpg", MediaKind::Image, ImageFormat::Jpeg},
    {".jpeg", MediaKind::Image, ImageFormat::Jpeg}, {".webp", MediaKind::Image, ImageFormat::Webp},
    {".tif", MediaKind::Image, ImageFormat::Tiff},  {".tiff", MediaKind::Image, ImageFormat::Tiff},
    {".bmp", MediaKind::Image, ImageFormat::Bmp},   {".raw", MediaKind::Raw, ImageFormat::Png},
    {".bgra", MediaKind::Raw, ImageFormat::Png},    {".mp4", MediaKind::Video, ImageFormat::Png},
    {".m4v", MediaKind::Video, ImageFormat::Png},   {".mov", MediaKind::Video, ImageFormat::Png},
    {".mkv", MediaKind::Video, ImageFormat::Png},   {".avi", MediaKind::Video, ImageFormat::Png},
    {".webm", MediaKind::Video, ImageFormat::Png},  {".mpg", MediaKind::Video, ImageFormat::Png},
    {".mpeg", MediaKind::Video, ImageFormat::Png},  {".flv", MediaKind::Video, ImageFormat::Png},
    {".wmv", MediaKind::Video, ImageFormat::Png},   {".nut", MediaKind::Video, ImageFormat::Png},
};

bool EndsWithExtension(const std::string& path, const std::string& extension) {
    if (path.size() <= extension.size()) return false;
    for (size_t i = 0; i < extension.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(path[path.size() - extension.size() + i])) != extension[i])
            return false;
    return path[path.size() - extension.size() - 1] != '/';   // "dir/.png" is a hidden file without extension
}

const ExtensionKind* KindOfName(const std::string& path) {
    for (const ExtensionKind& entry : kExtensions)
        if (EndsWithExtension(path, entry.extension)) return &entry;
    return nullptr;
}

std::string ExtensionsOf(MediaKind kind) {
    std::string list;
    for (const std::string& extension : MediaExtensions(kind)) list += (list.empty() ? "" : " ") + extension;
    return list;
}

}  // namespace

std::vector<std::string> MediaExtensions(MediaKind kind) {
    std::vector<std::string> extensions;
    for (const ExtensionKind& entry : kExtensions)
        if (entry.kind == kind) extensions.push_back(entry.extension);
    return extensions;
}

std::string TakenExtensions() {
    return ExtensionsOf(MediaKind::Image) + " (images), " + ExtensionsOf(MediaKind::Raw) + " - (raw frames), " +
           ExtensionsOf(MediaKind::Video) + " (video)";
}

bool ClassifyMediaPath(const std::string& path, MediaPath* media, std::string* error) {
    media->sequence = false;
    media->format = ImageFormat::Png;
    if (path == "-") {
        media->kind = MediaKind::Raw;
        return true;
    }
    const ExtensionKind* entry = KindOfName(path);
    if (!entry) {
        *error = path + ": formix does not know this kind of file; it takes " + TakenExtensions();
        return false;
    }
    media->kind = entry->kind;
    media->format = entry->format;
    // In the name of a video or of raw frames a '%' is just a character,
    // but a frame number there would be a sequence of what formix does not
    // read as one.
    std::string notPattern;
    PatternResult pattern = ParseSequencePattern(path, &media->pattern, &notPattern);
    if (media->kind != MediaKind::Image && pattern == PatternResult::Pattern) {
        *error = path + ": a numbered sequence is of images (" + ExtensionsOf(MediaKind::Image) + ")";
        return false;
    }
    if (media->kind != MediaKind::Image) return true;
    if (pattern == PatternResult::Bad) *error = notPattern;
    media->sequence = pattern == PatternResult::Pattern;
    return pattern != PatternResult::Bad;
}
