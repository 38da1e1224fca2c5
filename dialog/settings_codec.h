// The settings-file codec: the slider values and formulas of a settings
// record as lines of text, over a byte source and a byte sink, so the same
// code reads and writes a memory buffer, a stdio file or, in the plug-in, a
// file opened by the settings dialog. No file or platform code here; the
// file functions of settings_file.h are built on it.
//
// The file, line by line; every line ends with one CR (0x0D) and no LF:
//   "%RGB-1.0"                                the header
//   8 slider lines                            a byte holding the number of
//                                             characters, then the value in
//                                             decimal
//   per formula (blue, green, red, alpha)     its text in pieces of 63 bytes,
//                                             each escaped into one line, then
//                                             one empty line
// docs/settings-file.md describes it byte for byte.
#pragma once

#include <cstddef>
#include <string>

#include "entry/settings_record.h"

constexpr char kSettingsHeader[] = "%RGB-1.0";
constexpr size_t kLinePieceBytes = 255;   // the most one ReadLine delivers
constexpr size_t kFormulaPieceBytes = 63; // formula bytes per written line
constexpr int kSliderMinimum = 0;
constexpr int kSliderMaximum = 255;

// Where bytes come from. readByte returns 1 with a byte, 0 at the end of the
// input, -1 when reading failed.
struct ByteSource {
    void* context;
    int (*readByte)(void* context, unsigned char* byte);
};

// Where bytes go. writeBytes returns true when it took all count bytes.
struct ByteSink {
    void* context;
    bool (*writeBytes)(void* context, const char* bytes, size_t count);
};

// The line reader's state over a source: the file line it is in, for
// messages, and the byte it read ahead after cutting a long line.
struct LineReader {
    ByteSource source;
    int lineNumber;        // file line the last ReadLine read from, from 1
    int linesEnded;        // CRs read so far
    int readAhead;         // a byte already read for the next line, or -1
    bool lineFeedAfterCr;  // some line began with LF: a CR LF file
};

enum class LineStatus {
    Complete,   // the line and its CR were read
    Cut,        // 255 bytes were read and the file line goes on
    Ended,      // the input ended before the line's CR
    Failed,     // reading failed
};

LineReader StartLineReader(ByteSource source);

// One line without its CR, at most 255 bytes; a longer file line comes in
// pieces of 255 bytes, each reported as Cut but the last.
LineStatus ReadLine(LineReader* reader, std::string* line);

// Writes the text and one CR. False when the sink refused any of it.
bool WriteLine(ByteSink* sink, const std::string& text);

// Escapes a piece of formula text for one line: printable ASCII stays, except
// " ' \ which get a backslash; 0x08..0x0D become \b \t \n \v \f \r; every
// other byte (0x01..0x1F, 0x80..0xFF) becomes a backslash and three octal
// digits.
std::string EscapeLine(const char* bytes, size_t count);

// Decodes one line: \ooo (one to three octal digits, low 8 bits), \b \f \n
// \r \t \v, a backslash before any other byte gives that byte. The decoded
// text ends at a decoded NUL, a NUL in the line or a backslash that ends the
// line.
std::string UnescapeLine(const std::string& line);

// Where an escape that a cut may have split begins at the end of a line
// piece (a lone backslash, or a backslash with fewer than three octal
// digits), or line.size() when the piece ends cleanly.
size_t UnfinishedEscapeStart(const std::string& line);

// The file's parts. The writers stop at the first byte the sink refuses and
// return false. The readers return false with a message naming the line
// that failed; what they read before it stays in the record:
// - ReadSettingsHeader changes nothing;
// - ReadSliderValues has stored the values of the lines before the failing
//   one (clamped to 0..255); the others keep theirs;
// - ReadFormulas empties all four formulas first, one by one as it comes to
//   them: the formulas before the failing one are complete, the failing one
//   holds the lines read of it, and the ones after it stay empty.
bool WriteSettingsHeader(ByteSink* sink);
bool WriteSliderValues(ByteSink* sink, const FilterSettings& settings);
bool WriteFormulas(ByteSink* sink, const FilterSettings& settings);
bool ReadSettingsHeader(LineReader* reader, std::string* error);
bool ReadSliderValues(LineReader* reader, FilterSettings* settings, std::string* error);
bool ReadFormulas(LineReader* reader, FilterSettings* settings, std::string* error);

// The whole file: header, sliders, formulas. Only the slider values and the
// formulas of the record are read or written. A formula field is written up
// to its first NUL and at most 1023 characters. ReadSettings leaves what the
// part readers above leave when it fails; ReadSettingsFile, built on it,
// leaves the record unchanged instead.
bool WriteSettings(ByteSink* sink, const FilterSettings& settings);
bool ReadSettings(ByteSource source, FilterSettings* settings, std::string* error);

// A slider line's value: the first byte (the character count) is skipped
// whatever it holds; the rest reads as a decimal integer with optional
// leading white space and sign, up to the first non-digit (no digits: 0),
// clamped to 0..255.
int SliderValueOfLine(const std::string& line);

// Memory as a source and a sink, for tests and for callers that hold the
// file's bytes themselves.
struct MemoryInput {
    const std::string* bytes;
    size_t position;
};
ByteSource MemorySource(MemoryInput* input);
ByteSink StringSink(std::string* output);

// Writes a file completely or not at all: writeContent fills a temporary
// file beside path, which then replaces path. When writeContent or anything
// else fails, the temporary file is removed and path is left as it was.
// writeContent gets the file's sink; it may wrap it (a test makes it fail
// part way, as a full disk does). Defined with the settings-file functions
// (settings_file.cpp).
bool WriteFileCompletely(const char* path, bool (*writeContent)(ByteSink* file, const void* content),
                         const void* content, std::string* error);
