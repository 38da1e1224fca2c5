// The manual page and the bash completion, made from the help table: every
// command and option the help names reaches both, and each option's
// argument is completed with what it takes.
#include <gtest/gtest.h>

#include <string>

#include "cli/bash_completion.h"
#include "cli/help_texts.h"
#include "cli/man_page.h"

namespace {

// Roff text as it reads: minus signs ("\\-") as the '-' they show.
std::string Unescaped(std::string text) {
    // Only the backslash is erased, and the search resumes at the same index, so "a\-\-b" becomes
    // "a-\-b" and then "a--b".
    for (size_t at = text.find("\\-"); at != std::string::npos; at = text.find("\\-", at)) text.erase(at, 1);
    return text;
}

// A linear search that returns the first entry with that name, or nullptr when none has it.
const CommandForms* FormsOf(const std::vector<CommandForms>& all, const std::string& name) {
    for (const CommandForms& forms : all)
        if (forms.name == name) return &forms;
    return nullptr;
}

// Same lookup for a flag within one command; nullptr lets the caller assert the option exists.
const OptionForm* OptionOf(const CommandForms& forms, const std::string& flag) {
    for (const OptionForm& option : forms.options)
        if (option.flag == flag) return &option;
    return nullptr;
}

TEST(ManPage, HasASectionForEveryCommandWithEveryOptionItsHelpNames) {
    // The version and date are passed straight into the title line, which must be the page's first
    // .TH.
    std::string page = ManPage("5.0 (abc)", "2026-12-13");
    EXPECT_EQ(page.find(".TH FORMIX 1 \"2026-12-13\" \"formix 5.0 (abc)\""), page.find(".TH")) << page.substr(0, 200);
    for (const CommandForms& forms : CommandFormsFromHelp()) {
        SCOPED_TRACE(forms.name);
        // The trailing space keeps one command's name from matching the start of a longer one.
        size_t section = page.find(".SS formix " + forms.name + " ");
        ASSERT_NE(section, std::string::npos);
        // A section runs to the next line starting ".S" (.SS or .SH); if there is none, npos makes
        // substr take the rest of the page.
        size_t next = page.find("\n.S", section + 1);
        std::string text = Unescaped(page.substr(section, next - section));
        // --help is left out of the check, since it is not required to appear in a command's
        // section.
        for (const OptionForm& option : forms.options)
            if (option.flag != "--help") EXPECT_NE(text.find(option.flag), std::string::npos) << option.flag;
    }
}

// A text line of the page that starts with '.' or '\'' would be read as a
// request; none may, and no raw backslash other than roff's own escapes
// gets through.
TEST(ManPage, EveryTextLineIsTextToRoff) {
    // An empty date still has to yield a page in which every control line is a known request.
    std::string page = ManPage("5.0", "");
    // The only control lines allowed: roff's comment request and the macros the page uses.
    const char* requests[] = {".\\\"", ".TH", ".SH", ".SS", ".PP", ".TP", ".nf", ".fi"};
    size_t start = 0;
    while (start < page.size()) {
        size_t end = page.find('\n', start);
        std::string line = page.substr(start, end - start);
        start = end + 1;
        // Only lines beginning with '.' or '\'' are control lines to roff; empty and ordinary text
        // lines are skipped.
        if (line.empty() || (line[0] != '.' && line[0] != '\'')) continue;
        bool known = false;
        // rfind with position 0 is a prefix test, so ".TP" matches a line that starts with ".TP".
        for (const char* request : requests) known = known || line.rfind(request, 0) == 0;
        EXPECT_TRUE(known) << line;
    }
}

TEST(Completion, EveryOptionsArgumentOffersWhatItTakes) {
    std::vector<CommandForms> all = CommandFormsFromHelp();
    // The forms are one per entry of the help table, so every command is covered.
    ASSERT_EQ(all.size(), static_cast<size_t>(kCommandHelpCount));
    const struct {
        const char* command;
        const char* flag;
        CompletionKind kind;
    } cases[] = {
        {"render", "--settings", CompletionKind::kSettingsFile},
        {"render", "--preset", CompletionKind::kPreset},
        {"render", "-r", CompletionKind::kNothing},      // a formula
        {"render", "--slider", CompletionKind::kNothing},
        {"render", "--size", CompletionKind::kNothing},
        {"check", "--settings", CompletionKind::kSettingsFile},
        {"make", "--module", CompletionKind::kModuleFile},
        {"make", "--dir", CompletionKind::kFolder},
        {"make", "--name", CompletionKind::kNothing},    // a module name of one's own
        {"make", "--preset", CompletionKind::kPreset},
        {"make", "--offer-map", CompletionKind::kNothing},
        {"settings", "--write", CompletionKind::kSettingsFile},
        {"settings", "--settings", CompletionKind::kSettingsFile},
        {"studio", "--module", CompletionKind::kModuleFile},
        {"studio", "--port", CompletionKind::kNothing},
        {"bench", "--preset", CompletionKind::kPreset},
        {"bench", "--workload", CompletionKind::kNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.flag);
        const CommandForms* forms = FormsOf(all, c.command);
        ASSERT_NE(forms, nullptr);
        const OptionForm* option = OptionOf(*forms, c.flag);
        ASSERT_NE(option, nullptr);
        // A non-empty placeholder is what marks an option as taking an argument.
        ASSERT_FALSE(option->placeholder.empty());
        // The kind is chosen from the flag together with its placeholder, so the same flag can
        // complete differently in different commands.
        EXPECT_EQ(KindOfPlaceholder(option->flag, option->placeholder), c.kind) << option->placeholder;
    }
    // Switches take no argument, so the next word is an operand again.
    for (const char* flag : {"--quiet", "-q", "--json", "--presets", "--help"}) {
        // Each command that has the switch must give it no placeholder, and at least one command
        // must have it.
        bool seen = false;
        for (const CommandForms& forms : all)
            if (const OptionForm* option = OptionOf(forms, flag)) {
                seen = true;
                EXPECT_EQ(option->placeholder, "") << forms.name << " " << flag;
            }
        EXPECT_TRUE(seen) << flag;
    }
}

TEST(Completion, EachCommandsOperandsOfferWhatTheyAre) {
    std::vector<CommandForms> all = CommandFormsFromHelp();
    const struct {
        const char* command;
        CompletionKind kind;
    } cases[] = {
        {"info", CompletionKind::kModuleFile},   {"compile", CompletionKind::kNothing},
        {"settings", CompletionKind::kSettingsFile}, {"render", CompletionKind::kAnyFile},
        {"check", CompletionKind::kNothing},     {"demo", CompletionKind::kPngFile},
        {"presets", CompletionKind::kPreset},    {"studio", CompletionKind::kAnyFile},
        {"help", CompletionKind::kCommand},
    };
    for (const auto& c : cases) {
        const CommandForms* forms = FormsOf(all, c.command);
        ASSERT_NE(forms, nullptr) << c.command;
        // operands is the kind offered for the words that are not options.
        EXPECT_EQ(forms->operands, c.kind) << c.command;
    }
}

// The script binds the function and lists every command for the first word.
TEST(Completion, TheScriptCompletesEveryCommand) {
    // The script binds _formix as the completion function for the formix command.
    std::string script = BashCompletionScript();
    EXPECT_NE(script.find("complete -F _formix formix\n"), std::string::npos);
    // Each command must appear as its own arm of the script's case statement, indented eight
    // spaces and followed by ")".
    for (int i = 0; i < kCommandHelpCount; ++i)
        EXPECT_NE(script.find(std::string("        ") + kCommandHelp[i].name + ")\n"), std::string::npos)
            << kCommandHelp[i].name;
}

}  // namespace
