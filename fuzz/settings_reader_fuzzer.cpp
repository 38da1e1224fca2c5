// Any bytes as a settings file. Reading must not crash; it changes only
// the sliders and formulas; a slider read is within 0..255 and a formula
// holds at most 1023 characters; a file read completely writes back into
// bytes that read to the same record; and the file-level reader leaves
// the record exactly as it was when it fails.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "dialog/settings_codec.h"
#include "dialog/settings_file.h"
#include "fuzz/fuzz_check.h"

namespace {

// A record whose every byte is known: formulas and sliders included, so a
// field the reader left alone can be told from one it wrote.
FilterSettings PatternRecord() {
    FilterSettings record;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(&record);
    for (size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + 5);
    for (int i = 0; i < kFormulaCount; ++i) std::snprintf(record.formula[i], kFormulaBytes, "old formula %d", i);
    for (int j = 0; j < kSliderCount; ++j) record.sliderValue[j] = 300 + j;   // not a value a file can give
    return record;
}

// Everything outside the sliders and formulas.
bool SameOtherFields(const FilterSettings& a, const FilterSettings& b) {
    FilterSettings x = a, y = b;
    std::memset(x.sliderValue, 0, sizeof x.sliderValue);
    std::memset(y.sliderValue, 0, sizeof y.sliderValue);
    std::memset(x.formula, 0, sizeof x.formula);
    std::memset(y.formula, 0, sizeof y.formula);
    return std::memcmp(&x, &y, sizeof x) == 0;
}

bool SameSlidersAndFormulas(const FilterSettings& a, const FilterSettings& b) {
    if (std::memcmp(a.sliderValue, b.sliderValue, sizeof a.sliderValue) != 0) return false;
    for (int i = 0; i < kFormulaCount; ++i)
        if (std::strcmp(a.formula[i], b.formula[i]) != 0) return false;
    return true;
}

void CheckFields(const FilterSettings& read, const FilterSettings& before) {
    FUZZ_CHECK(SameOtherFields(read, before));
    for (int j = 0; j < kSliderCount; ++j)
        FUZZ_CHECK(read.sliderValue[j] == before.sliderValue[j] || (read.sliderValue[j] >= 0 && read.sliderValue[j] <= 255));
    for (int i = 0; i < kFormulaCount; ++i) FUZZ_CHECK(std::memchr(read.formula[i], 0, kFormulaBytes) != nullptr);
}

void CheckRoundTrip(const FilterSettings& read) {
    std::string written;
    ByteSink sink = StringSink(&written);
    FUZZ_CHECK(WriteSettings(&sink, read));
    FilterSettings again = PatternRecord();
    MemoryInput input{&written, 0};
    std::string error;
    FUZZ_CHECK(ReadSettings(MemorySource(&input), &again, &error));
    FUZZ_CHECK(SameSlidersAndFormulas(again, read));
}

std::string ScratchPath() { return "/tmp/formix-settings-fuzz-" + std::to_string(getpid()) + ".qvs"; }

void CheckFileReader(const std::string& bytes) {
    static const std::string path = ScratchPath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return;
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    const FilterSettings before = PatternRecord();
    FilterSettings record = before;
    std::string error;
    if (!ReadSettingsFile(path.c_str(), &record, &error)) {
        FUZZ_CHECK(std::memcmp(&record, &before, sizeof record) == 0);
        FUZZ_CHECK(!error.empty());
    }
    std::remove(path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const FilterSettings before = PatternRecord();
    FilterSettings record = before;
    MemoryInput input{&bytes, 0};
    std::string error;
    bool read = ReadSettings(MemorySource(&input), &record, &error);
    CheckFields(record, before);
    if (read) CheckRoundTrip(record);
    else FUZZ_CHECK(!error.empty());
    CheckFileReader(bytes);
    return 0;
}
