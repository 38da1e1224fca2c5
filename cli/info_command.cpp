/*
 * Runs formix info. RunInfoCommand sorts the words after "info" into options and at most one file
 * name. With no file it prints the settings record built into the program; with one it hands the
 * file to RunModuleInfoCommand. That function reads the file under a size limit, parses it as a
 * module, and prints its export name, its display name and its settings record through
 * PrintSettingsRecord.
 */
#include "cli/info_command.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cli/help_texts.h"
#include "cli/settings_listing.h"
#include "entry/module_resources.h"
#include "generator/module_patcher.h"
#include "media/output_file.h"

namespace {

int ShowBuiltInRecord(std::FILE* out, std::FILE* err) {
    FilterSettings settings;
    // The record is zeroed before the load so it starts from a known state.
    std::memset(&settings, 0, sizeof settings);
    if (!LoadModuleResource(ResourceNamed("PARM"), ResourceNumbered(kSettingsResourceId), &settings,
                            sizeof settings)) {
        std::fprintf(err, "formix: the built-in settings record is missing\n");
        return 1;
    }
    PrintSettingsRecord(out, settings);
    return 0;
}

int Usage(std::FILE* err, const std::string& message) {
    std::fprintf(err, "formix: %s\n%s", message.c_str(), UsageReminder("info").c_str());
    return 2;
}

}  // namespace

// "--" ends the options, so a module file whose name starts with '-' can
// be given.
int RunInfoCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    std::vector<std::string> files;
    bool optionsEnded = false;
    for (int i = 0; i < argumentCount; ++i) {
        std::string word = arguments[i];
        // --help and -h count only before "--"; after it they are taken as file names.
        if (!optionsEnded && (word == "--help" || word == "-h")) {
            std::fputs(FullHelp(*FindCommandHelp("info")).c_str(), out);
            return 0;
        }
        if (!optionsEnded && word == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && word.size() > 1 && word[0] == '-') {
            return Usage(err, "info: unknown option '" + word + "'");
        } else if (word.empty()) {
            return Usage(err, "info: an empty file name");
        } else {
            files.push_back(word);
        }
    }
    // Only the second name is quoted in the message, even when more follow.
    if (files.size() > 1) return Usage(err, "info takes one module file; '" + files[1] + "' is one too many");
    if (files.empty()) return ShowBuiltInRecord(out, err);
    return RunModuleInfoCommand(files[0].c_str(), out, err);
}

int RunModuleInfoCommand(const char* path, std::FILE* out, std::FILE* err) {
    std::vector<uint8_t> module;
    std::string error;
    // A file larger than kLargestModuleBytes is refused by ReadFileBytes, and the message it fills
    // in already names the file.
    if (!ReadFileBytes(path, kLargestModuleBytes, "module", &module, &error)) {
        std::fprintf(err, "formix info: %s\n", error.c_str());
        return 1;
    }
    ModuleContents contents;
    if (!ReadModuleContents(module, &contents, &error)) {
        std::fprintf(err, "formix info: %s: %s\n", path, error.c_str());
        return 1;
    }
    std::fprintf(out, "export name:      %s\n",
                 QuotedField(contents.exportName.c_str(), contents.exportName.size() + 1).c_str());
    if (contents.hasDisplayName)
        std::fprintf(out, "display name:     %s\n",
                     QuotedField(contents.displayName.c_str(), contents.displayName.size() + 1).c_str());
    else
        std::fprintf(out, "display name:     (no TEXT 1000 resource)\n");
    // By this point the names are already on standard output; a missing settings record still
    // makes the exit code 1.
    if (!contents.hasSettings) {
        std::fprintf(err, "formix info: %s carries no settings record (PARM 16000)\n", path);
        return 1;
    }
    PrintSettingsRecord(out, contents.settings);
    return 0;
}
