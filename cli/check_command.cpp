/*
 * Runs the check command: the words are gathered into FormulaOptions, BuildSettings turns them
 * into a settings record, and CheckFormulas compiles its four formulas. Success is one line on
 * out; a failure sends the check's report and a count of failing formulas to err.
 */
#include "cli/check_command.h"

#include <cstring>

#include "cli/formula_options.h"
#include "cli/help_texts.h"

namespace {

// Exit code 2 marks a usage error, as opposed to 1 for a filter that fails.
int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("check").c_str());
    return 2;
}

}  // namespace

int RunCheckCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    FormulaOptions options;
    ClearFormulaOptions(&options);
    for (int i = 0; i < argumentCount;) {
        std::string error;
        std::string argument = arguments[i];
        // Help is tested before TakeFormulaOption, so it wins over any option given before it, and
        // nothing is checked or built.
        if (argument == "--help" || argument == "-h") {
            std::fputs(FullHelp(*FindCommandHelp("check")).c_str(), out);
            return 0;
        }
        // TakeFormulaOption moves i past an option and its value; any word it does not claim ends
        // the command at once.
        OptionResult result = TakeFormulaOption(argumentCount, arguments, &i, &options, &error);
        if (result == OptionResult::Bad) return Usage(err, error);
        if (result == OptionResult::NotMine) return Usage(err, "check: unknown argument '" + argument + "'");
    }
    FilterSettings settings;
    std::string error;
    // An unreadable settings file is a failure (1), not a usage error.
    if (!BuildSettings(options, &settings, &error)) {
        std::fprintf(err, "formix: %s\n", error.c_str());
        return 1;
    }
    FormulaCheck check;
    CheckFormulas(settings, &check);
    // Used and unused formulas both count here, whereas demo stops only on used failures.
    int failures = check.usedFailures + check.unusedFailures;
    if (failures == 0) {
        std::fputs(settings.singleFormula ? "all four formulas compile (single-formula mode: alpha writes every byte)\n"
                                          : "all four formulas compile\n",
                   out);
        return 0;
    }
    std::fputs(check.report.c_str(), err);
    std::fprintf(err, "formix: %d of the 4 formulas %s to compile\n", failures, failures == 1 ? "fails" : "fail");
    return 1;
}
