#include "cli/man_page.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <vector>

#include "cli/help_texts.h"

namespace {

// Text as roff shows it: backslashes escaped, a '-' that starts a word
// (an option's, --help) a minus sign, one inside a word (single-formula)
// a hyphen, and a line that starts with a control character kept as text.
std::string RoffText(const std::string& text) {
    std::string out;
    char previous = ' ';
    for (char c : text) {
        bool inWord = std::isalnum(static_cast<unsigned char>(previous));
        if (c == '\\') out += "\\e";
        else if (c == '-' && !inWord) out += "\\-";
        else out += c;
        previous = c;
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

size_t Indent(const std::string& line) {
    size_t n = line.find_first_not_of(' ');
    return n == std::string::npos ? line.size() : n;
}

// The help texts lay out a table as items indented by two spaces, the term
// and its description parted by two or more spaces, with continuation
// lines indented further; everything else is prose. Prose becomes filled
// paragraphs, items become tagged paragraphs (.TP) with the term in bold.
std::string RoffDetails(const std::string& details) {
    std::string out;
    bool inItem = false;        // the last line belonged to an item
    bool paragraphOpen = false; // prose lines are being gathered into one
    for (const std::string& line : Lines(details)) {
        size_t indent = Indent(line);
        if (indent == line.size()) {   // a blank line ends whatever was open
            inItem = paragraphOpen = false;
            continue;
        }
        if (indent == 2) {
            size_t gap = line.find("  ", 2);
            std::string term = line.substr(2, gap == std::string::npos ? std::string::npos : gap - 2);
            std::string rest = gap == std::string::npos ? "" : line.substr(Indent(line.substr(gap)) + gap);
            out += ".TP\n\\fB" + RoffText(term) + "\\fR\n";
            if (!rest.empty()) out += RoffText(rest) + "\n";
            inItem = true;
            paragraphOpen = false;
        } else if (indent > 2) {
            out += RoffText(line.substr(indent)) + "\n";   // an item's or a paragraph's next line
        } else {
            if (inItem || !paragraphOpen) out += ".PP\n";
            inItem = false;
            paragraphOpen = true;
            out += RoffText(line) + "\n";
        }
    }
    return out;
}

// The usage lines, without their "usage: " and unfilled, as the help
// shows them.
std::string RoffUsage(const std::string& usage) {
    std::string out = ".nf\n";
    for (std::string line : Lines(usage)) {
        const std::string prefix = "usage: ";
        if (line.compare(0, prefix.size(), prefix) == 0) line = line.substr(prefix.size());
        else line = line.substr(std::min(line.size(), prefix.size()));
        out += RoffText(line) + "\n";
    }
    return out + ".fi\n";
}

// The summary, a line of the list of commands, as the section's sentence.
std::string Sentence(std::string text) {
    if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    return text + ".";
}

std::string RoffCommand(const CommandHelp& help) {
    return ".SS " + RoffText(std::string("formix ") + help.name + " " + help.arguments) + "\n" +
           RoffText(Sentence(help.summary)) + "\n.PP\n" + RoffUsage(help.usage) + RoffDetails(help.details);
}

}  // namespace

std::string ManPage(const std::string& version, const std::string& date) {
    std::string page = ".\\\" The manual of formix, made from its help texts when formix is built.\n";
    page += ".TH FORMIX 1 \"" + date + "\" \"formix " + RoffText(version) + "\" \"User Commands\"\n";
    page += ".SH NAME\nformix \\- run Formix formula filters over images, sequences and video\n";
    page += ".SH SYNOPSIS\n.nf\n\\fBformix\\fR \\fICOMMAND\\fR [\\fIARGUMENTS\\fR]\n"
            "\\fBformix\\fR \\fICOMMAND\\fR \\fB\\-\\-help\\fR\n\\fBformix \\-\\-version\\fR\n.fi\n";
    page += ".SH DESCRIPTION\n" + RoffDetails(GeneralIntroduction());
    page += ".PP\nThe commands are " + RoffText(CommandNames()) + ".\n";
    page += ".SH COMMANDS\n";
    for (int i = 0; i < kCommandHelpCount; ++i) page += RoffCommand(kCommandHelp[i]);
    page += ".SH FILES\n.TP\n\\fI$XDG_DATA_HOME/formix/presets/NAME.preset\\fR\n"
            "Gallery effects of your own (\\fI~/.local/share/formix/presets\\fR when XDG_DATA_HOME is not set); "
            "one of the same name as a built\\-in effect replaces it.\n";
    page += ".SH SEE ALSO\nThe guides in \\fIshare/doc/formix\\fR under the folder formix is installed in "
            "(\\fI/usr/share/doc/formix\\fR for the Debian package), or in \\fIdocs/\\fR of the source: "
            "the formula language, the command line, the frei0r plug-in, the OBS module, the studio, the gallery "
            "and how to install.\n";
    return page;
}
