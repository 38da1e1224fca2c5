// The settings-file codec: the format's line reader and writer, its escapes,
// and the header, slider and formula parts built on them.
#include "dialog/settings_codec.h"

#include <cstring>

namespace {

const char* const kFormulaNames[kFormulaCount] = {"blue", "green", "red", "alpha"};

bool IsOctalDigit(unsigned char c) { return c >= '0' && c <= '7'; }
bool IsDecimalDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// White space as the C library's number parsers skip it.
bool IsSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The letter escapes, in both directions: 0x08..0x0D.
const char kLetterEscapes[] = "btnvfr";
constexpr unsigned char kFirstLetterEscaped = 0x08;

// The next byte of the file, taking the one read ahead first.
int NextByte(LineReader* reader, unsigned char* byte) {
    if (reader->readAhead >= 0) {
        *byte = static_cast<unsigned char>(reader->readAhead);
        reader->readAhead = -1;
        return 1;
    }
    return reader->source.readByte(reader->source.context, byte);
}

// Called after a piece of 255 bytes. A CR right after it still ends this
// line: left for the next read, it would come back as an empty line, which
// ends a formula, and everything after it would shift by one field.
LineStatus EndFullPiece(LineReader* reader) {
    unsigned char byte;
    int got = NextByte(reader, &byte);
    if (got < 0) return LineStatus::Failed;
    if (got == 0) return LineStatus::Ended;
    if (byte == '\r') {
        ++reader->linesEnded;
        return LineStatus::Complete;
    }
    reader->readAhead = byte;
    return LineStatus::Cut;
}

std::string LinePrefix(const LineReader& reader) { return "line " + std::to_string(reader.lineNumber) + ": "; }

// The message for a line that could not be read; `expected` says what the
// line should have held.
std::string LineFailure(const LineReader& reader, LineStatus status, const std::string& line,
                        const std::string& expected) {
    if (status == LineStatus::Failed) return LinePrefix(reader) + "the file cannot be read";
    if (!line.empty()) return LinePrefix(reader) + "the file ends inside this line, before its CR";
    return LinePrefix(reader) + "the file ends where " + expected + " should be";
}

bool LineWasRead(LineStatus status) { return status == LineStatus::Complete || status == LineStatus::Cut; }

// A slider line: one byte holding the number of characters, then the
// characters of the value as the C library's itoa writes it.
std::string SliderLine(int32_t value) {
    std::string digits = std::to_string(value);
    return std::string(1, static_cast<char>(digits.size())) + digits;
}

// Reads one formula up to its empty line into field, which is empty.
// Decoded lines are appended while the running count of decoded characters,
// including lines already dropped, stays below 1024: once one line does not
// fit, the rest of the formula is dropped too, so a formula never keeps a
// later piece without an earlier one.
bool ReadFormula(LineReader* reader, int index, char* field, std::string* error) {
    size_t kept = 0, count = 0;
    // The end of a cut piece that may be half an escape goes to the front of
    // the next piece, so "\r" or "\033" is never decoded in two halves.
    std::string carried;
    for (;;) {
        std::string piece;
        LineStatus status = ReadLine(reader, &piece);
        if (!LineWasRead(status)) {
            std::string expected = std::string("the rest of the ") + kFormulaNames[index] +
                                   " formula or its closing empty line";
            *error = LineFailure(*reader, status, piece, expected);
            return false;
        }
        std::string raw = carried + piece;
        carried.clear();
        if (status == LineStatus::Cut) {
            size_t split = UnfinishedEscapeStart(raw);
            carried = raw.substr(split);
            raw.resize(split);
        }
        std::string text = UnescapeLine(raw);
        if (text.empty()) return true;
        if (count + text.size() < static_cast<size_t>(kFormulaBytes)) {
            std::memcpy(field + kept, text.data(), text.size());
            kept += text.size();
        }
        count += text.size();
    }
}

int ReadMemoryByte(void* context, unsigned char* byte) {
    MemoryInput* input = static_cast<MemoryInput*>(context);
    if (input->position >= input->bytes->size()) return 0;
    *byte = static_cast<unsigned char>((*input->bytes)[input->position++]);
    return 1;
}

bool AppendToString(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

}  // namespace

LineReader StartLineReader(ByteSource source) { return LineReader{source, 0, 0, -1, false}; }

LineStatus ReadLine(LineReader* reader, std::string* line) {
    line->clear();
    reader->lineNumber = reader->linesEnded + 1;
    bool startsFileLine = reader->readAhead < 0;   // a cut line's rest is not a new line
    for (;;) {
        unsigned char byte;
        int got = NextByte(reader, &byte);
        if (got < 0) return LineStatus::Failed;
        if (got == 0) return LineStatus::Ended;
        if (byte == '\r') {
            ++reader->linesEnded;
            return LineStatus::Complete;
        }
        if (byte == '\n' && line->empty() && startsFileLine && reader->linesEnded > 0)
            reader->lineFeedAfterCr = true;
        line->push_back(static_cast<char>(byte));
        if (line->size() == kLinePieceBytes) return EndFullPiece(reader);
    }
}

bool WriteLine(ByteSink* sink, const std::string& text) {
    if (!text.empty() && !sink->writeBytes(sink->context, text.data(), text.size())) return false;
    return sink->writeBytes(sink->context, "\r", 1);
}

std::string EscapeLine(const char* bytes, size_t count) {
    std::string line;
    for (size_t i = 0; i < count; ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '"' || c == '\'' || c == '\\') {
            line += '\\';
            line += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7F) {
            line += static_cast<char>(c);
        } else if (c >= kFirstLetterEscaped && c <= '\r') {
            line += '\\';
            line += kLetterEscapes[c - kFirstLetterEscaped];
        } else {
            // Always three digits, so a digit that follows in the text cannot
            // be taken as part of the escape.
            line += '\\';
            line += static_cast<char>('0' + (c >> 6));
            line += static_cast<char>('0' + ((c >> 3) & 7));
            line += static_cast<char>('0' + (c & 7));
        }
    }
    return line;
}

std::string UnescapeLine(const std::string& line) {
    std::string text;
    size_t i = 0;
    while (i < line.size() && line[i] != '\0') {
        char c = line[i++];
        if (c != '\\') {
            text += c;
            continue;
        }
        if (i == line.size() || line[i] == '\0') break;   // a backslash ends the line
        unsigned value = 0;
        if (IsOctalDigit(line[i])) {
            for (int digits = 0; digits < 3 && i < line.size() && IsOctalDigit(line[i]); ++digits)
                value = value * 8 + static_cast<unsigned>(line[i++] - '0');
            value &= 0xFF;
        } else {
            const char* letter = std::strchr(kLetterEscapes, line[i]);
            value = letter ? kFirstLetterEscaped + static_cast<unsigned>(letter - kLetterEscapes)
                           : static_cast<unsigned char>(line[i]);
            ++i;
        }
        if (value == 0) break;   // the text is a C string: a NUL ends it
        text += static_cast<char>(value);
    }
    return text;
}

size_t UnfinishedEscapeStart(const std::string& line) {
    size_t i = 0;
    while (i < line.size() && line[i] != '\0') {
        if (line[i] != '\\') {
            ++i;
            continue;
        }
        size_t start = i++;
        if (i == line.size()) return start;
        if (!IsOctalDigit(line[i])) {
            ++i;
            continue;
        }
        int digits = 0;
        while (digits < 3 && i < line.size() && IsOctalDigit(line[i])) ++i, ++digits;
        if (digits < 3 && i == line.size()) return start;
    }
    return line.size();
}

bool WriteSettingsHeader(ByteSink* sink) { return WriteLine(sink, kSettingsHeader); }

bool WriteSliderValues(ByteSink* sink, const FilterSettings& settings) {
    for (int j = 0; j < kSliderCount; ++j)
        if (!WriteLine(sink, SliderLine(settings.sliderValue[j]))) return false;
    return true;
}

// Each formula: pieces of 63 bytes, then the empty line; an empty formula is
// its empty line alone. At most 1023 characters are written, all a field can
// hold with its NUL, even when a field lacks its NUL.
bool WriteFormulas(ByteSink* sink, const FilterSettings& settings) {
    for (int i = 0; i < kFormulaCount; ++i) {
        const char* text = settings.formula[i];
        size_t length = strnlen(text, kFormulaBytes - 1);
        for (size_t at = 0; at < length; at += kFormulaPieceBytes) {
            size_t piece = length - at < kFormulaPieceBytes ? length - at : kFormulaPieceBytes;
            if (!WriteLine(sink, EscapeLine(text + at, piece))) return false;
        }
        if (!WriteLine(sink, "")) return false;
    }
    return true;
}

bool ReadSettingsHeader(LineReader* reader, std::string* error) {
    std::string line;
    LineStatus status = ReadLine(reader, &line);
    if (status == LineStatus::Failed || (status == LineStatus::Ended && line.empty())) {
        *error = LineFailure(*reader, status, line, "the header");
        return false;
    }
    if (line != kSettingsHeader) {
        *error = LinePrefix(*reader) + "not the settings-file header \"" + kSettingsHeader + "\"";
        if (line.find('\n') != std::string::npos) *error += " (a settings file's lines end with a CR, not LF)";
        return false;
    }
    if (status == LineStatus::Ended) {
        *error = LineFailure(*reader, status, line, "the header");
        return false;
    }
    return true;
}

bool ReadSliderValues(LineReader* reader, FilterSettings* settings, std::string* error) {
    for (int j = 0; j < kSliderCount; ++j) {
        std::string line;
        LineStatus status = ReadLine(reader, &line);
        if (!LineWasRead(status)) {
            *error = LineFailure(*reader, status, line, "the value of slider " + std::to_string(j));
            return false;
        }
        settings->sliderValue[j] = SliderValueOfLine(line);
    }
    return true;
}

bool ReadFormulas(LineReader* reader, FilterSettings* settings, std::string* error) {
    bool failed = false;
    for (int i = 0; i < kFormulaCount; ++i) {
        std::memset(settings->formula[i], 0, kFormulaBytes);
        if (!failed && !ReadFormula(reader, i, settings->formula[i], error)) failed = true;
    }
    return !failed;
}

bool WriteSettings(ByteSink* sink, const FilterSettings& settings) {
    return WriteSettingsHeader(sink) && WriteSliderValues(sink, settings) && WriteFormulas(sink, settings);
}

bool ReadSettings(ByteSource source, FilterSettings* settings, std::string* error) {
    LineReader reader = StartLineReader(source);
    if (ReadSettingsHeader(&reader, error) && ReadSliderValues(&reader, settings, error) &&
        ReadFormulas(&reader, settings, error))
        return true;
    // Each LF then opens a line, so no formula ever meets its empty line.
    if (reader.lineFeedAfterCr) *error += " (lines end with CR LF here; a settings file's lines end with a CR alone)";
    return false;
}

int SliderValueOfLine(const std::string& line) {
    size_t i = 1;
    while (i < line.size() && IsSpace(static_cast<unsigned char>(line[i]))) ++i;
    bool negative = i < line.size() && line[i] == '-';
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
    // Saturates past the slider range, so any number of digits is safe.
    long value = 0;
    for (; i < line.size() && IsDecimalDigit(static_cast<unsigned char>(line[i])); ++i)
        if (value <= kSliderMaximum) value = value * 10 + (line[i] - '0');
    if (negative) value = -value;
    return value < kSliderMinimum ? kSliderMinimum : value > kSliderMaximum ? kSliderMaximum : static_cast<int>(value);
}

ByteSource MemorySource(MemoryInput* input) { return ByteSource{input, ReadMemoryByte}; }

ByteSink StringSink(std::string* output) { return ByteSink{output, AppendToString}; }
