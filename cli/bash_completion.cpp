/*
 * Builds the bash completion script from the help table: FormsOf reads each command's usage and
 * option items into flags with their placeholders and picks an operand kind. CommandBranch turns
 * each command into one branch of a case on the command word, and BashCompletionScript places the
 * branches between a fixed script head and tail. KindOfPlaceholder decides what a placeholder
 * offers, both for option arguments as each branch is written and for operands. The words KindWord
 * returns must match the kinds that _formix_offer in the script head handles.
 */
#include "cli/bash_completion.h"

#include <cctype>
#include <sstream>

#include "cli/help_texts.h"

namespace {

// Splits on any run of whitespace; an empty or all-blank text gives no words.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "[--settings" -> "--settings", "J=V]..." -> "J=V", "-b," -> "-b".
std::string Bare(std::string word) {
    while (!word.empty() && word.front() == '[') word.erase(0, 1);
    // The ellipsis is removed before trailing brackets and commas, so "J=V]..." loses "..." first
    // and then "]".
    if (EndsWith(word, "...")) word.resize(word.size() - 3);
    while (!word.empty() && (word.back() == ']' || word.back() == ',')) word.pop_back();
    return word;
}

// A lone "-" fails the length test and "--" is excluded, so neither counts as a flag.
bool IsFlag(const std::string& word) { return word.size() > 1 && word[0] == '-' && word != "--"; }

// A placeholder is written in capitals: F, FILE.qvs, J=V, WxH.
bool IsPlaceholder(const std::string& word) {
    // The tests for "|" and "--" keep separators from counting as placeholders; the cast to
    // unsigned char keeps bytes above 127 within isupper's range.
    return !word.empty() && !IsFlag(word) && word != "|" && word != "--" &&
           std::isupper(static_cast<unsigned char>(word[0]));
}

// Keeps the place where a flag first appears; a later mention only fills in a placeholder the
// first one lacked, so "--out" in the usage and "--out FILE" in the details give one option with
// FILE.
void AddOption(CommandForms* forms, const std::string& flag, const std::string& placeholder) {
    for (OptionForm& known : forms->options)
        if (known.flag == flag) {
            if (known.placeholder.empty()) known.placeholder = placeholder;
            return;
        }
    forms->options.push_back({flag, placeholder});
}

// Every "FLAG [PLACEHOLDER]" in a text: the usage lines, and the option
// items of the details (their terms, before the description's column).
void AddOptionsOf(CommandForms* forms, const std::string& text, bool itemsOnly) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (itemsOnly) {
            // An item: two spaces, a flag, the description after two more.
            if (line.compare(0, 3, "  -") != 0) continue;
            // The search starts at 2 to skip the two leading spaces, and with no second gap npos
            // keeps the whole line. Example: "  -o, --output FILE  Writes it" becomes "  -o,
            // --output FILE", so words of the description never count as flags or placeholders.
            line = line.substr(0, line.find("  ", 2));
        }
        std::vector<std::string> words = Words(line);
        for (size_t i = 0; i < words.size(); ++i) {
            std::string flag = Bare(words[i]);
            if (!IsFlag(flag)) continue;
            // Only the word right after a flag can be its argument, so "-o," followed by
            // "--output" gets no placeholder.
            std::string next = i + 1 < words.size() ? Bare(words[i + 1]) : "";
            AddOption(forms, flag, IsPlaceholder(next) ? next : "");
        }
    }
}

CommandForms FormsOf(const CommandHelp& help) {
    CommandForms forms;
    forms.name = help.name;
    AddOptionsOf(&forms, help.usage, false);
    AddOptionsOf(&forms, help.details, true);
    // Added after the help's own options, so it comes last unless the help already names it.
    AddOption(&forms, "--help", "");
    // The operands: the first placeholder of the command's arguments that
    // names something to offer.
    for (const std::string& word : Words(help.arguments)) {
        std::string bare = Bare(word);
        // An empty flag marks an operand, so NAME and COMMAND count here even though they give
        // nothing after an option.
        CompletionKind kind = IsPlaceholder(bare) ? KindOfPlaceholder("", bare) : CompletionKind::kNothing;
        if (kind != CompletionKind::kNothing) {
            forms.operands = kind;
            break;
        }
    }
    return forms;
}

// A shell word for a case pattern or a word list: the flags are letters,
// digits and '-', so they need no quoting.
std::string Joined(const std::vector<std::string>& words, const char* separator) {
    std::string out;
    // The separator goes only between words: {"a","b"} joined with " " gives "a b".
    for (const std::string& word : words) out += (out.empty() ? "" : separator) + word;
    return out;
}

const char* KindWord(CompletionKind kind) {
    switch (kind) {
        case CompletionKind::kNothing: return "nothing";
        case CompletionKind::kAnyFile: return "file";
        case CompletionKind::kFolder: return "folder";
        case CompletionKind::kSettingsFile: return "qvs";
        case CompletionKind::kModuleFile: return "qlm";
        case CompletionKind::kPngFile: return "png";
        case CompletionKind::kCommand: return "command";
        case CompletionKind::kPreset: return "preset";
    }
    // Reached only for a value outside the enumerators.
    return "nothing";
}

// The case branch of one command: its options, and per option argument
// the kind offered after it.
std::string CommandBranch(const CommandForms& forms) {
    std::vector<std::string> flags;
    for (const OptionForm& option : forms.options) flags.push_back(option.flag);
    // The indentation matches the case in kScriptHead that this branch is spliced into; options
    // feeds the compgen word list in kScriptTail.
    std::string branch = "        " + forms.name + ")\n            options=\"" + Joined(flags, " ") + "\"\n" +
                         "            operands=" + KindWord(forms.operands) + "\n            case $previous in\n";
    for (const OptionForm& option : forms.options) {
        // Options without an argument need no entry: $argument stays empty and the tail completes
        // flags or operands instead.
        if (option.placeholder.empty()) continue;
        branch += "                " + option.flag + ") argument=" +
                  KindWord(KindOfPlaceholder(option.flag, option.placeholder)) + " ;;\n";
    }
    // Example for a command render with --settings FILE.qvs: the inner case holds "--settings)
    // argument=qvs ;;", then "esac" closes it and ";;" ends the branch.
    return branch + "            esac ;;\n";
}

// Ends open inside the case on the command word; the branches and kScriptTail close it.
const char kScriptHead[] = R"(# Tab completion of formix in bash. Made from formix's help texts when
# formix is built: edit those, not this file.

# Adds the words of kind $1 that start with $current to COMPREPLY.
# File names may hold spaces, so words are parted at line ends only.
_formix_offer() {
    local IFS=$'\n'
    case $1 in
        file) compopt -o filenames 2>/dev/null
              COMPREPLY+=($(compgen -f -- "$current")) ;;
        folder) compopt -o filenames 2>/dev/null
                COMPREPLY+=($(compgen -d -- "$current")) ;;
        qvs|qlm|png)
            compopt -o filenames 2>/dev/null
            COMPREPLY+=($(compgen -d -- "$current") $(compgen -f -X "!*.$1" -- "$current")) ;;
        command) COMPREPLY+=($(compgen -W "${_formix_commands// /$'\n'}" -- "$current")) ;;
        preset)
            # The effects formix knows now, the user's own among them.
            local names
            names=$("$program" presets 2>/dev/null | cut -d ' ' -f 1)
            COMPREPLY+=($(compgen -W "$names" -- "$current")) ;;
    esac
}

_formix() {
    local current=${COMP_WORDS[COMP_CWORD]} previous=${COMP_WORDS[COMP_CWORD-1]}
    local program=${COMP_WORDS[0]} options= operands=nothing argument=
    COMPREPLY=()
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$_formix_commands --help --version" -- "$current"))
        return
    fi
    case ${COMP_WORDS[1]} in
)";

const char kScriptTail[] = R"(    esac
    # After an option that takes an argument, only what that argument is.
    if [ -n "$argument" ]; then
        _formix_offer "$argument"
    elif [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$current"))
    else
        _formix_offer "$operands"
    fi
}

complete -F _formix formix
)";

}  // namespace

CompletionKind KindOfPlaceholder(const std::string& flag, const std::string& placeholder) {
    // Tested in this order: --preset wins whatever its placeholder is, and the suffix tests come
    // before the exact names.
    if (flag == "--preset" || (flag.empty() && placeholder == "NAME")) return CompletionKind::kPreset;
    if (EndsWith(placeholder, ".qvs")) return CompletionKind::kSettingsFile;
    if (EndsWith(placeholder, ".qlm")) return CompletionKind::kModuleFile;
    if (EndsWith(placeholder, ".png")) return CompletionKind::kPngFile;
    if (placeholder == "DIR") return CompletionKind::kFolder;
    if (placeholder == "INPUT" || placeholder == "OUTPUT" || placeholder == "FILE") return CompletionKind::kAnyFile;
    if (flag.empty() && placeholder == "COMMAND") return CompletionKind::kCommand;
    return CompletionKind::kNothing;   // a formula, a number, a name of one's own
}

std::vector<CommandForms> CommandFormsFromHelp() {
    std::vector<CommandForms> all;
    for (int i = 0; i < kCommandHelpCount; ++i) all.push_back(FormsOf(kCommandHelp[i]));
    return all;
}

std::string BashCompletionScript() {
    std::vector<std::string> names;
    std::string branches;
    // Names and branches follow the help table's order.
    for (const CommandForms& forms : CommandFormsFromHelp()) {
        names.push_back(forms.name);
        branches += CommandBranch(forms);
    }
    // _formix_commands is set after the function and the complete line; _formix reads it only when
    // Tab is pressed, by which time the sourced script has set it.
    return std::string(kScriptHead) + branches + kScriptTail +
           "_formix_commands=\"" + Joined(names, " ") + "\"\n";
}
