/*
 * Implements "formix settings", which either prints the slider values and formulas of one settings
 * file or builds settings from the formula, slider and --settings options and writes them to the
 * file named by --write. RunSettingsCommand parses the words into a SettingsRequest, then checks
 * the request in a fixed order: help first, then writing, then showing. It exits with 0 on
 * success, 1 when reading, building or writing fails, and 2 for a usage error. When writing, the
 * settings are first serialized into a string in memory, and only then does that string go to an
 * output file that is committed whole.
 */
#include "cli/settings_command.h"
#include "cli/settings_listing.h"

#include <cstring>
#include <string>

#include "cli/formula_options.h"
#include "cli/help_texts.h"
#include "dialog/settings_codec.h"
#include "dialog/settings_file.h"
#include "media/output_file.h"

namespace {

// What the words after "settings" asked for.
struct SettingsRequest {
    // Set by -h or --help anywhere among the words, and checked before the consistency rules that
    // follow the loop.
    bool help;
    std::string showPath;
    bool write;
    std::string writePath;
    bool filterOptionGiven;
    FormulaOptions options;
};

int Complain(std::FILE* err, const std::string& message, int exitCode) {
    std::fprintf(err, "formix settings: %s\n", message.c_str());
    return exitCode;
}

void PrintSettingsFileContents(std::FILE* out, const FilterSettings& settings) {
    for (int j = 0; j < kSliderCount; ++j) std::fprintf(out, "slider %d:       %3d\n", j, settings.sliderValue[j]);
    for (int i = 0; i < kFormulaCount; ++i)
        std::fprintf(out, "formula %-6s  %s\n", (std::string(ChannelName(i)) + ":").c_str(),
                     QuotedField(settings.formula[i], kFormulaBytes).c_str());
}

bool Refuse(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// Collects the request; false with a message (and exit code 2) for a usage
// error.
bool ParseSettingsRequest(int argc, char** argv, SettingsRequest* request, std::string* error) {
    // Every field the parse relies on is reset here, because RunSettingsCommand passes a request
    // it has not initialised.
    request->help = request->write = request->filterOptionGiven = false;
    ClearFormulaOptions(&request->options);
    bool optionsEnded = false;
    for (int i = 0; i < argc;) {
        std::string word = argv[i];
        // After --, a word is a file's name even if it starts with '-'.
        if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            if (word == "--") {
                optionsEnded = true;
                ++i;
            } else if (word == "--help" || word == "-h") {
                request->help = true;
                ++i;
            } else if (word == "--write") {
                if (request->write) return Refuse(error, "--write is given twice");
                // The word after --write is always consumed as the name, even if it starts with
                // '-'; only a missing or empty word is refused.
                if (i + 1 >= argc || !*argv[i + 1]) return Refuse(error, "--write needs a file name");
                request->write = true;
                request->writePath = argv[i + 1];
                i += 2;
            } else {
                // TakeFormulaOption moves i past whatever it consumes; NotMine means it did not
                // recognise the word and left i alone.
                OptionResult taken = TakeFormulaOption(argc, argv, &i, &request->options, error);
                if (taken == OptionResult::Bad) return false;
                if (taken == OptionResult::NotMine) return Refuse(error, "unknown option '" + word + "'");
                request->filterOptionGiven = true;
            }
            continue;
        }
        if (word.empty()) return Refuse(error, "an empty file name");
        // For example, "settings a.qvs b.qvs" is refused when it reaches b.qvs.
        if (!request->showPath.empty()) return Refuse(error, "one settings file at a time: '" + word + "'");
        request->showPath = word;
        ++i;
    }
    // Help skips the checks below, but an error already found inside the loop (say --write given
    // twice) still stands.
    if (request->help) return true;
    if (request->write && !request->showPath.empty())
        return Refuse(error, "--write takes no second file: '" + request->showPath +
                                  "'; to start from a settings file, give --settings " + request->showPath);
    if (!request->write && request->filterOptionGiven)
        return Refuse(error, "the formula, slider and --settings options need --write FILE.qvs");
    if (!request->write && request->showPath.empty())
        return Refuse(error, "which file? formix settings FILE.qvs, or formix settings --write FILE.qvs [OPTIONS]");
    return true;
}

int ShowSettingsFile(const std::string& path, std::FILE* out, std::FILE* err) {
    FilterSettings settings;
    std::memset(&settings, 0, sizeof settings);
    std::string error;
    if (!ReadSettingsFile(path.c_str(), &settings, &error)) return Complain(err, error, 1);
    PrintSettingsFileContents(out, settings);
    return 0;
}

// Returns true every time, since appending to a std::string has no failure to report.
bool AppendBytes(void* text, const char* bytes, size_t count) {
    static_cast<std::string*>(text)->append(bytes, count);
    return true;
}

// As every output of the tool is written (media/output_file.h): whole or
// not at all, through a link to the file it names, keeping the
// permissions of a file it replaces, refused when the user may not write it.
bool WriteSettingsOutput(const std::string& path, const FilterSettings& settings, std::string* error) {
    std::string bytes;
    ByteSink sink{&bytes, AppendBytes};
    // Serializing the whole file first means the output file receives a single write.
    WriteSettings(&sink, settings);
    OutputFile file;
    if (!OpenOutputFile(path, &file, error)) return false;
    if (!WriteOutputBytes(&file, bytes.data(), bytes.size(), error)) {
        // Discarding on a failed write leaves no partial file; commit happens only after every
        // byte is written.
        DiscardOutputFile(&file);
        return false;
    }
    return CommitOutputFile(&file, error);
}

int WriteSettingsFromOptions(const SettingsRequest& request, std::FILE* err) {
    FilterSettings settings;
    std::string error;
    if (!BuildSettings(request.options, &settings, &error)) return Complain(err, error, 1);
    if (!WriteSettingsOutput(request.writePath, settings, &error)) return Complain(err, error, 1);
    return 0;
}

}  // namespace

int RunSettingsCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    SettingsRequest request;
    std::string error;
    if (!ParseSettingsRequest(argumentCount, arguments, &request, &error))
        return Complain(err, error + " (see formix settings --help)", 2);
    if (request.help) {
        std::fputs(FullHelp(*FindCommandHelp("settings")).c_str(), out);
        return 0;
    }
    if (request.write) return WriteSettingsFromOptions(request, err);
    return ShowSettingsFile(request.showPath, out, err);
}
