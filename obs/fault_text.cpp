#include "obs/fault_text.h"

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Blanks, then "^" and any number of "~".
bool IsCaretLine(const std::string& line) {
    size_t caret = line.find_first_not_of(" \t");
    return caret != std::string::npos && line[caret] == '^' &&
           line.find_first_not_of('~', caret + 1) == std::string::npos;
}

// The byte offset of column `column` of text, counting columns as the
// caret line does: a UTF-8 character, or a tab, is one.
size_t OffsetOfColumn(const std::string& text, size_t column) {
    size_t seen = 0;
    for (size_t offset = 0; offset < text.size(); ++offset) {
        unsigned char c = static_cast<unsigned char>(text[offset]);
        if (c >= 0x80 && c <= 0xBF) continue;   // inside a character
        if (seen++ == column) return offset;
    }
    return text.size();
}

std::string Marked(const std::string& line, const std::string& caret) {
    size_t first = caret.find('^');
    size_t from = OffsetOfColumn(line, first);
    size_t to = OffsetOfColumn(line, first + (caret.size() - first));
    return line.substr(0, from) + "\u00ab" + line.substr(from, to - from) + "\u00bb" + line.substr(to);
}

}  // namespace

std::string FaultWithMarkedPlace(const std::string& fault) {
    std::vector<std::string> lines = Lines(fault);
    std::string shown;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) shown += '\n';
        // A formula's line is indented by two spaces; the line of the
        // message above it is not, even when a caret line follows it
        // that is the formula "^" itself.
        bool formulaLine = lines[i].compare(0, 2, "  ") == 0;
        if (formulaLine && i + 1 < lines.size() && IsCaretLine(lines[i + 1])) {
            shown += Marked(lines[i], lines[i + 1]);
            ++i;
        } else {
            shown += lines[i];
        }
    }
    return shown;
}
