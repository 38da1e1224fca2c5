#include "cli/compile_listing.h"

#include <vector>

#include "cli/help_texts.h"
#include "compiler/code_decoder.h"
#include "compiler/template_table.h"
#include "engine/formula_check.h"

namespace {

constexpr int kBytesPerRow = 12;
constexpr int kByteColumnWidth = kBytesPerRow * 3 - 1;

// snprintf of up to four integers, as a string.
std::string Formatted(const char* format, int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

// --- the listing ---------------------------------------------------------

int32_t TemplateEnd(const DecodedTemplate& decoded) {
    int32_t end = decoded.offset + BodyOf(decoded.body).length;
    return decoded.body == TemplateBody::Number ? end + kNumberValueBytes : end;
}

std::string TemplateLabel(const DecodedTemplate& decoded) {
    std::string label = BodyName(decoded.body);
    if (decoded.body == TemplateBody::Number) label += Formatted(" %d", decoded.value);
    return label;
}

// code[start..end) as rows of kBytesPerRow bytes; the first row carries the
// offset and the label, the rest continue under it.
void AppendBlock(std::string* listing, const uint8_t* code, int32_t start, int32_t end, const std::string& label) {
    for (int32_t row = start; row < end; row += kBytesPerRow) {
        std::string bytes;
        for (int32_t i = row; i < end && i < row + kBytesPerRow; ++i)
            bytes += (i > row ? " " : "") + Formatted("%02x", code[i]);
        if (row == start) {
            bytes.resize(kByteColumnWidth, ' ');
            *listing += Formatted("%04x  ", start) + bytes + "  " + label + "\n";
        } else {
            *listing += "      " + bytes + "\n";
        }
    }
}

int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("compile").c_str());
    return 2;
}

}  // namespace

std::string SummaryLine(const CompileOutcome& outcome) {
    return Formatted("result=%d span=%d,%d size=%d", outcome.result, outcome.spanStart, outcome.spanEnd,
                     outcome.size);
}

std::string TemplateListing(const uint8_t* code, int32_t size) {
    if (size <= 0) return "";
    std::vector<DecodedTemplate> templates(static_cast<size_t>(size));
    int32_t count = 0;
    bool complete = DecodeTemplates(code, size, templates.data(), size, &count);
    std::string listing;
    int32_t decodedEnd = 0;
    for (int32_t i = 0; i < count; ++i) {
        decodedEnd = TemplateEnd(templates[i]);
        AppendBlock(&listing, code, templates[i].offset, decodedEnd, TemplateLabel(templates[i]));
    }
    if (!complete) AppendBlock(&listing, code, decodedEnd, size, "(bytes that match no template)");
    return listing;
}

int RunCompileCommand(int argumentCount, char* const* arguments, std::FILE* out, std::FILE* err) {
    // A formula may start with '-' (-r is one), so only -h and --help are
    // options, and after -- the next word is the formula whatever it is.
    std::vector<std::string> formulas;
    bool optionsEnded = false;
    for (int i = 0; i < argumentCount; ++i) {
        std::string word = arguments[i];
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            std::fputs(FullHelp(*FindCommandHelp("compile")).c_str(), out);
            return 0;
        }
        if (!optionsEnded && word == "--")
            optionsEnded = true;
        else
            formulas.push_back(word);
    }
    if (formulas.size() != 1) return Usage(err, "compile takes one formula: formix compile FORMULA");
    std::string formula = formulas[0];
    // The filter's formula field holds no more, so neither do check and
    // render; the words are the ones every front end uses.
    if (!FitsFormulaField(formula)) return Usage(err, FormulaLengthFault(0, formula, true).reason);
    CompileOutcome outcome;
    CompileWholeFormula(formula, &outcome);
    std::fprintf(out, "%s\n%s", SummaryLine(outcome).c_str(), TemplateListing(outcome.code, outcome.size).c_str());
    if (outcome.result == 0) return 0;
    // Flushed first, so the diagnostic follows the listing when both
    // streams go to one file.
    std::fflush(out);
    std::string reason = FailureReason(formula, outcome);
    std::fputs(SpanDiagnostic(formula, outcome.spanStart, outcome.spanEnd, reason).c_str(), err);
    return 1;
}
