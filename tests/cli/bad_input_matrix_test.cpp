// Every command on the bad input a user meets: a damaged, missing or
// misnamed file, an output that cannot be made, a wrong argument. Each case
// gets its exit code and its message, and loses nothing: afterwards every
// file of the scratch folder is as it was (no output, no temporary file, an
// existing output and every input byte for byte), and a settings file that
// does not load leaves the record it was read into as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "media/frame.h"
#include "media/image_png.h"
#include "dialog/settings_file.h"
#include "tests/cli/cli_test_support.h"
#include "tests/cli/generator_module.h"

namespace {

// How a file the cases use is made; every name is in the scratch folder.
struct PreparedInput {
    // The file's name relative to the scratch folder; PrepareInputs passes it through Path before
    // it writes the file or makes the folder.
    std::string name;
    std::string bytes;
    // When set, the bytes are ignored and PrepareInputs makes the folder with mkdir. A folder
    // stands where a file is expected, such as folder.png as an input or taken.png as an output.
    bool folder;   // an empty folder of that name instead of a file
};

// One row of the matrix: a command line, the exit code it must end with, a piece of text it must
// print, and optionally what it reads from standard input. RunCase also checks that the scratch
// folder did not change.
struct BadInputCase {
    const char* name;
    // Resolved rewrites each word starting with '@' into a scratch-folder path. Other words,
    // including the empty string and the preset cases' bare in.png and out.png, reach the command
    // unchanged.
    std::vector<std::string> words;   // the command and its arguments; "@NAME" is NAME in the scratch folder
    int exitCode;
    // Matched with find, so a prefix or any fragment is enough. For example, "none_%03d.png (such
    // as " checks only the start of a message whose end names a file.
    std::string message;              // part of standard error; of standard output when the exit code is 0
    // Given to the process as its standard input. Only the "-" input cases need it. Empty means
    // the command sees standard input end at once, which the empty-standard-input case relies on.
    std::string standardInput = "";
};

// 1024 characters, one more than the 1023 that the formula field holds, so every command that
// takes formula text must reject it rather than cut it.
const std::string kTooLongFormula(1024, 'r');
// What every command that takes formula text says of one too long for the
// filter's formula field.
const std::string kTooLong = "the formula has 1024 characters; at most 1023 fit";
// 256 characters, one past the 255 a make label may have.
const std::string kLongText(256, 't');

// Videos and images other than PNG go through FFmpeg's libraries, which
// this build may not have.
#if FORMIX_HAVE_VIDEO
const char kNotAVideo[] = "text.mp4 is not a video file formix can read";
// The message depends on whether the build has FFmpeg. With it, the reader tries the bytes and
// rejects them. Without it, the command refuses before reading.
const char kNotAJpeg[] = "text.jpg: damaged or not a JPEG file";
#else
// Without video support, both the .mp4 and the .jpg input fail on the build's lack of support, not
// on their contents.
const char kNotAVideo[] = "text.mp4: this build of formix has no video support";
const char kNotAJpeg[] = "text.jpg: this build of formix has no JPEG support";
#endif
// Follows the file's own name in the message; the cases build the full text as name +
// kUnknownKind.
const char kUnknownKind[] = ": formix does not know this kind of file; it takes .png .jpg .jpeg .webp .tif .tiff .bmp";

// Raw frames of 2x1 pixels.
std::string RawFrames(int frames) { return std::string(static_cast<size_t>(frames) * 8, '\x40'); }

// Replaces every occurrence of from. The next search starts after the inserted text, so a
// replacement that contains from is never scanned again. For example, "a\rb" with "\r" to "\r\n"
// becomes "a\r\nb": the next search begins at index 3 and ends, where searching from index 2 would
// find the new "\r" and loop forever.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Turns module bytes into a std::string, so they can be cut with substr, edited by index and
// written with WriteBytes like the other inputs.
std::string ModuleText(std::vector<uint8_t> module) { return std::string(module.begin(), module.end()); }

// formix render of in.png into out.png with the options given.
std::vector<std::string> RenderImage(const std::vector<std::string>& options) {
    // Options come before the two paths, so a bad option is met while the input and output are
    // still the good in.png and a new out.png.
    std::vector<std::string> words = {"render"};
    words.insert(words.end(), options.begin(), options.end());
    words.insert(words.end(), {"@in.png", "@out.png"});
    return words;
}

// formix make of a filter titled T, then more options.
std::vector<std::string> Make(const std::string& module, const std::string& name,
                              const std::vector<std::string>& more = {}) {
    // The title is always given. Without it, "make: no title" would be the only failure, so each
    // Make case fails for its own reason instead.
    std::vector<std::string> words = {"make", "--module", module, "--name", name, "--title", "T"};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The generator module with one 32-bit field changed.
std::string ModuleWith(uint32_t at, uint32_t value) {
    // A fresh copy of the generator each time, so each bad module carries exactly one changed
    // field and fails on that field alone.
    std::vector<uint8_t> module = GeneratorModule();
    Store32(module, at, value);
    return ModuleText(module);
}

// The files made from a good PNG and a good settings file, each bad or in
// the way in one way.
std::vector<PreparedInput> PreparedInputs(const std::string& png, const std::string& settings) {
    // A PNG starts with an 8-byte signature, then IHDR's 4-byte length and 4-byte type. Width is
    // at bytes 16..19 and height at 20..23, so flipping bits of byte 20 changes the height. The
    // chunk's CRC no longer matches, and the reader reports "IHDR: CRC error" instead of reading a
    // wrong size.
    std::string damagedPng = png;
    damagedPng[20] ^= 0x55;   // in the height field of IHDR, which its CRC then contradicts
    // The good module's bytes; the copies below each differ from it in one place.
    std::string module = ModuleText(GeneratorModule());
    std::string wrongSignature = module;
    // Overwrites the byte at kModulePeHeader. Both make and info must then report "not a PE module
    // file" rather than parse further.
    wrongSignature[kModulePeHeader] = 'N';
    std::string withoutParm = module;
    withoutParm[kModuleParmTypeName + 2 + 2 * 3] = 'X';   // the type is named PARX
    // Every file a case reads or must leave alone. missing.qvs, missing.png, missing.qlm and the
    // missing folder are left out on purpose, so the cases can ask for them.
    return {
        {"in.png", png, false},
        {"cut.png", png.substr(0, png.size() / 2), false},
        {"signature.png", png.substr(0, 8), false},
        {"text.png", "no picture here\n", false},
        {"damaged.png", damagedPng, false},
        {"folder.png", "", true},
        {"two.raw", RawFrames(2), false},
        {"partial.raw", RawFrames(2) + "abc", false},
        {"empty.raw", "", false},
        {"text.mp4", "no video here\n", false},
        {"text.jpg", "no picture here\n", false},
        {"old.png", "the old picture", false},
        {"old.raw", "the old frames", false},
        {"taken.png", "", true},
        {"file", "a file, not a folder", false},
        {"good.qvs", settings, false},
        {"cut.qvs", settings.substr(0, settings.find("243") + 2), false},
        {"sliders.qvs", settings.substr(0, settings.find("243") + 4), false},
        {"header.qvs", "%RGB-1.1" + settings.substr(8), false},
        {"crlf.qvs", Replaced(settings, "\r", "\r\n"), false},
        {"unended.qvs", settings.substr(0, settings.size() - 1), false},
        {"empty.qvs", "", false},
        {"letters.qvs", Replaced(settings, "\x03" "243", "\x03" "abc"), false},
        {"folder.qvs", "", true},
        {"Formix.qlm", module, false},
        {"cut.qlm", module.substr(0, 0x300), false},
        {"sign.qlm", wrongSignature, false},
        {"far.qlm", ModuleWith(kModuleExportNameRva, 0x7FFFFFF0u), false},
        {"outside.qlm", ModuleWith(kModuleParmDataEntry, 0x7FFFFF00u), false},
        {"small.qlm", ModuleWith(kModuleParmDataEntry + 4, kSettingsRecordSize - 1), false},
        {"noparm.qlm", withoutParm, false},
        {"notes.qlm", "not a module\n", false},
        {"Taken.qlm", "an older module", false},
        {"Folder.qlm", "", true},
    };
}

// Grouped by command. A case with exit code 0 (the letters.qvs settings case) is matched against
// standard output. Every other case is matched against standard error.
const BadInputCase kCases[] = {
    // render: the input
    {"a missing input", {"render", "@missing.png", "@out.png"}, 1, "missing.png: No such file or directory"},
    {"an input that is a folder", {"render", "@folder.png", "@out.png"}, 1, "folder.png: Is a directory"},
    {"a file named .png that is not a PNG", {"render", "@text.png", "@out.png"}, 1, "text.png is not a PNG file"},
    {"a PNG cut short", {"render", "@cut.png", "@out.png"}, 1, "cut.png: the PNG file ends too soon"},
    {"a PNG of its signature alone", {"render", "@signature.png", "@out.png"}, 1,
     "signature.png: the PNG file ends too soon"},
    {"an empty raw file", {"render", "--size", "2x1", "@empty.raw", "@out.raw"}, 1, "empty.raw is empty: no frames"},
    {"a raw file ending inside a frame", {"render", "--size", "2x1", "@partial.raw", "@out.raw"}, 1,
     "partial.raw: input ends inside a frame (2 frames, then 3 of a frame's 8 bytes)"},
    {"standard input ending inside a frame", {"render", "--size", "2x1", "-", "@out.raw"}, 1,
     "formix: standard input: input ends inside a frame (1 frame, then 1 of a frame's 8 bytes)", RawFrames(1) + "x"},
    {"raw input without --size", {"render", "@two.raw", "@out.raw"}, 2,
     "formix: raw input needs its frame size: --size WxH"},
    {"a --size too large", {"render", "--size", "16384x16384", "@two.raw", "@out.raw"}, 2,
     "--size 16384x16384 is larger than formix takes"},
    {"a --size not of the form WxH", {"render", "--size", "2by1", "@two.raw", "@out.raw"}, 2,
     "--size takes WIDTHxHEIGHT"},
    {"a PNG with a damaged byte", {"render", "@damaged.png", "@out.png"}, 1,
     "damaged.png: damaged or unsupported PNG (IHDR: CRC error)"},
    {"empty standard input", {"render", "--size", "2x1", "-", "@out.raw"}, 1, "formix: standard input is empty"},
    {"a file named .mp4 that is not a video", {"render", "@text.mp4", "@out.png"}, 1, kNotAVideo},
    {"an empty input path", {"render", "", "@out.png"}, 2, "formix: render: an empty path"},
    // render: the output
    {"several frames for a PNG output", {"render", "--size", "2x1", "@two.raw", "@out.png"}, 1,
     "out.png holds one image, but the input has more than one frame"},
    {"an output in a missing folder", {"render", "@in.png", "@missing/out.png"}, 1,
     "missing/out.png: No such file or directory"},
    {"an output in a folder that is a file", {"render", "@in.png", "@file/out.png"}, 1,
     "file/out.png: Not a directory"},
    {"a video output in a missing folder", {"render", "@in.png", "@missing/out.mkv"}, 1,
     FORMIX_HAVE_VIDEO ? "missing/out.mkv: No such file or directory"
                       : "missing/out.mkv: this build of formix has no video"},
    {"an output that is a folder", {"render", "@in.png", "@taken.png"}, 1, "taken.png: Is a directory"},
    {"a failed render over an existing PNG", {"render", "-g", "g + foo", "@in.png", "@old.png"}, 1,
     "green formula:1:5: error: unknown name 'foo'"},
    {"a failed render over existing raw frames", {"render", "--size", "2x1", "@partial.raw", "@old.raw"}, 1,
     "input ends inside a frame"},
    {"a clip whose time runs past the limit", {"render", "--size", "2x1", "--time", "2147483647", "@two.raw",
     "@old.raw"}, 1, "frame 1 would have a time past 2147483647"},
    {"an output of a kind formix does not know", {"render", "@in.png", "@out.xyz"}, 2, "out.xyz" + std::string(kUnknownKind)},
    {"an output without an extension", {"render", "@in.png", "@out"}, 2, "out" + std::string(kUnknownKind)},
    {"an input of a kind formix does not know", {"render", "@Formix.qlm", "@out.png"}, 2,
     "Formix.qlm" + std::string(kUnknownKind)},
    {"a file named .jpg that is not a JPEG", {"render", "@text.jpg", "@out.png"}, 1, kNotAJpeg},
    {"a still of several frames for a PNG output", {"render", "--frames", "2", "@in.png", "@out.png"}, 1,
     "out.png holds one image, but the input has more than one frame"},
    // render: numbered image sequences
    {"an output pattern without a frame number", {"render", "@in.png", "@out_%%.png"}, 2,
     "out_%%.png: a pattern without a frame number"},
    {"an output pattern with two frame numbers", {"render", "@in.png", "@out_%d_%d.png"}, 2,
     "a sequence's names have one frame number, not two"},
    {"a '%' that is no frame number", {"render", "@in.png", "@out_%x.png"}, 2,
     "a '%' starts the frame number (%d, %04d), or is written %% for itself"},
    {"a frame number in a folder's name", {"render", "@in.png", "@out_%d/a.png"}, 2,
     "the frame number belongs in the file's name, not in a folder's"},
    {"a frame number of more digits than any number has", {"render", "@in.png", "@out_%010d.png"}, 2,
     "a frame number has at most 9 digits"},
    {"a sequence of videos", {"render", "@in.png", "@clip_%03d.mp4"}, 2,
     "clip_%03d.mp4: a numbered sequence is of images"},
    {"an input pattern no file has", {"render", "@none_%03d.png", "@out.png"}, 1,
     "none_%03d.png (such as "},
    {"an empty output path", {"render", "@in.png", ""}, 2, "formix: render: an empty path"},
    {"no output path", {"render", "@in.png"}, 2, "formix: render needs an OUTPUT"},
    // render: options
    {"a formula with a syntax error", RenderImage({"-r", "r +"}), 1,
     "red formula:1:4: error: unexpected end of formula"},
    {"a formula longer than 1023 characters", RenderImage({"-b", kTooLongFormula}), 2, "formix: -b: " + kTooLong},
    {"a single formula longer than 1023 characters", RenderImage({"--single", kTooLongFormula}), 2,
     "formix: --single: " + kTooLong},
    {"an unknown option", RenderImage({"--colour"}), 2, "formix: render: unknown option '--colour'"},
    {"an option without its value", {"render", "@in.png", "@out.png", "-r"}, 2, "formix: -r needs a value"},
    {"a slider number out of 0..7", RenderImage({"--slider", "8=1"}), 2,
     "--slider takes J=V with a slider number J from 0 to 7: '8=1'"},
    {"a slider value that is not a number", RenderImage({"--slider", "1=x"}), 2,
     "--slider 1 takes a value from 0 to 255: 'x'"},
    {"a slider without =", RenderImage({"--slider", "3"}), 2, "--slider takes J=V"},
    {"--single and -a both", RenderImage({"--single", "x", "-a", "y"}), 2,
     "formix: --single and -a both give the alpha formula"},
    {"a frame rate of 0", RenderImage({"--fps", "0"}), 2, "--fps takes a rate above 0 and at most 1000: '0'"},
    {"--frames for a video", {"render", "--frames", "3", "@text.mp4", "@out.raw"}, 2,
     "text.mp4 is a video"},
    {"--frames for an image sequence", {"render", "--frames", "3", "@in_%d.png", "@out.raw"}, 2,
     "in_%d.png is a numbered image sequence"},
    {"--frames 0", RenderImage({"--frames", "0"}), 2, "--frames takes a whole number from 1 to 1000000: '0'"},
    {"--frames past the limit", RenderImage({"--frames", "1000001"}), 2,
     "--frames takes a whole number from 1 to 1000000: '1000001'"},
    {"a time that is not a number", RenderImage({"--time", "soon"}), 2,
     "--time takes a whole number from 0 to 2147483647: 'soon'"},
    {"an empty settings file name", RenderImage({"--settings", ""}), 2, "formix: --settings needs a file name"},

    // check
    {"check: a formula with a syntax error", {"check", "-r", "r + foo"}, 1,
     "red formula:1:5: error: unknown name 'foo'\n  r + foo\n      ^~~\n"},
    {"check: an unknown argument", {"check", "extra"}, 2, "formix: check: unknown argument 'extra'"},
    {"check: an option without its value", {"check", "-b"}, 2, "formix: -b needs a value"},
    {"check: a slider value out of range", {"check", "--slider", "1=256"}, 2,
     "--slider 1 takes a value from 0 to 255: '256'"},
    {"check: an empty settings file name", {"check", "--settings", ""}, 2, "formix: --settings needs a file name"},
    {"check: a formula longer than 1023 characters", {"check", "-a", kTooLongFormula}, 2, "formix: -a: " + kTooLong},

    // compile
    {"compile: no formula", {"compile"}, 2, "formix: compile takes one formula"},
    {"compile: two formulas", {"compile", "r", "g"}, 2, "formix: compile takes one formula"},
    {"compile: a syntax error", {"compile", "(r + g"}, 1, "formula:1:7: error: unexpected end of formula"},
    {"compile: an empty formula", {"compile", ""}, 1, "formula:1:1: error: the formula is empty"},
    {"compile: a formula of a comment alone", {"compile", "// only"}, 1,
     "formula:1:8: error: the formula is empty (only a comment)"},
    {"check: a formula of a comment alone", {"check", "-g", "// brighten"}, 1,
     "green formula:1:12: error: the formula is empty (only a comment)"},
    {"compile: a formula longer than 1023 characters", {"compile", kTooLongFormula}, 2, "formix: " + kTooLong},
    {"compile: -- without a formula", {"compile", "--"}, 2, "formix: compile takes one formula"},

    // settings
    {"settings: a slider line that is not a number loads as 0", {"settings", "@letters.qvs"}, 0,
     "slider 0:        16\nslider 1:         0\n"},
    {"settings: --write into a missing folder", {"settings", "--write", "@missing/out.qvs"}, 1,
     "missing/out.qvs: No such file or directory"},
    {"settings: --write over a folder", {"settings", "--write", "@folder.qvs"}, 1,
     "folder.qvs: Is a directory"},
    {"settings: --write over a file with a bad slider", {"settings", "--write", "@good.qvs", "--slider", "1=x"}, 2,
     "--slider 1 takes a value from 0 to 255: 'x'"},
    {"settings: --write with a formula longer than 1023 characters",
     {"settings", "--write", "@good.qvs", "-r", kTooLongFormula}, 2, "formix settings: -r: " + kTooLong},
    {"settings: formula options without --write", {"settings", "@good.qvs", "-r", "255-r"}, 2,
     "the formula, slider and --settings options need --write FILE.qvs"},
    {"settings: --write without a name", {"settings", "--write"}, 2, "--write needs a file name"},
    {"settings: two files", {"settings", "@good.qvs", "@cut.qvs"}, 2, "one settings file at a time"},
    {"settings: an unknown option", {"settings", "--colour", "@good.qvs"}, 2, "unknown option '--colour'"},
    {"settings: an empty settings file name", {"settings", "--write", "@good.qvs", "--settings", ""}, 2,
     "--settings needs a file name"},

    // make
    {"make: a missing generator module", Make("@missing.qlm", "Glow"), 1, "missing.qlm: No such file or directory"},
    {"make: a generator module that is a folder", Make("@Folder.qlm", "Glow"), 1, "Folder.qlm: Is a directory"},
    {"make: a truncated module", Make("@cut.qlm", "Glow"), 1, "cut.qlm: malformed PE headers"},
    {"make: a module with the wrong signature", Make("@sign.qlm", "Glow"), 1, "sign.qlm: not a PE module file"},
    {"make: an export name beyond the file", Make("@far.qlm", "Glow"), 1, "far.qlm: no readable export directory"},
    {"make: settings record data beyond the file", Make("@outside.qlm", "Glow"), 1,
     "outside.qlm: malformed resource directory"},
    {"make: a PARM too small for a settings record", Make("@small.qlm", "Glow"), 1,
     "small.qlm: the PARM resource is smaller than a settings record (8299 bytes)"},
    {"make: a target that exists", Make("@Formix.qlm", "Taken"), 1, "Taken.qlm already exists"},
    {"make: a target that is a folder", Make("@Formix.qlm", "Folder"), 1, "Folder.qlm already exists"},
    {"make: a --dir that is missing", Make("@Formix.qlm", "Glow", {"--dir", "@missing"}), 1,
     "cannot create a file in "},
    {"make: a --dir that is a file", Make("@Formix.qlm", "Glow", {"--dir", "@file"}), 1, "file: Not a directory"},
    {"make: a name with a dot", Make("@Formix.qlm", "a.b"), 2,
     "the module name 'a.b' may hold only letters, digits, '_' and '-'"},
    {"make: a name of nine characters", Make("@Formix.qlm", "Abcdefghi"), 2, "must have 1 to 8 characters"},
    {"make: the generator's own name", Make("@Formix.qlm", "formix"), 2, "is reserved"},
    {"make: a device name", Make("@Formix.qlm", "NUL"), 2, "is a device name on Windows"},
    {"make: a map offered with its own slider",
     Make("@Formix.qlm", "Glow", {"--offer-map", "1=M", "--offer-slider", "3=S"}), 2,
     "map 1 is built from sliders 2 and 3 and cannot be offered together with slider 3"},
    {"make: a label longer than 255 characters", Make("@Formix.qlm", "Glow", {"--offer-slider", "1=" + kLongText}), 2,
     "--offer-slider 1: the label is longer than 255 characters"},
    {"make: no title", {"make", "--module", "@Formix.qlm", "--name", "Glow"}, 2, "needs a title"},
    {"make: an unknown option", Make("@Formix.qlm", "Glow", {"--colour"}), 2, "unknown argument '--colour'"},
    {"make: a bad slider", Make("@Formix.qlm", "Glow", {"--slider", "9=1"}), 2, "slider number J from 0 to 7: '9=1'"},
    {"make: an empty settings file name", Make("@Formix.qlm", "Glow", {"--settings", ""}), 2,
     "--settings needs a file name"},
    {"make: a formula longer than 1023 characters", Make("@Formix.qlm", "Glow", {"-g", kTooLongFormula}), 2,
     "formix make: -g: " + kTooLong},

    // info
    {"info: a missing module", {"info", "@missing.qlm"}, 1, "missing.qlm: No such file or directory"},
    {"info: a folder", {"info", "@Folder.qlm"}, 1, "Folder.qlm: Is a directory"},
    {"info: a file that is not a module", {"info", "@notes.qlm"}, 1, "notes.qlm: not a PE module file"},
    {"info: an empty file", {"info", "@empty.raw"}, 1, "empty.raw: not a PE module file"},
    {"info: a truncated module", {"info", "@cut.qlm"}, 1, "cut.qlm: malformed PE headers"},
    {"info: a module without a settings record", {"info", "@noparm.qlm"}, 1,
     "noparm.qlm carries no settings record (PARM 16000)"},
    {"info: an unknown option", {"info", "--json"}, 2, "formix: info: unknown option '--json'"},
    {"info: two modules", {"info", "@Formix.qlm", "@noparm.qlm"}, 2, "info takes one module file; '"},
    {"info: a name like an option, after --", {"info", "--", "--help"}, 1, "cannot open --help: No such file"},

    // demo
    {"demo: a name not ending in .png", {"demo", "@demo.raw"}, 2, "formix: demo writes one PNG file"},
    {"demo: two names", {"demo", "@a.png", "@b.png"}, 2, "formix: demo writes one PNG file"},
    {"demo: a missing folder", {"demo", "@missing/demo.png"}, 1, "missing/demo.png: No such file or directory"},
    {"demo: a folder that is a file", {"demo", "@file/demo.png"}, 1, "file/demo.png: Not a directory"},
    {"demo: an output that is a folder", {"demo", "@taken.png"}, 1, "taken.png: Is a directory"},
    {"demo: an unknown option", {"demo", "--quiet"}, 2, "formix: demo: unknown option '--quiet'"},

    // help
    {"help: a name that is no command", {"help", "paint"}, 2,
     "formix: help: no command 'paint'; the commands are info, compile, settings, render, check, make, demo, "
     "bench, presets, studio, help"},
    {"help: two names", {"help", "render", "check"}, 2, "help takes one command name; 'check' is one too many"},
    {"presets: a name that is no effect", {"presets", "no-such-effect"}, 1,
     "formix: no preset is named 'no-such-effect' (formix presets lists them)"},
    {"presets: an unknown option", {"presets", "--all"}, 2, "formix: presets: unexpected argument '--all'"},
    {"presets: two names", {"presets", "sepia", "sepia"}, 2, "formix: presets: unexpected argument 'sepia'"},
    {"render: a preset that is no effect", {"render", "--preset", "no-such-effect", "in.png", "out.png"}, 2,
     "no preset is named 'no-such-effect'"},
    {"render: a preset with a formula", {"render", "--preset", "sepia", "-r", "r", "in.png", "out.png"}, 2,
     "--preset gives the formulas: it cannot go with -r"},
    {"check: a preset with a settings file", {"check", "--settings", "x.qvs", "--preset", "sepia"}, 2,
     "--preset gives the formulas: it cannot go with --settings"},
    {"bench: a preset that is no effect", {"bench", "--preset", "no-such-effect", "--runs", "1"}, 1,
     "no preset is named 'no-such-effect'"},
};

// Settings files that do not load. Each is given to every command that
// reads one, and to ReadSettingsFile itself.
struct UnloadableSettings {
    // The file's name in the scratch folder, given with an "@" so SettingsReaders' commands
    // resolve it.
    const char* file;
    // Text each reading command must print on standard error. ExpectFailedReadKeepsTheRecord also
    // requires ReadSettingsFile's own error to appear within that output.
    const char* message;
};

const UnloadableSettings kUnloadableSettings[] = {
    {"missing.qvs", "missing.qvs: No such file or directory"},
    {"folder.qvs", "folder.qvs: line 1: the file cannot be read: Is a directory"},
    {"empty.qvs", "empty.qvs: line 1: the file ends where the header should be"},
    {"header.qvs", "header.qvs: line 1: not the settings-file header \"%RGB-1.0\""},
    {"cut.qvs", "cut.qvs: line 3: the file ends inside this line, before its CR"},
    {"sliders.qvs", "sliders.qvs: line 4: the file ends where the value of slider 2 should be"},
    {"unended.qvs",
     "unended.qvs: line 17: the file ends where the rest of the alpha formula or its closing empty line should be"},
    {"crlf.qvs", "(lines end with CR LF here; a settings file's lines end with a CR alone)"},
};

// The commands that read a settings file, given `file`; each fails with 1.
std::vector<std::vector<std::string>> SettingsReaders(const std::string& file) {
    // Five commands, each of which must stop with exit code 1 on an unloadable file. The --write
    // command names good.qvs and the render names old.png, so a reader that wrote anyway would
    // show up as a changed file.
    return {
        {"settings", file},
        {"settings", "--write", "@good.qvs", "--settings", file},
        {"check", "--settings", file},
        {"render", "--settings", file, "@in.png", "@old.png"},
        Make("@Formix.qlm", "Glow", {"--settings", file}),
    };
}

// What a failed read of a settings file must do: say why, as the command
// did, and leave every byte of the record it was reading into as it was.
void ExpectFailedReadKeepsTheRecord(const std::string& path, const std::string& shown) {
    // The record starts filled with the pattern i*7+3, taken modulo 256: byte 0 is 3, byte 1 is
    // 10, and byte 37 wraps to 6. A reader that zeroed, defaulted or partly filled the record
    // would almost surely change some byte.
    FilterSettings record;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    // A copy taken before the read; memcmp compares it with the record over every byte, padding
    // included.
    const FilterSettings before = record;
    std::string error;
    EXPECT_FALSE(ReadSettingsFile(path.c_str(), &record, &error));
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_FALSE(error.empty());
    // The direct read's error must appear inside the text the command printed. This ties the
    // command's message to the library's wording rather than letting the command say something
    // else.
    EXPECT_NE(shown.find(error), std::string::npos) << error;
}

using FolderContents = std::map<std::string, std::string>;

// The names that were added, removed or changed.
std::vector<std::string> Differences(const FolderContents& before, const FolderContents& after) {
    // Removed and changed names come from the pass over before, and added names from the pass over
    // after. Each pass is in the maps' sorted order, so the same change always gives the same
    // vector, and an empty vector means the folder is as it was.
    std::vector<std::string> names;
    for (const auto& entry : before) {
        auto now = after.find(entry.first);
        if (now == after.end()) names.push_back(entry.first + " (removed)");
        else if (now->second != entry.second) names.push_back(entry.first + " (changed)");
    }
    for (const auto& entry : after)
        if (!before.count(entry.first)) names.push_back(entry.first + " (added)");
    return names;
}

class BadInputMatrixTest : public ScratchFolderTest {
protected:
    void PrepareInputs() {
        // A small image whose bytes are i*11, so no two neighbouring bytes are equal and a damaged
        // byte stands out.
        Frame image;
        ResizeFrame(&image, 3, 2);
        for (size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = static_cast<uint8_t>(i * 11);
        FilterSettings settings;
        // Zeroes the whole record, padding and the unused ends of the formula fields included, so
        // good.qvs depends only on the values set below.
        std::memset(&settings, 0, sizeof settings);
        const char* formulas[kFormulaCount] = {"b", "g", "255-r", "a"};
        for (int k = 0; k < kFormulaCount; ++k) std::strcpy(settings.formula[k], formulas[k]);
        // Slider 0 is 16, the value the letters.qvs case expects printed. Slider 1 is 243, the
        // text that cut.qvs, sliders.qvs and letters.qvs search for to decide where to cut or what
        // to replace.
        settings.sliderValue[0] = 16;
        settings.sliderValue[1] = 243;
        std::string error;
        // in.png and good.qvs are written with formix's own writers and read back. The damaged and
        // cut variants in PreparedInputs then derive from the exact bytes the readers must accept.
        ASSERT_TRUE(WritePng(Path("in.png"), image, &error)) << error;
        ASSERT_TRUE(WriteSettingsFile(Path("good.qvs").c_str(), settings, &error)) << error;
        for (const PreparedInput& input : PreparedInputs(ReadBytes(Path("in.png")), ReadBytes(Path("good.qvs")))) {
            if (input.folder)
                ASSERT_EQ(mkdir(Path(input.name).c_str(), 0755), 0) << input.name;
            else
                WriteBytes(Path(input.name), input.bytes);
        }
    }

    // Runs the case's command and holds it to its exit code and message;
    // nothing in the folder may change.
    CommandRun RunCase(const BadInputCase& c) {
        // The snapshot is taken before the run, so any file the command adds, removes or rewrites,
        // including a temporary one left behind, shows in Differences.
        const FolderContents before = Contents();
        CommandRun run = RunFormix(Resolved(c.words), c.standardInput);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Standard output is checked only when success is expected. Every failing case is held to
        // standard error.
        const std::string& shown = c.exitCode == 0 ? run.out : run.err;
        EXPECT_NE(shown.find(c.message), std::string::npos) << shown;
        EXPECT_EQ(Differences(before, Contents()), std::vector<std::string>{});
        // The run is returned, so a caller can look further at what the command printed, as the
        // settings test does with its standard error.
        return run;
    }

private:
    // Only a leading '@' is replaced: "@missing/out.png" becomes the scratch path of
    // missing/out.png. The empty-word check lets "" reach the command as an empty path.
    std::vector<std::string> Resolved(const std::vector<std::string>& words) const {
        std::vector<std::string> resolved;
        for (const std::string& word : words)
            resolved.push_back(!word.empty() && word[0] == '@' ? Path(word.substr(1)) : word);
        return resolved;
    }

    // Every name in the folder with its bytes; a folder as a mark of its own.
    FolderContents Contents() const {
        // Maps each name in the scratch folder to its bytes. A folder cannot be read as bytes, so
        // it gets a fixed mark instead.
        FolderContents contents;
        for (const std::string& name : Names()) {
            struct stat status;
            // stat follows the name. If it fails, the name is treated as a file and ReadBytes
            // reads it.
            bool folder = stat(Path(name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
            contents[name] = folder ? "(a folder)" : ReadBytes(Path(name));
        }
        return contents;
    }
};

// The inputs are prepared once and shared by all cases. This works only because RunCase requires
// each case to leave every file as it was, so no case sees another's leftovers.
TEST_F(BadInputMatrixTest, EachBadInputHasItsExitCodeAndMessageAndLosesNothing) {
    PrepareInputs();
    for (const BadInputCase& c : kCases) {
        // Names the failing case in every expectation's output, since one test runs all the rows.
        SCOPED_TRACE(c.name);
        RunCase(c);
    }
}

// Runs each unloadable settings file through each of the five reading commands, then through
// ReadSettingsFile directly, comparing the record before and after.
TEST_F(BadInputMatrixTest, ASettingsFileThatDoesNotLoadStopsEveryCommandAndChangesNoRecord) {
    PrepareInputs();
    for (const UnloadableSettings& settings : kUnloadableSettings)
        for (const std::vector<std::string>& words : SettingsReaders(std::string("@") + settings.file)) {
            // Every command from SettingsReaders has at least two words, so words[1] exists. The
            // trace shows the command with the file that broke it.
            SCOPED_TRACE(words[0] + " " + words[1] + " ... with " + settings.file);
            // Exit code 1 and the file's message for every reader. The folder must also stay
            // unchanged, so a failed --write over good.qvs or render over old.png leaves those
            // bytes intact.
            CommandRun run = RunCase(BadInputCase{"", words, 1, settings.message});
            // Reads the same file directly and requires its error to appear in the command's
            // standard error, with the record untouched.
            ExpectFailedReadKeepsTheRecord(Path(settings.file), run.err);
        }
}

}  // namespace
