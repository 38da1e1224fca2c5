/*
 * Turns a settings record into a readable listing: each fixed-size text field is cut at its first
 * NUL (or taken whole when it has none) and quoted with escapes. PrintSettingsRecord then writes
 * one line per flag, slider, map and formula, in a fixed order.
 */
#include "cli/settings_listing.h"

#include <cstring>
#include <string>

#include "engine/formula_check.h"

namespace {

// A fixed-size text field up to its NUL, or the whole field when it has none.
std::string FieldText(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

// Quotes a text so that control and non-ASCII bytes stay visible.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        // Quote and backslash get a backslash so the closing quote stays unambiguous: a"b prints
        // as "a\"b".
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 32 || c > 126) {
            char escape[8];
            // Four characters plus the NUL fit the 8-byte buffer; byte 7 becomes \x07 and byte 200
            // becomes \xC8.
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string QuotedField(const char* field, size_t size) { return Quoted(FieldText(field, size)); }

void PrintSettingsRecord(std::FILE* out, const FilterSettings& s) {
    std::fprintf(out, "title:          %s\n", QuotedField(s.title, kTextBytes).c_str());
    std::fprintf(out, "author:         %s\n", QuotedField(s.author, kTextBytes).c_str());
    std::fprintf(out, "module name:    %s\n", QuotedField(s.moduleName, kTextBytes).c_str());
    std::fprintf(out, "standalone:     %s\n", s.standalone ? "yes" : "no (generator)");
    std::fprintf(out, "dialog:         %s\n", s.showDialog ? "slider dialog" : "none");
    std::fprintf(out, "single formula: %s\n", s.singleFormula ? "yes (alpha formula on all bytes)" : "no");
    for (int j = 0; j < kSliderCount; ++j)
        std::fprintf(out, "slider %d:       %3d%s %s\n", j, s.sliderValue[j], s.sliderUsed[j] ? "  offered" : "",
                     QuotedField(s.sliderLabel[j], kTextBytes).c_str());
    // Map k covers the slider pair 2k and 2k+1, so map 1 lists sliders 2,3.
    for (int k = 0; k < kMapCount; ++k)
        std::fprintf(out, "map %d:          sliders %d,%d%s %s\n", k, 2 * k, 2 * k + 1,
                     s.mapUsed[k] ? "  offered" : "", QuotedField(s.mapLabel[k], kTextBytes).c_str());
    // The colon is added before padding, so the channel name and colon together fill six
    // left-aligned columns.
    for (int i = 0; i < kFormulaCount; ++i)
        std::fprintf(out, "formula %-6s  %s\n", (std::string(ChannelName(i)) + ":").c_str(),
                     QuotedField(s.formula[i], kFormulaBytes).c_str());
}
