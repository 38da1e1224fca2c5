/*
 * Runs formix make. ParseMakeRequest turns the arguments into a MakeRequest, fills in the
 * installed generator and a preset's name, title and offers, and validates the offer through
 * ModuleOfferProblem and ModuleNameProblem. RunMakeCommand then refuses an existing DIR/NAME.qlm
 * and builds the filter settings from the formula options. It reads the generator module, patches
 * it with MakeModuleBytes and writes the result through WriteNewFile. WriteNewFile links a
 * finished temporary file into place, so an existing file is never replaced. Usage errors return
 * exit code 2; every later failure returns 1.
 */
#include "cli/make_command.h"
#include "media/output_file.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/formula_options.h"
#include "cli/help_texts.h"
#include "engine/preset_library.h"
#include "cli/installed_generator.h"
#include "generator/module_name.h"
#include "generator/module_patcher.h"

namespace {

struct MakeRequest {
    // When set, ParseMakeRequest skips every later check.
    bool help;
    std::string module, dir;
    // These record whether the option appeared, so an explicitly empty --title still counts as
    // given. TakePresetOffer fills the title from the preset only while titleGiven is false.
    bool titleGiven, authorGiven;
    FormulaOptions options;
    ModuleOffer offer;
};

int Complain(std::FILE* err, const std::string& message, int exitCode) {
    std::fprintf(err, "formix make: %s\n", message.c_str());
    return exitCode;
}

// Always returns false, so a caller can write return Refuse(...) in one step. At the end of
// ParseMakeRequest, problem.empty() || Refuse(...) gives true or records the problem.
bool Refuse(std::string* error, const std::string& message) {
    *error = message;
    return false;
}

// N=LABEL with N from 0 to count-1 and a label that fits a text field.
bool ParseOffer(const std::string& option, const char* text, int count, int* index, std::string* label,
                std::string* error) {
    const char* equals = std::strchr(text, '=');
    // Takes the digits before '=', or the whole text when there is no '='. For "3=Size" this gives
    // "3", and the label below becomes "Size".
    std::string number(text, equals ? static_cast<size_t>(equals - text) : std::strlen(text));
    char* end = nullptr;
    long parsed = std::strtol(number.c_str(), &end, 10);
    // Rejects text with no '=', with nothing before the '=', or with trailing non-digits ("3x=A"
    // leaves end at 'x'). It also rejects an index below 0 or at or past count.
    if (!equals || number.empty() || *end || parsed < 0 || parsed >= count)
        return Refuse(error, option + " takes N=LABEL with N from 0 to " + std::to_string(count - 1) + ": '" +
                                 text + "'");
    *label = equals + 1;
    // The label must leave room for a terminator in a kTextBytes field, the same limit that
    // ModuleOfferProblem applies.
    if (label->size() >= static_cast<size_t>(kTextBytes))
        return Refuse(error, option + " " + number + ": the label is longer than 255 characters");
    *index = static_cast<int>(parsed);
    return true;
}

// Declared ahead because ParseMakeRequest calls it before its definition.
void TakePresetOffer(MakeRequest* request);

bool ParseMakeRequest(int argc, char** argv, MakeRequest* request, std::string* error) {
    // The flags, formula options and offer start cleared; module and dir rely on starting empty.
    request->help = request->titleGiven = request->authorGiven = false;
    ClearFormulaOptions(&request->options);
    ClearModuleOffer(&request->offer);
    // i is advanced inside each branch: by 1 for --help, by 2 for an option with a value, and by
    // TakeFormulaOption for formula options.
    for (int i = 0; i < argc;) {
        std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            request->help = true;
            ++i;
            continue;
        }
        ModuleOffer& offer = request->offer;
        // Points at the string that each text-valued option fills; it is null for every other
        // word.
        std::string* text = word == "--module" ? &request->module
                            : word == "--name" ? &offer.name
                            : word == "--title" ? &offer.title
                            : word == "--author" ? &offer.author
                            : word == "--dir"    ? &request->dir
                                                 : nullptr;
        if (text || word == "--offer-slider" || word == "--offer-map") {
            // An option given as the last word has no value.
            if (i + 1 >= argc) return Refuse(error, word + " needs a value");
            const char* value = argv[i + 1];
            // Moves past the option and its value before the value is examined, so the continue
            // statements below need no further step.
            i += 2;
            if (word == "--offer-slider" || word == "--offer-map") {
                bool slider = word == "--offer-slider";
                int index;
                std::string label;
                // Repeating an index overwrites the earlier label for that index.
                if (!ParseOffer(word, value, slider ? kSliderCount : kMapCount, &index, &label, error)) return false;
                (slider ? offer.sliderOffered : offer.mapOffered)[index] = true;
                (slider ? offer.sliderLabel : offer.mapLabel)[index] = label;
                continue;
            }
            *text = value;
            if (word == "--title") request->titleGiven = true;
            if (word == "--author") request->authorGiven = true;
            continue;
        }
        // Every other word goes to the shared formula-option parser, which advances i itself when
        // it takes a word.
        OptionResult taken = TakeFormulaOption(argc, argv, &i, &request->options, error);
        if (taken == OptionResult::Bad) return false;
        if (taken == OptionResult::Taken) continue;
        // Any word left over, positional ones included, is an error; make takes no operands.
        return Refuse(error, "unknown argument '" + word + "'");
    }
    // With --help nothing else has to be valid, so formix make --help works on its own.
    if (request->help) return true;
    if (request->module.empty()) {
        // An installed formix has the generator beside it, where no user
        // may write: the new module then goes to the current folder.
        request->module = InstalledGeneratorModule();
        if (request->module.empty())
            return Refuse(error, "which generator module? --module GENERATOR.qlm (none is installed as " +
                                     InstalledGeneratorPlace() + ")");
        // dir defaults to "." only when the generator is the installed one. With --module and no
        // --dir, RunMakeCommand writes beside the module.
        if (request->dir.empty()) request->dir = ".";
    }
    // Runs after the loop, so --name, --title and the offers win wherever they stand relative to
    // --preset.
    if (!request->options.preset.empty()) TakePresetOffer(request);
    // A preset has supplied a name and title by now, so these checks fail only without one.
    if (request->offer.name.empty()) return Refuse(error, "the new module needs a name: --name NAME");
    if (!request->titleGiven) return Refuse(error, "the new filter needs a title: --title TITLE");
    std::string problem = ModuleOfferProblem(request->offer, request->module);
    return problem.empty() || Refuse(error, problem);
}

// A preset's module: its name, title and offered sliders and maps, where
// the options do not say otherwise.
void TakePresetOffer(MakeRequest* request) {
    const Preset* preset = &request->options.presetFound;
    ModuleOffer& offer = request->offer;
    if (offer.name.empty()) offer.name = preset->module;
    if (!request->titleGiven) {
        offer.title = preset->title;
        request->titleGiven = true;
    }
    // Any slider or map offered on the command line replaces all of the preset's offers, not only
    // the offer with the same index.
    bool offered = false;
    for (int j = 0; j < kSliderCount; ++j) offered = offered || offer.sliderOffered[j];
    for (int k = 0; k < kMapCount; ++k) offered = offered || offer.mapOffered[k];
    if (offered) return;
    // The preset is applied to fresh settings so that its sliderUsed marks decide which sliders
    // are offered, with the preset's labels.
    FilterSettings settings;
    StartFilterSettings(&settings);
    ApplyPreset(*preset, &settings);
    for (int j = 0; j < kSliderCount; ++j) {
        offer.sliderOffered[j] = settings.sliderUsed[j] != 0;
        offer.sliderLabel[j] = offer.sliderOffered[j] ? preset->slider[j].label : "";
    }
    for (int k = 0; k < kMapCount; ++k) {
        // Maps come straight from the preset's own fields, not from the applied settings.
        offer.mapOffered[k] = preset->mapOffered[k];
        offer.mapLabel[k] = preset->mapLabel[k];
    }
}

std::string Directory(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For example, "dir/a.qlm" gives "dir", "/a.qlm" gives "/", and "a.qlm" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The name for a message: a control character as \xHH, so a name typed
// with one does not play tricks on the terminal.
std::string Printable(const std::string& text) {
    // Bytes below 32 and the byte 127 become \xHH, so a tab shows as \x09; bytes from 128 up pass
    // through unchanged. escaped holds the four characters and a terminator.
    std::string shown;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u >= 32 && u != 127) {
            shown += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        shown += escaped;
    }
    return shown;
}

// Writes the bytes to a temporary file beside the target and links it to
// the target's name, which fails rather than replace a file that appeared
// meanwhile; the temporary name is removed in every case.
bool WriteNewFile(const std::string& target, const std::vector<uint8_t>& bytes, std::string* error) {
    // The temporary file sits in the target's folder, because link works only within one file
    // system.
    std::string temporary = Directory(target) + "/.formix-make-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, so name then holds
    // the real temporary path.
    int fd = mkstemp(name.data());
    if (fd < 0) return Refuse(error, "cannot create a file in " + Directory(target) + ": " + std::strerror(errno));
    fchmod(fd, NewFileMode());
    bool ok = true;
    // write may take fewer bytes than asked, so the loop resumes at done. A zero or negative
    // result stops the loop with errno's message.
    for (size_t done = 0; ok && done < bytes.size();) {
        ssize_t written = write(fd, bytes.data() + done, bytes.size() - done);
        if (written <= 0) {
            ok = Refuse(error, "cannot write " + target + ": " + std::strerror(errno));
        } else {
            done += static_cast<size_t>(written);
        }
    }
    // A failed close counts as a write failure, but it does not replace an earlier error.
    if (close(fd) != 0 && ok) ok = Refuse(error, "cannot write " + target + ": " + std::strerror(errno));
    // link fails with EEXIST when the target appeared after RunMakeCommand's stat check, so
    // nothing is replaced.
    if (ok && link(name.data(), target.c_str()) != 0)
        ok = Refuse(error, errno == EEXIST ? target + " already exists"
                                           : "cannot create " + target + ": " + std::strerror(errno));
    // After a successful link the data stays under the target's name, so removing the temporary
    // name leaves it intact.
    unlink(name.data());
    return ok;
}

}  // namespace

void ClearModuleOffer(ModuleOffer* offer) {
    offer->name.clear();
    offer->title.clear();
    offer->author.clear();
    for (int j = 0; j < kSliderCount; ++j) {
        offer->sliderOffered[j] = false;
        offer->sliderLabel[j].clear();
    }
    for (int k = 0; k < kMapCount; ++k) {
        offer->mapOffered[k] = false;
        offer->mapLabel[k].clear();
    }
}

// Checks run in a fixed order: text lengths, then the module name, then map and slider overlaps.
// The first problem found is returned, and an empty string means none. For example, offering map 1
// clashes with offering slider 2 or slider 3.
std::string ModuleOfferProblem(const ModuleOffer& offer, const std::string& generatorPath) {
    auto tooLong = [](const std::string& text) { return text.size() >= static_cast<size_t>(kTextBytes); };
    if (tooLong(offer.title)) return "the title is longer than 255 characters";
    if (tooLong(offer.author)) return "the author text is longer than 255 characters";
    for (int j = 0; j < kSliderCount; ++j)
        if (tooLong(offer.sliderLabel[j])) return "slider " + std::to_string(j) + ": the label is longer than 255 characters";
    for (int k = 0; k < kMapCount; ++k)
        if (tooLong(offer.mapLabel[k])) return "map " + std::to_string(k) + ": the label is longer than 255 characters";
    std::string problem = ModuleNameProblem(offer.name, generatorPath);
    if (!problem.empty()) return problem;
    // The generator dialog never lets a map and its own two sliders be
    // offered together: both would move the same sliders.
    for (int k = 0; k < kMapCount; ++k)
        for (int j = 2 * k; j <= 2 * k + 1; ++j)
            if (offer.mapOffered[k] && offer.sliderOffered[j])
                return "map " + std::to_string(k) + " is built from sliders " + std::to_string(2 * k) + " and " +
                       std::to_string(2 * k + 1) + " and cannot be offered together with slider " + std::to_string(j);
    return "";
}

bool MakeModuleBytes(const ModuleOffer& offer, const FilterSettings& formulas, std::vector<uint8_t>* module,
                     bool* patchedResources, std::string* error) {
    // The formula settings are copied; title, author and module name are then written over with
    // snprintf, which cuts each to kTextBytes - 1 characters and terminates it.
    FilterSettings settings = formulas;
    std::snprintf(settings.title, kTextBytes, "%s", offer.title.c_str());
    std::snprintf(settings.author, kTextBytes, "%s", offer.author.c_str());
    std::snprintf(settings.moduleName, kTextBytes, "%s", offer.name.c_str());
    // showDialog starts at 0 and is ORed with every used flag, so it ends at 1 when any map or
    // slider is offered and at 0 otherwise.
    settings.showDialog = 0;
    for (int k = 0; k < 3; ++k) settings.reserved[k] = 0;
    for (int k = 0; k < kMapCount; ++k) {
        settings.mapUsed[k] = offer.mapOffered[k] ? 1 : 0;
        std::snprintf(settings.mapLabel[k], kTextBytes, "%s", offer.mapLabel[k].c_str());
        settings.showDialog |= settings.mapUsed[k];
    }
    for (int j = 0; j < kSliderCount; ++j) {
        settings.sliderUsed[j] = offer.sliderOffered[j] ? 1 : 0;
        std::snprintf(settings.sliderLabel[j], kTextBytes, "%s", offer.sliderLabel[j].c_str());
        settings.showDialog |= settings.sliderUsed[j];
    }
    // module holds the generator's bytes on entry and the patched module on return.
    // patchedResources comes back false when only the export name could change, and RunMakeCommand
    // turns that into a warning.
    return PatchModule(module, settings, error, patchedResources);
}

std::string ModuleNameProblem(const std::string& name, const std::string& generatorPath) {
    // First the rule the generator dialog keeps too, for a message that
    // says what is wrong; then the tool's narrower one.
    char offending = 0;
    // The shared rule goes first, so its message is the one given when both the shared rule and
    // the narrower checks fail.
    ModuleNameFault fault = FindModuleNameFault(name, &offending);
    if (fault != ModuleNameFault::kNone)
        return "the module name '" + Printable(name) + "' " + DescribeModuleNameFault(fault, offending);
    // Names longer than 8 characters are refused here.
    if (name.size() > 8)
        return "the module name '" + Printable(name) + "' must have 1 to 8 characters";
    // Only ASCII letters and digits, '_' and '-' pass, since the test uses the default C locale.
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-')
            return "the module name '" + Printable(name) + "' may hold only letters, digits, '_' and '-'";
    std::string lower = Lower(name);
    // The host has the generator module loaded under its own name, so a
    // module of that name could never be loaded beside it.
    size_t slash = generatorPath.find_last_of('/');
    // Reduces the generator path to its lower-case base name: "/opt/Formix.qlm" gives "formix" and
    // "Gen.QLM" gives "gen". A file name with no dot is kept whole.
    std::string generator = Lower(generatorPath.substr(slash == std::string::npos ? 0 : slash + 1));
    size_t dot = generator.find_last_of('.');
    if (dot != std::string::npos) generator.resize(dot);
    // "formix" is refused whatever the generator file is called. The comparison is on lower-cased
    // text, so "FORMIX" is reserved as well.
    if (lower == generator || lower == "formix")
        return "the module name '" + name + "' is reserved: it is the generator module's own name";
    return "";
}

int RunMakeCommand(int argumentCount, char** arguments, std::FILE* out, std::FILE* err) {
    MakeRequest request;
    std::string error;
    if (!ParseMakeRequest(argumentCount, arguments, &request, &error))
        return Complain(err, error + " (see formix make --help)", 2);
    if (request.help) {
        std::fputs(FullHelp(*FindCommandHelp("make")).c_str(), out);
        return 0;
    }
    // An empty dir means --module was given without --dir, so the module's own folder is used.
    std::string dir = request.dir.empty() ? Directory(request.module) : request.dir;
    std::string target = dir + "/" + request.offer.name + ".qlm";
    struct stat status;
    // This early check gives a clear message before anything is read; WriteNewFile's link still
    // refuses a file that appears later.
    if (stat(target.c_str(), &status) == 0)
        return Complain(err, target + " already exists; choose another name or remove it", 1);

    FilterSettings settings;
    // The formulas are built and checked before the generator module is read, and the module's
    // size is capped at kLargestModuleBytes.
    if (!BuildSettings(request.options, &settings, &error)) return Complain(err, error, 1);
    std::vector<uint8_t> module;
    if (!ReadFileBytes(request.module, kLargestModuleBytes, "module", &module, &error)) return Complain(err, error, 1);
    bool patchedResources = false;
    if (!MakeModuleBytes(request.offer, settings, &module, &patchedResources, &error))
        return Complain(err, request.module + ": " + error, 1);
    if (!WriteNewFile(target, module, &error)) return Complain(err, error, 1);
    // The module has still been written in this case; only the warning tells of it.
    if (!patchedResources)
        std::fprintf(err, "formix make: warning: %s has no PARM 16000 and TEXT 1000 resources; only the export "
                          "name was changed\n", request.module.c_str());
    std::fprintf(out, "wrote %s\n", target.c_str());
    return 0;
}
