// FilterSettings: everything that defines one filter. One fixed 8300-byte
// layout serves as the module's PARM resource, as the working copy inside
// the filter state and as the record a generated module carries.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int kFormulaCount = 4;     // 0 blue, 1 green, 2 red, 3 alpha
constexpr int kSliderCount = 8;
constexpr int kMapCount = 4;         // map k is built from sliders 2k and 2k+1
constexpr int kTextBytes = 256;      // title, author, labels: NUL-terminated
constexpr int kFormulaBytes = 1024;  // at most 1023 characters and a NUL
constexpr int32_t kSettingsRecordSize = 8300;

// Packed to byte alignment: the record sits at offset 26046 of the filter
// state, which is not a multiple of 4, and is copied to and from files and
// resources as raw bytes. All integers are 32-bit little-endian.
#pragma pack(push, 1)
struct FilterSettings {
    int32_t size;                 // 8300, carried unchanged
    int32_t standalone;           // nonzero in a generated filter
    int32_t singleFormula;        // formula 3 alone writes all four bytes
    int32_t sliderValue[kSliderCount];
    int32_t showDialog;           // standalone filter shows its slider dialog
    int32_t reserved[3];
    int32_t mapUsed[kMapCount];   // offered in the standalone dialog
    int32_t sliderUsed[kSliderCount];
    char title[kTextBytes];
    char author[kTextBytes];
    char moduleName[kTextBytes];
    char fourthText[kTextBytes];
    char mapLabel[kMapCount][kTextBytes];
    char sliderLabel[kSliderCount][kTextBytes];
    char formula[kFormulaCount][kFormulaBytes];
};
#pragma pack(pop)

static_assert(sizeof(FilterSettings) == kSettingsRecordSize, "settings record size");
static_assert(alignof(FilterSettings) == 1, "settings record is byte-aligned");
static_assert(offsetof(FilterSettings, standalone) == 4, "layout");
static_assert(offsetof(FilterSettings, singleFormula) == 8, "layout");
static_assert(offsetof(FilterSettings, sliderValue) == 12, "layout");
static_assert(offsetof(FilterSettings, showDialog) == 44, "layout");
static_assert(offsetof(FilterSettings, reserved) == 48, "layout");
static_assert(offsetof(FilterSettings, mapUsed) == 60, "layout");
static_assert(offsetof(FilterSettings, sliderUsed) == 76, "layout");
static_assert(offsetof(FilterSettings, title) == 108, "layout");
static_assert(offsetof(FilterSettings, author) == 364, "layout");
static_assert(offsetof(FilterSettings, moduleName) == 620, "layout");
static_assert(offsetof(FilterSettings, fourthText) == 876, "layout");
static_assert(offsetof(FilterSettings, mapLabel) == 1132, "layout");
static_assert(offsetof(FilterSettings, sliderLabel) == 2156, "layout");
static_assert(offsetof(FilterSettings, formula) == 4204, "layout");
