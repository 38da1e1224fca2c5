// The settings-file codec over memory: exact bytes written, every escape,
// round trips, slider clamping, the formula length limit, long lines, and
// what a failed read leaves in the record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dialog/settings_codec.h"

namespace {

// The four formulas in the order a file stores them: blue, green, red, alpha; the first three keep
// their channel within 20..235, and alpha passes through unchanged.
const char* const kLimiterFormulas[kFormulaCount] = {"(b<20)?20:(b>235?235:b)", "(g<20)?20:(g>235?235:g)",
                                                     "(r<20)?20:(r>235?235:r)", "a"};

// A record whose fields outside the file show whether a read touched them.
FilterSettings Record(const std::vector<int32_t>& sliders, const std::vector<std::string>& formulas) {
    FilterSettings settings;
    // Zeroing the whole record first leaves unset sliders at 0 and unset formulas empty, and it
    // makes whole-record memcmp comparisons independent of padding.
    std::memset(&settings, 0, sizeof settings);
    settings.size = kSettingsRecordSize;
    // The title lies outside the file, so it must still read "kept title" after any read.
    std::strcpy(settings.title, "kept title");
    for (size_t j = 0; j < sliders.size(); ++j) settings.sliderValue[j] = sliders[j];
    // Each formula is copied without a terminator; the memset has already put NULs after it.
    for (size_t i = 0; i < formulas.size(); ++i)
        std::memcpy(settings.formula[i], formulas[i].data(), formulas[i].size());
    return settings;
}

// 77 and the "old" texts mark every slider and formula that a read did not replace.
FilterSettings OldRecord() { return Record({77, 77, 77, 77, 77, 77, 77, 77}, {"old b", "old g", "old r", "old a"}); }

std::string Written(const FilterSettings& settings) {
    std::string bytes;
    ByteSink sink = StringSink(&bytes);
    // A failed write is reported here, but the bytes written so far are still returned.
    EXPECT_TRUE(WriteSettings(&sink, settings));
    return bytes;
}

bool Read(const std::string& bytes, FilterSettings* settings, std::string* error) {
    // The input holds a pointer to bytes and reads from position 0, so the string must outlive the
    // call.
    MemoryInput input{&bytes, 0};
    return ReadSettings(MemorySource(&input), settings, error);
}

// Lines joined, each with its CR.
std::string File(const std::vector<std::string>& lines) {
    std::string bytes;
    // A CR alone ends each line, the last one included, as the codec writes them.
    for (const std::string& line : lines) bytes += line + "\r";
    return bytes;
}

// The header and eight slider lines of the given values.
std::vector<std::string> Head(const std::vector<int>& sliders = {0, 0, 0, 0, 0, 0, 0, 0}) {
    std::vector<std::string> lines = {"%RGB-1.0"};
    for (int value : sliders) {
        std::string digits = std::to_string(value);
        // A slider line is a byte holding the digit count, then the decimal digits: 243 gives the
        // byte 3 followed by "243".
        lines.push_back(std::string(1, static_cast<char>(digits.size())) + digits);
    }
    return lines;
}

std::vector<std::string> Plus(std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
}

std::string Formula(const FilterSettings& settings, int i) { return settings.formula[i]; }

std::vector<int32_t> Sliders(const FilterSettings& settings) {
    return std::vector<int32_t>(settings.sliderValue, settings.sliderValue + kSliderCount);
}

// The lines of formula 0 in a written file: after the header and sliders,
// up to and including its empty line.
std::vector<std::string> FirstFormulaLines(const std::string& bytes) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (int n = 0;; ++n) {
        size_t end = bytes.find('\r', start);
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        if (n < 1 + kSliderCount) continue;
        lines.push_back(line);
        // Formula 0's closing empty line is kept in the result, so every expected list of lengths
        // ends in 0.
        if (line.empty()) return lines;
    }
}

TEST(SettingsCodecTest, WritesTheLimiterFileByteForByte) {
    // Slider 16 is written as the byte 2 and "16", each unset slider as the byte 1 and "0"; each
    // formula fits one line and is followed by its empty line.
    const char expected[] =
        "%RGB-1.0\r"
        "\x02" "16\r"
        "\x03" "243\r"
        "\x01" "0\r" "\x01" "0\r" "\x01" "0\r" "\x01" "0\r" "\x01" "0\r" "\x01" "0\r"
        "(b<20)?20:(b>235?235:b)\r\r"
        "(g<20)?20:(g>235?235:g)\r\r"
        "(r<20)?20:(r>235?235:r)\r\r"
        "a\r\r";
    FilterSettings settings = Record({16, 243}, {kLimiterFormulas, kLimiterFormulas + kFormulaCount});
    EXPECT_EQ(Written(settings), std::string(expected, sizeof expected - 1));
}

// Escapes, a split formula, an empty one, and slider values outside 0..255,
// which are written as the record holds them (reading clamps them).
TEST(SettingsCodecTest, WritesEscapesPiecesAndSignsByteForByte) {
    // INT32_MIN has 11 characters, so its count byte is 0x0B; the 64-byte second formula is cut
    // after 63 bytes, and the empty third formula is its empty line alone.
    const char expected[] =
        "%RGB-1.0\r"
        "\x01" "0\r" "\x01" "9\r" "\x02" "10\r" "\x03" "255\r" "\x03" "256\r" "\x02" "-7\r"
        "\x0B" "-2147483648\r" "\x0A" "2147483647\r"
        "a\\\"b\\'c\\\\d\\te\\r\\nf\\033\\344\x7F~\r\r"
        "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\ry\r\r"
        "\r"
        "\\001\\037 \\200\\377\\b\\v\\f\r\r";
    FilterSettings settings = Record({0, 9, 10, 255, 256, -7, INT32_MIN, INT32_MAX},
                                     {"a\"b'c\\d\te\r\nf\x1B\xE4\x7F~", std::string(63, 'x') + "y", "",
                                      "\x01\x1F \x80\xFF\b\v\f"});
    EXPECT_EQ(Written(settings), std::string(expected, sizeof expected - 1));
}

// Printable bytes and 0x7F stay as they are, quotes and backslash get a backslash, the b t n v f r
// controls get their letter, and any other byte becomes a backslash and three octal digits.
TEST(SettingsCodecTest, EscapesEachKindOfByte) {
    struct Case {
        std::string text, line;
    } cases[] = {
        {" AZaz09~\x7F", " AZaz09~\x7F"},
        {"\"'\\", "\\\"\\'\\\\"},
        {"\b\t\n\v\f\r", "\\b\\t\\n\\v\\f\\r"},
        {"\x01\x07\x0E\x1B\x1F", "\\001\\007\\016\\033\\037"},
        {"\x80\xE4\xFF", "\\200\\344\\377"},
        {"\x01" "1", "\\0011"},   // always three digits: the 1 stays a 1
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeLine(c.text.data(), c.text.size()), c.line) << c.line;
}

// \400 is 256, whose low 8 bits are 0, so it decodes to a NUL and ends the line as \0 does; \777
// is 511, giving 0xFF.
TEST(SettingsCodecTest, UnescapesEachForm) {
    struct Case {
        std::string line, text;
    } cases[] = {
        {"plain text", "plain text"},
        {"\\101\\7\\12x", "A\x07\nx"},            // one to three octal digits
        {"\\1011", "A1"},                          // never more than three
        {"\\777\\401", "\xFF\x01"},                // only the low 8 bits count
        {"\\8\\9", "89"},                          // not octal: the digit itself
        {"\\b\\f\\n\\r\\t\\v", "\b\f\n\r\t\v"},
        {"\\q\\\\\\\"\\'", "q\\\"'"},              // any other byte: itself
        {"ab\\", "ab"},                            // a final backslash ends the line
        {"ab\\0cd", "ab"},                         // so does a decoded NUL
        {"ab\\400cd", "ab"},                       // ... from 0400 as well
        {std::string("ab\0cd", 5), "ab"},          // and a NUL in the line
        {"\\", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(UnescapeLine(c.line), c.text) << c.line;
}

TEST(SettingsCodecTest, EveryByteSurvivesEscapingAsAtMostFourBytes) {
    // Byte 0 is left out because a NUL ends a line; every other byte must come back alone, in at
    // most a backslash and three digits, and never as a CR that would split the line.
    for (int c = 1; c < 256; ++c) {
        char byte = static_cast<char>(c);
        std::string line = EscapeLine(&byte, 1);
        EXPECT_LE(line.size(), 4u) << c;
        EXPECT_EQ(line.find('\r'), std::string::npos) << c;
        EXPECT_EQ(UnescapeLine(line), std::string(1, byte)) << c;
    }
}

TEST(SettingsCodecTest, SaveThenLoadRestoresSlidersAndFormulasExactly) {
    // everyByte holds bytes 1..255 once each; longest repeats it and is cut to 1023, the most a
    // field holds beside its NUL.
    std::string everyByte;
    for (int c = 1; c < 256; ++c) everyByte += static_cast<char>(c);
    std::string longest;
    while (longest.size() < 1023) longest += everyByte;
    longest.resize(1023);
    // In the last set, 1023 backslashes escape to 2046 bytes, 63 quotes to 126, and 64 bytes of
    // 0xE4 to 256.
    std::vector<std::vector<std::string>> formulaSets = {
        {kLimiterFormulas, kLimiterFormulas + kFormulaCount},
        {"\"quoted\" and 'single'", "back\\slash\\", "(r + g) / 2 +\r\n\tsin(t)\r\n", everyByte},
        {"", "", "", ""},
        {longest, std::string(1023, '\\'), std::string(63, '"'), std::string(64, '\xE4')},
    };
    for (const std::vector<std::string>& formulas : formulaSets) {
        FilterSettings saved = Record({0, 1, 16, 99, 100, 128, 243, 255}, formulas);
        // The read goes over OldRecord, so any field it did not replace would keep its old text.
        FilterSettings loaded = OldRecord();
        std::string error;
        ASSERT_TRUE(Read(Written(saved), &loaded, &error)) << error;
        EXPECT_EQ(Sliders(loaded), Sliders(saved));
        // Comparing whole formula arrays, not strings, also shows that a read clears each field
        // past its text; otherwise "old b" would survive behind an empty formula.
        EXPECT_EQ(std::memcmp(loaded.formula, saved.formula, sizeof saved.formula), 0) << formulas[0];
    }
}

TEST(SettingsCodecTest, ReadingTouchesOnlySlidersAndFormulas) {
    FilterSettings saved = Record({1, 2, 3, 4, 5, 6, 7, 8}, {"b", "g", "r", "a"});
    FilterSettings loaded = OldRecord();
    std::strcpy(loaded.title, "title of the working record");
    loaded.singleFormula = 1;
    // Only the sliders and formulas of the expected record come from the saved one; the byte-wise
    // comparison then covers title, singleFormula, size and padding.
    FilterSettings expected = loaded;
    std::memcpy(expected.sliderValue, saved.sliderValue, sizeof saved.sliderValue);
    std::memcpy(expected.formula, saved.formula, sizeof saved.formula);
    std::string error;
    ASSERT_TRUE(Read(Written(saved), &loaded, &error)) << error;
    EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof expected), 0);
}

// Pieces of 63 bytes, the last shorter, then the empty line.
TEST(SettingsCodecTest, CutsFormulasIntoLinesOf63Bytes) {
    struct Case {
        size_t length;
        std::vector<size_t> lineLengths;
    } cases[] = {
        {0, {0}},           {1, {1, 0}},          {62, {62, 0}},
        {63, {63, 0}},      {64, {63, 1, 0}},     {126, {63, 63, 0}},
        {127, {63, 63, 1, 0}},
        {1023, {63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 63, 15, 0}},
    };
    for (const Case& c : cases) {
        std::vector<size_t> lengths;
        // Only formula 0 is set; 1023 bytes make 16 pieces of 63, which is 1008, plus a piece of
        // 15.
        for (const std::string& line : FirstFormulaLines(Written(Record({}, {std::string(c.length, 'x')}))))
            lengths.push_back(line.size());
        EXPECT_EQ(lengths, c.lineLengths) << c.length;
    }
}

// All 1024 bytes of a field without a NUL: the 1023 that a field can hold.
TEST(SettingsCodecTest, WritesAtMost1023CharactersOfAFieldWithoutNul) {
    FilterSettings full = Record({}, {});
    // All kFormulaBytes of field 1 are filled with 'f', leaving the field no NUL.
    std::memset(full.formula[1], 'f', kFormulaBytes);
    FilterSettings loaded = OldRecord();
    std::string error;
    ASSERT_TRUE(Read(Written(full), &loaded, &error)) << error;
    EXPECT_EQ(Formula(loaded, 1), std::string(1023, 'f'));
}

TEST(SettingsCodecTest, SliderLinesReadClampedAndIgnoreTheCountByte) {
    struct Case {
        std::string line;
        int value;
    } cases[] = {
        {"\x02" "16", 16},
        {"\x03" "300", 255},
        {"\x02-5", 0},
        {"\x09" "16", 16},           // the count byte is not checked
        {"716", 16},                  // whatever it holds
        {"\x03" "08", 8},             // decimal, leading zeros allowed
        {"\x04 \t+7", 7},             // white space and sign, as the C library reads numbers
        {"\x03" "12a", 12},           // digits up to the first non-digit
        {"\x01x", 0},                 // no digits
        {"\x01", 0},
        {"", 0},                      // an empty line
        {"\x14" "99999999999999999999", 255},
        {"\x15-99999999999999999999", 0},
        {std::string("\x02" "4\0" "9", 4), 4},
    };
    // The first byte is skipped whatever it holds, and the rest is read as a decimal number and
    // clamped to 0..255: in "716" the 7 is the count byte, and the NUL stops the digits at 4.
    for (const Case& c : cases) EXPECT_EQ(SliderValueOfLine(c.line), c.value) << c.line;

    FilterSettings loaded = OldRecord();
    std::string error;
    // The slider lines give 255, 0 and 16, then 0 for the empty line and for "x", then 1, 2 and 3;
    // the four empty lines after them are four empty formulas.
    std::vector<std::string> lines = {"%RGB-1.0", "\x03" "300", "\x02-5", "\x09" "16", "", "\x01x", "\x01" "1",
                                      "\x01" "2", "\x01" "3", "", "", "", ""};
    ASSERT_TRUE(Read(File(lines), &loaded, &error)) << error;
    EXPECT_EQ(Sliders(loaded), (std::vector<int32_t>{255, 0, 16, 0, 0, 1, 2, 3}));
}

TEST(SettingsCodecTest, AnyOtherHeaderFailsOnLine1AndChangesNothing) {
    std::vector<std::string> headers = {"", "%RGB-1.", "%RGB-1.0 ", "%rgb-1.0", "RGB-1.0", "%RGB-1.0\n"};
    for (size_t at = 0; at < 8; ++at) {
        // Each of the header's eight characters is raised by one in turn, giving eight more
        // headers that differ from it in a single byte.
        std::string header = kSettingsHeader;
        header[at] = static_cast<char>(header[at] + 1);
        headers.push_back(header);
    }
    std::string rest = File(Plus(Head(), {"b", "", "g", "", "r", "", "a", ""}));
    for (const std::string& header : headers) {
        FilterSettings loaded = OldRecord();
        FilterSettings before = loaded;
        std::string error;
        EXPECT_FALSE(Read(header + "\r" + rest, &loaded, &error)) << header;
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
        EXPECT_EQ(std::memcmp(&loaded, &before, sizeof before), 0) << header;
    }
}

// What each kind of failure leaves: the lines read before it, as the parts
// of the codec store them. (The file function leaves the record unchanged.)
TEST(SettingsCodecTest, AFailedReadNamesTheLineAndKeepsWhatWasReadBeforeIt) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
        std::vector<int32_t> sliders;
        std::vector<std::string> formulas;
    } cases[] = {
        {"empty file", "", "line 1: the file ends where the header should be", {77, 77, 77, 77, 77, 77, 77, 77},
         {"old b", "old g", "old r", "old a"}},
        {"header without CR", "%RGB-1.0", "line 1: the file ends inside this line, before its CR",
         {77, 77, 77, 77, 77, 77, 77, 77}, {"old b", "old g", "old r", "old a"}},
        {"three sliders", File({"%RGB-1.0", "\x01" "1", "\x01" "2", "\x01" "3"}),
         "line 5: the file ends where the value of slider 3 should be", {1, 2, 3, 77, 77, 77, 77, 77},
         {"old b", "old g", "old r", "old a"}},
        {"green unfinished", File(Plus(Head({1, 2, 3, 4, 5, 6, 7, 8}), {"b1", "b2", "", "g1"})),
         "line 14: the file ends where the rest of the green formula or its closing empty line should be",
         {1, 2, 3, 4, 5, 6, 7, 8}, {"b1b2", "g1", "", ""}},
        {"no last empty line", File(Plus(Head(), {"b", "", "g", "", "r", "", "a"})),
         "line 17: the file ends where the rest of the alpha formula or its closing empty line should be",
         {0, 0, 0, 0, 0, 0, 0, 0}, {"b", "g", "r", "a"}},
        {"last line without CR", File(Plus(Head(), {"b", "", "g", "", "r", "", "a"})) + "z",
         "line 17: the file ends inside this line, before its CR", {0, 0, 0, 0, 0, 0, 0, 0}, {"b", "g", "r", "a"}},
    };
    for (const Case& c : cases) {
        FilterSettings loaded = OldRecord();
        std::string error;
        EXPECT_FALSE(Read(c.bytes, &loaded, &error)) << c.name;
        EXPECT_EQ(error, c.message) << c.name;
        EXPECT_EQ(Sliders(loaded), c.sliders) << c.name;
        for (int i = 0; i < kFormulaCount; ++i) EXPECT_EQ(Formula(loaded, i), c.formulas[i]) << c.name << " " << i;
        EXPECT_STREQ(loaded.title, "kept title") << c.name;
    }
}

TEST(SettingsCodecTest, CrLfLineEndsFailAndSaySo) {
    std::string bytes;
    for (char c : Written(Record({16, 243}, {kLimiterFormulas, kLimiterFormulas + kFormulaCount}))) {
        bytes += c;
        if (c == '\r') bytes += '\n';
    }
    FilterSettings loaded = OldRecord();
    std::string error;
    EXPECT_FALSE(Read(bytes, &loaded, &error));
    // The LF after the last CR starts a line of its own that never ends.
    EXPECT_EQ(error,
              "line 18: the file ends inside this line, before its CR (lines end with CR LF here; a settings "
              "file's lines end with a CR alone)");
}

TEST(SettingsCodecTest, AReadFailureOfTheSourceFails) {
    struct FailingAfter {
        std::string bytes;
        size_t position;
    } source{File(Plus(Head(), {"b", "", "g"})), 0};
    // The callback returns 1 for each byte it hands out and -1 once all are gone; the reader
    // reports this as unreadable, not as the file's end.
    auto readByte = [](void* context, unsigned char* byte) {
        FailingAfter* s = static_cast<FailingAfter*>(context);
        if (s->position == s->bytes.size()) return -1;
        *byte = static_cast<unsigned char>(s->bytes[s->position++]);
        return 1;
    };
    FilterSettings loaded = OldRecord();
    std::string error;
    EXPECT_FALSE(ReadSettings(ByteSource{&source, readByte}, &loaded, &error));
    EXPECT_EQ(error, "line 13: the file cannot be read");
}

// The running count of a formula grows by every decoded line, kept or not:
// the line that brings it to 1024 and every later one are dropped, and the
// next formula still reads from its own lines.
TEST(SettingsCodecTest, KeepsOnlyTheLinesBeforeTheOneThatReaches1024Characters) {
    auto plain = [](size_t n) { return std::string(n, 'p'); };
    auto escaped = [](size_t n) {   // n decoded characters from 4n bytes
        std::string line;
        for (size_t k = 0; k < n; ++k) line += "\\101";
        return line;
    };
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string kept;
    } cases[] = {
        {"1030 in five lines", {plain(250), plain(250), plain(250), plain(250), plain(30)}, plain(1000)},
        {"1023 fit", {plain(250), plain(250), plain(250), plain(250), plain(23)}, plain(1023)},
        {"1024 do not", {plain(250), plain(250), plain(250), plain(250), plain(24)}, plain(1000)},
        {"later short line dropped too", {plain(250), plain(250), plain(250), plain(250), plain(30), "q"},
         plain(1000)},
        {"decoded length counts", {escaped(60), plain(250), plain(250), plain(250), plain(213)},
         std::string(60, 'A') + plain(963)},
        {"decoded length counts, one more", {escaped(60), plain(250), plain(250), plain(250), plain(214)},
         std::string(60, 'A') + plain(750)},
    };
    // Four lines of 250 make 1000; 30 more reach 1030, so that line and the later "q" are dropped.
    // 23 more make 1023 and fit, and 24 make 1024 and do not. The escaped line counts 60, so 60 +
    // 750 + 213 fits and 214 does not.
    for (const Case& c : cases) {
        std::vector<std::string> lines = Plus(Head(), c.lines);
        // The empty line closes blue, green has one line and its empty line, and the last two
        // empty lines are empty red and alpha formulas.
        lines = Plus(lines, {"", "green", "", "", ""});
        FilterSettings loaded = OldRecord();
        std::string error;
        ASSERT_TRUE(Read(File(lines), &loaded, &error)) << c.name << ": " << error;
        EXPECT_EQ(Formula(loaded, 0), c.kept) << c.name;
        EXPECT_EQ(Formula(loaded, 1), "green") << c.name;
    }
}

TEST(SettingsCodecTest, LinesEndAtATrailingBackslashOrADecodedNul) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;   // of the blue formula, before its empty line
        std::string blue;
    } cases[] = {
        {"trailing backslash", {"ab\\", "cd"}, "abcd"},
        {"decoded NUL", {"ab\\0cd", "ef"}, "abef"},
        {"NUL byte in the line", {std::string("ab\0cd", 5), "ef"}, "abef"},
    };
    for (const Case& c : cases) {
        FilterSettings loaded = OldRecord();
        std::string error;
        // A formula's lines are joined with nothing between them, so the point where each line
        // stops shows at the seam: "ab" and "cd" give "abcd".
        ASSERT_TRUE(Read(File(Plus(Plus(Head(), c.lines), {"", "g", "", "r", "", "a", ""})), &loaded, &error))
            << c.name << ": " << error;
        EXPECT_EQ(Formula(loaded, 0), c.blue) << c.name;
        EXPECT_EQ(Formula(loaded, 1), "g") << c.name;
    }
    // A line that decodes to nothing is the formula's end, as an empty line is.
    FilterSettings loaded = OldRecord();
    std::string error;
    // The "g" after the backslash line is then green's first line.
    ASSERT_TRUE(Read(File(Plus(Head(), {"b", "\\", "g", "", "r", "", "a", ""})), &loaded, &error)) << error;
    EXPECT_EQ(Formula(loaded, 0), "b");
    EXPECT_EQ(Formula(loaded, 1), "g");
}

// Lines longer than the written ones (a file made by hand or by another
// program) come in pieces of 255 bytes and join up again: a line of exactly
// 255 bytes gives no extra empty piece, and an escape across a cut decodes
// whole.
TEST(SettingsCodecTest, LongLinesJoinUpAcrossTheirPieces) {
    struct Case {
        const char* name;
        std::string line;
        std::string blue;
    } cases[] = {
        {"254 bytes", std::string(254, 'p'), std::string(254, 'p')},
        {"255 bytes", std::string(255, 'p'), std::string(255, 'p')},
        {"256 bytes", std::string(256, 'p'), std::string(256, 'p')},
        {"510 bytes", std::string(510, 'p'), std::string(510, 'p')},
        {"600 bytes", std::string(600, 'p'), std::string(600, 'p')},
        {"\\r\\n across the cut", std::string(254, 'p') + "\\r\\nq", std::string(254, 'p') + "\r\nq"},
        {"\\101 cut after 1", std::string(254, 'p') + "\\101q", std::string(254, 'p') + "Aq"},
        {"\\101 cut after 2", std::string(253, 'p') + "\\101q", std::string(253, 'p') + "Aq"},
        {"\\101 cut after 3", std::string(252, 'p') + "\\101q", std::string(252, 'p') + "Aq"},
        {"\\101 ends the piece", std::string(251, 'p') + "\\101q", std::string(251, 'p') + "Aq"},
        {"\\\\ before the cut", std::string(253, 'p') + "\\\\101", std::string(253, 'p') + "\\101"},
    };
    // 600 bytes arrive as pieces of 255, 255 and 90. With 254 p's, a backslash is the 255th byte
    // and its escape continues in the next piece. With 253, an escaped backslash fills bytes 254
    // and 255, so "101" stays plain digits.
    for (const Case& c : cases) {
        FilterSettings loaded = OldRecord();
        std::string error;
        ASSERT_TRUE(Read(File(Plus(Head(), {c.line, "", "g", "", "r", "", "a", ""})), &loaded, &error))
            << c.name << ": " << error;
        EXPECT_EQ(Formula(loaded, 0), c.blue) << c.name;
        EXPECT_EQ(Formula(loaded, 1), "g") << c.name;
        EXPECT_EQ(Formula(loaded, 3), "a") << c.name;
    }
}

TEST(SettingsCodecTest, ErrorsNameTheFileLineOfALongLine) {
    std::string bytes = File(Head()) + std::string(600, 'p');
    FilterSettings loaded = OldRecord();
    std::string error;
    EXPECT_FALSE(Read(bytes, &loaded, &error));
    EXPECT_EQ(error, "line 10: the file ends inside this line, before its CR");
}

// A sink that takes `room` bytes, then refuses, and counts the calls made
// after refusing.
struct FullDisk {
    size_t room;
    std::string bytes;
    int callsAfterRefusing;
    bool refused;
};

bool WriteToFullDisk(void* context, const char* bytes, size_t count) {
    FullDisk* disk = static_cast<FullDisk*>(context);
    // Calls are counted once refused is set, so a writer that keeps writing after a refusal shows
    // a nonzero count.
    if (disk->refused) ++disk->callsAfterRefusing;
    // A call is either appended whole or refused whole: with room 5 and 3 bytes held, a 3-byte
    // write is refused and appends nothing.
    if (disk->bytes.size() + count > disk->room) {
        disk->refused = true;
        return false;
    }
    disk->bytes.append(bytes, count);
    return true;
}

TEST(SettingsCodecTest, AWriteStopsAtTheFirstRefusedByteAndFails) {
    // The 100 backslashes escape to 200 bytes, so the rooms tried end inside slider lines and
    // inside escaped formula lines alike.
    FilterSettings settings = Record({16, 243}, {"x", std::string(100, '\\'), "", "a"});
    std::string whole = Written(settings);
    // Every room short of the full output must fail, with no call after the refusal, and the
    // accepted bytes must be a prefix of the full output.
    for (size_t room = 0; room < whole.size(); ++room) {
        FullDisk disk{room, "", 0, false};
        ByteSink sink{&disk, WriteToFullDisk};
        EXPECT_FALSE(WriteSettings(&sink, settings)) << room;
        EXPECT_EQ(disk.callsAfterRefusing, 0) << room;
        EXPECT_EQ(whole.compare(0, disk.bytes.size(), disk.bytes), 0) << room;
    }
    // Room for exactly the full output is enough, so the writer never asks to write more bytes
    // than the output holds.
    FullDisk roomy{whole.size(), "", 0, false};
    ByteSink sink{&roomy, WriteToFullDisk};
    EXPECT_TRUE(WriteSettings(&sink, settings));
    EXPECT_EQ(roomy.bytes, whole);
}

}  // namespace
