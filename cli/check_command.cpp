#include "cli/check_command.h"

#include <cstring>

#include "cli/compile_listing.h"
#include "cli/formula_options.h"

namespace {

const char kCheckUsage[] =
    "usage: formix check [-b F] [-g F] [-r F] [-a F] [--single F] [--settings FILE.qvs] [--slider J=V]...\n";

constexpr int kAlpha = 3;

std::string FormulaText(const FilterSettings& settings, int k) {
    return std::string(settings.formula[k], strnlen(settings.formula[k], kFormulaBytes));
}

bool IsUsed(const FilterSettings& settings, int k) { return settings.singleFormula == 0 || k == kAlpha; }

std::string FailureDiagnostic(const FilterSettings& settings, int k, const CompileOutcome& outcome) {
    std::string formula = FormulaText(settings, k);
    std::string reason = FailureReason(formula, outcome);
    if (!IsUsed(settings, k)) reason += " (unused: in single-formula mode only the alpha formula runs)";
    return std::string(ChannelName(k)) + " " + SpanDiagnostic(formula, outcome.spanStart, outcome.spanEnd, reason);
}

int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), kCheckUsage);
    return 2;
}

}  // namespace

void CheckFormulas(const FilterSettings& settings, FormulaCheck* check) {
    check->usedFailures = 0;
    check->unusedFailures = 0;
    check->report.clear();
    for (int k = 0; k < kFormulaCount; ++k) {
        CompileOutcome outcome;
        CompileWholeFormula(FormulaText(settings, k), &outcome);
        if (outcome.result == 0) continue;
        ++(IsUsed(settings, k) ? check->usedFailures : check->unusedFailures);
        check->report += FailureDiagnostic(settings, k, outcome);
    }
}

int RunCheckCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    FormulaOptions options;
    ClearFormulaOptions(&options);
    for (int i = 0; i < argumentCount;) {
        std::string error;
        std::string argument = arguments[i];
        if (argument == "--help" || argument == "-h") {
            std::fputs(kCheckUsage, out);
            return 0;
        }
        OptionResult result = TakeFormulaOption(argumentCount, arguments, &i, &options, &error);
        if (result == OptionResult::Bad) return Usage(err, error);
        if (result == OptionResult::NotMine) return Usage(err, "check: unknown argument '" + argument + "'");
    }
    FilterSettings settings;
    std::string error;
    if (!BuildSettings(options, &settings, &error)) {
        std::fprintf(err, "formix: %s\n", error.c_str());
        return 1;
    }
    FormulaCheck check;
    CheckFormulas(settings, &check);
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
