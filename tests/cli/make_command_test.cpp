// formix make and formix info MODULE on a small synthetic generator module
// written to a temporary folder: the module it writes, and requests and
// files that must be refused with a message, an exit code and no file.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cli/info_command.h"
#include "cli/make_command.h"
#include "engine/formula_check.h"
#include "engine/preset_library.h"
#include "generator/module_patcher.h"
#include "tests/cli/generator_module.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A fresh scratch folder under /tmp for one test, removed with everything in it when the object
// goes out of scope, so no case sees files of another.
struct Folder {
    std::string path;
    Folder() {
        // mkdtemp replaces the six X's in place and creates the folder, so the template has to be
        // a writable array and not a string literal.
        char name[] = "/tmp/formix-make-XXXXXX";
        path = mkdtemp(name);
    }
    // Removal goes through the shell so that subfolders, such as the modules folder made by a
    // later test, go with it.
    ~Folder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::vector<std::string> Files() const { return FilesIn(path); }
    // Lists entry names in the order readdir returns them, without the dot entries. Callers
    // compare only counts or one-entry lists, so the order is never relied on.
    static std::vector<std::string> FilesIn(const std::string& folder) {
        std::vector<std::string> names;
        DIR* dir = opendir(folder.c_str());
        while (dirent* e = readdir(dir))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(dir);
        return names;
    }
};

// Binary mode, so no byte of a module is translated. The temporary stream is flushed and closed at
// the end of the statement.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty vector, which the comparisons treat as "no such
    // file".
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit code and the full text the command wrote to each of its two streams.
struct Outcome {
    int code;
    std::string out, err;
};

// The command leaves the position at the end of what it wrote, so the file is rewound first.
// Closing a tmpfile also deletes it.
std::string Drain(std::FILE* f) {
    std::rewind(f);
    std::string text;
    for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
    std::fclose(f);
    return text;
}

// Runs the make command inside the test process. The words are taken by value so that the char
// pointers handed over stay valid until the command returns. The first word is an option, not a
// program name.
Outcome Make(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = RunMakeCommand(static_cast<int>(argv.size()), argv.data(), out, err);
    return Outcome{code, Drain(out), Drain(err)};
}

// Makes a module from the generator with one formula, one slider value and one slider and one map
// offered. It then reads back every field the options set and checks that the info command lists
// the stored names.
TEST(MakeCommand, WritesThePatchedModule) {
    Folder folder;
    std::string generator = folder.path + "/Formix.qlm";
    Bytes original = GeneratorModule();
    WriteFile(generator, original);
    Outcome run = Make({"--module", generator, "--name", "Glow", "--title", "Soft glow", "--author", "me", "-r",
                    "255-r", "--slider", "1=40", "--offer-slider", "1=Strength", "--offer-map", "1=Fade"});
    ASSERT_EQ(run.code, 0) << run.err;
    Bytes made = ReadFile(folder.path + "/Glow.qlm");
    // The made module must be exactly as long as the generator it was patched from.
    ASSERT_EQ(made.size(), original.size());
    EXPECT_EQ(ReadFile(generator), original) << "the generator module is only read";
    ModuleContents contents;
    std::string error;
    ASSERT_TRUE(ReadModuleContents(made, &contents, &error)) << error;
    EXPECT_EQ(contents.exportName, "GlowZZZ.qlm");
    EXPECT_EQ(contents.displayName, "Soft glow...");
    const FilterSettings& s = contents.settings;
    EXPECT_EQ(s.standalone, 1);
    EXPECT_EQ(s.showDialog, 1);
    EXPECT_STREQ(s.title, "Soft glow");
    EXPECT_STREQ(s.author, "me");
    EXPECT_STREQ(s.moduleName, "Glow");
    // -r fills formula slot 2, while slot 0 is expected to hold "b", a formula the command line
    // never gave.
    EXPECT_STREQ(s.formula[2], "255-r");
    EXPECT_STREQ(s.formula[0], "b");
    EXPECT_EQ(s.sliderValue[1], 40);
    // --slider 1=40 sets only the value. Slider 1 counts as used because of --offer-slider, and
    // slider 0, which is not offered, stays unused.
    EXPECT_EQ(s.sliderUsed[1], 1);
    EXPECT_EQ(s.sliderUsed[0], 0);
    EXPECT_STREQ(s.sliderLabel[1], "Strength");
    EXPECT_EQ(s.mapUsed[1], 1);
    EXPECT_STREQ(s.mapLabel[1], "Fade");
    // Exactly the generator and Glow.qlm.
    EXPECT_EQ(folder.Files().size(), 2u) << "no temporary file is left";

    // The info command reads the module just written and must show both the export name and the
    // display name.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    std::string path = folder.path + "/Glow.qlm";
    EXPECT_EQ(RunModuleInfoCommand(path.c_str(), out, err), 0);
    std::string listing = Drain(out);
    Drain(err);
    EXPECT_NE(listing.find("GlowZZZ.qlm"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Soft glow..."), std::string::npos) << listing;
}

// With no slider or map offered, showDialog stays 0, and the display name is the bare title.
// Compare the trailing dots of "Soft glow..." when a dialog is shown.
TEST(MakeCommand, NothingOfferedMeansNoDialog) {
    Folder folder;
    WriteFile(folder.path + "/Formix.qlm", GeneratorModule());
    Outcome run = Make({"--module", folder.path + "/Formix.qlm", "--name", "Plain", "--title", "Plain"});
    ASSERT_EQ(run.code, 0) << run.err;
    ModuleContents contents;
    std::string error;
    ASSERT_TRUE(ReadModuleContents(ReadFile(folder.path + "/Plain.qlm"), &contents, &error)) << error;
    EXPECT_EQ(contents.settings.showDialog, 0);
    EXPECT_EQ(contents.displayName, "Plain");
}

// Every effect of the gallery makes a module of its own name, carrying its
// title, formulas and slider values, and offering the sliders it labels
// (or the maps it reads in their place).
TEST(MakeCommand, EveryPresetMakesItsModule) {
    Folder folder;
    std::string generator = folder.path + "/Formix.qlm";
    WriteFile(generator, GeneratorModule());
    std::set<std::string> names;
    // The expected settings are built from defaults with the preset applied on top, then compared
    // field by field with what the made module holds.
    for (const Preset& preset : BuiltInPresets().presets) {
        Outcome run = Make({"--module", generator, "--preset", preset.name});
        ASSERT_EQ(run.code, 0) << preset.name << ": " << run.err;
        // insert(...).second is false on a repeat. Two presets sharing a module name would write
        // the same file in this one folder.
        EXPECT_TRUE(names.insert(preset.module).second) << preset.name << ": module name " << preset.module << " twice";
        ModuleContents contents;
        std::string error;
        ASSERT_TRUE(ReadModuleContents(ReadFile(folder.path + "/" + preset.module + ".qlm"), &contents, &error))
            << preset.name << ": " << error;
        FilterSettings expected;
        StartFilterSettings(&expected);
        ApplyPreset(preset, &expected);
        const FilterSettings& s = contents.settings;
        EXPECT_STREQ(s.title, preset.title.c_str());
        EXPECT_STREQ(s.moduleName, preset.module.c_str());
        EXPECT_EQ(s.singleFormula, expected.singleFormula) << preset.name;
        for (int k = 0; k < kFormulaCount; ++k) EXPECT_STREQ(s.formula[k], expected.formula[k]) << preset.name;
        for (int j = 0; j < kSliderCount; ++j) {
            EXPECT_EQ(s.sliderValue[j], expected.sliderValue[j]) << preset.name << " slider " << j;
            EXPECT_EQ(s.sliderUsed[j], expected.sliderUsed[j]) << preset.name << " slider " << j;
            // A label is expected only on a used slider. An unused slider must carry an empty
            // label whatever the preset lists for it.
            EXPECT_STREQ(s.sliderLabel[j], s.sliderUsed[j] ? preset.slider[j].label.c_str() : "");
        }
        for (int k = 0; k < kMapCount; ++k) {
            EXPECT_EQ(s.mapUsed[k], expected.mapUsed[k]) << preset.name << " map " << k;
            EXPECT_STREQ(s.mapLabel[k], preset.mapLabel[k].c_str());
        }
    }
}

// Options given next to --preset override the preset's own. Combining the preset with -r or
// --settings is a usage error.
TEST(MakeCommand, PresetOptionsOverTheEffectsOwn) {
    Folder folder;
    std::string generator = folder.path + "/Formix.qlm";
    WriteFile(generator, GeneratorModule());
    PresetLibrary library = BuiltInPresets();
    const Preset& preset = library.presets.front();
    Outcome run = Make({"--module", generator, "--preset", preset.name, "--name", "Mine", "--title", "My own",
                        "--slider", "7=99", "--offer-slider", "7=Seven"});
    ASSERT_EQ(run.code, 0) << run.err;
    ModuleContents contents;
    std::string error;
    ASSERT_TRUE(ReadModuleContents(ReadFile(folder.path + "/Mine.qlm"), &contents, &error)) << error;
    EXPECT_STREQ(contents.settings.title, "My own");
    EXPECT_EQ(contents.settings.sliderValue[7], 99);
    // Offers given replace the preset's: only slider 7.
    for (int j = 0; j < kSliderCount; ++j) EXPECT_EQ(contents.settings.sliderUsed[j], j == 7) << j;

    struct Refused {
        std::vector<std::string> words;
        int code;
        std::string message;
    } refused[] = {
        {{"--preset", "no-such-effect"}, 2, "no preset is named 'no-such-effect'"},
        {{"--preset", preset.name, "-r", "r"}, 2, "--preset gives the formulas: it cannot go with -r"},
        {{"--preset", preset.name, "--settings", "x.qvs"}, 2, "--preset gives the formulas: it cannot go with --settings"},
    };
    for (Refused& r : refused) {
        // Every refused request runs against the same generator, so --module is put in front of
        // its words.
        r.words.insert(r.words.begin(), {"--module", generator});
        Outcome bad = Make(r.words);
        EXPECT_EQ(bad.code, r.code) << bad.err;
        EXPECT_NE(bad.err.find(r.message), std::string::npos) << bad.err;
    }
    // Still only the generator and Mine.qlm, so none of the refusals wrote a file.
    EXPECT_EQ(folder.Files().size(), 2u);
}

// Map k shares sliders 2k and 2k+1. Offering map 2 with slider 4 is refused, and so is offering
// map 0 with slider 1. Exit code 1 is a refusal at run time (the target exists); code 2 is a usage
// error.
TEST(MakeCommand, BadRequestsLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> words;   // after --module GEN
        int code;
        const char* message;
    } cases[] = {
        {"existing target", {"--name", "Taken", "--title", "T"}, 1, "already exists"},
        {"empty name", {"--name", "", "--title", "T"}, 2, "name"},
        {"nine characters", {"--name", "Abcdefghi", "--title", "T"}, 2, "1 to 8"},
        {"a dot", {"--name", "a.b", "--title", "T"}, 2, "letters, digits"},
        {"a slash", {"--name", "a/b", "--title", "T"}, 2, "path separator"},
        {"the generator's name", {"--name", "FORMIX", "--title", "T"}, 2, "reserved"},
        {"a device name", {"--name", "com1", "--title", "T"}, 2, "device"},
        {"no title", {"--name", "Glow"}, 2, "title"},
        {"map with its first slider", {"--name", "Glow", "--title", "T", "--offer-map", "2=M", "--offer-slider", "4=S"},
         2, "map 2"},
        {"map with its second slider", {"--name", "Glow", "--title", "T", "--offer-slider", "1=S", "--offer-map", "0=M"},
         2, "map 0"},
        {"slider out of range", {"--name", "Glow", "--title", "T", "--offer-slider", "8=S"}, 2, "0 to 7"},
        {"map out of range", {"--name", "Glow", "--title", "T", "--offer-map", "4=M"}, 2, "0 to 3"},
        {"unknown option", {"--name", "Glow", "--title", "T", "--colour"}, 2, "unknown"},
    };
    // Each case gets its own folder holding the generator and a three-byte Taken.qlm. Afterwards
    // exactly those two files must be there, with Taken.qlm unchanged.
    for (const Case& c : cases) {
        Folder folder;
        std::string generator = folder.path + "/Formix.qlm";
        WriteFile(generator, GeneratorModule());
        WriteFile(folder.path + "/Taken.qlm", Bytes{1, 2, 3});
        std::vector<std::string> words = {"--module", generator};
        words.insert(words.end(), c.words.begin(), c.words.end());
        Outcome run = Make(words);
        EXPECT_EQ(run.code, c.code) << c.what << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.what << ": " << run.err;
        EXPECT_EQ(folder.Files().size(), 2u) << c.what;
        EXPECT_EQ(ReadFile(folder.path + "/Taken.qlm"), (Bytes{1, 2, 3})) << c.what;
    }
}

// Four broken generators: one cut to 0x300 bytes, one with a signature byte changed, one whose
// parameter data is one byte short of a settings record, and one that is empty. Each must end with
// exit 1, a message and only the generator in the folder. A missing generator must leave the
// folder empty.
TEST(MakeCommand, MalformedGeneratorLeavesNoFile) {
    Bytes good = GeneratorModule();
    Bytes smallParm = good;
    // Sets the 32-bit word four bytes into the parameter data entry to one less than a settings
    // record, so the record no longer fits.
    Store32(smallParm, kModuleParmDataEntry + 4, kSettingsRecordSize - 1);
    Bytes wrongSignature = good;
    wrongSignature[kModulePeHeader] = 'N';
    const std::vector<Bytes> modules = {Bytes(good.begin(), good.begin() + 0x300), wrongSignature, smallParm, Bytes{}};
    for (const Bytes& module : modules) {
        Folder folder;
        WriteFile(folder.path + "/Formix.qlm", module);
        Outcome run = Make({"--module", folder.path + "/Formix.qlm", "--name", "Glow", "--title", "T"});
        EXPECT_EQ(run.code, 1);
        EXPECT_FALSE(run.err.empty());
        EXPECT_EQ(folder.Files().size(), 1u) << run.err;
    }
    Folder folder;
    Outcome run = Make({"--module", folder.path + "/Missing.qlm", "--name", "Glow", "--title", "T"});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(folder.Files().empty());
}

// An empty result means the name is accepted. The generator's own base name ("Gen" from the path
// given) is refused in any case, and so is "formix". "lpt" passes while "LPT9" and "nul" fail, so
// only whole device names are refused, not their prefixes.
TEST(MakeCommand, ModuleNameRule) {
    const struct { const char* name; bool ok; } cases[] = {
        {"Glow", true}, {"a", true}, {"A_b-9", true}, {"Abcdefgh", true}, {"Abcdefghi", false}, {"", false},
        {"a b", false}, {"nul", false}, {"LPT9", false}, {"lpt", true}, {"Gen", false}, {"gen", false},
        {"formix", false}, {"Formix1", true}, {"\xc3\xa4", false}, {"NUL.txt", false}, {"..", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ModuleNameProblem(c.name, "/x/Gen.qlm").empty(), c.ok) << c.name;
}

// Names that are no file name in the module folder, one of each kind the
// generator dialog refuses too: a usage error that says what is wrong, and
// nothing written, in the module folder or beside it.
TEST(MakeCommand, NamesThatAreNoFileNameAreUsageErrorsAndWriteNothing) {
    // The generator sits in a subfolder so that a name climbing out with ".." would land in the
    // scratch folder, which the check at the end of each case would then see.
    const struct { const char* name; const char* message; } cases[] = {
        {"..\\Evil", "the module name '..\\Evil' holds a path separator ('\\')"},
        {"../Evil", "the module name '../Evil' holds a path separator ('/')"},
        {"..", "the module name '..' names a folder"},
        {".", "the module name '.' names a folder"},
        {"C:Evil", "the module name 'C:Evil' holds a colon"},
        {"a<b", "the module name 'a<b' holds '<', which Windows does not allow"},
        {"a|b", "holds '|'"},
        {"a\x1b[2J", "the module name 'a\\x1B[2J' holds the control character \\x1B"},
        {"Glow.", "the module name 'Glow.' ends in a dot or a space"},
        {"Glow ", "ends in a dot or a space"},
        {"NUL.txt", "the module name 'NUL.txt' is a device name on Windows"},
        {"lpt3", "is a device name on Windows"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder folder;
        std::string modules = folder.path + "/modules";
        ASSERT_EQ(mkdir(modules.c_str(), 0755), 0);
        std::string generator = modules + "/Formix.qlm";
        WriteFile(generator, GeneratorModule());
        Outcome run = Make({"--module", generator, "--name", c.name, "--title", "T"});
        // A usage error with nothing on standard output. Control characters appear in the message
        // escaped, as \x1B, not raw.
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        // Neither the scratch folder nor the modules folder may gain an entry.
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"modules"});
        EXPECT_EQ(Folder::FilesIn(modules), std::vector<std::string>{"Formix.qlm"});
    }
}

// Files a killed make or an older writer left beside the target are not
// this make's: it writes its module all the same and leaves them as they
// are.
TEST(MakeCommand, LeftoverTemporaryFilesNeitherBlockAMakeNorAreTouched) {
    // Two leftover files of three bytes each lie beside the target. The make must succeed and
    // leave both byte for byte, adding only Glow.qlm.
    Folder folder;
    std::string generator = folder.path + "/Formix.qlm";
    WriteFile(generator, GeneratorModule());
    const std::vector<std::string> leftovers = {"Glow.qlm.tmp", ".formix-make-AAAAAA"};
    for (const std::string& name : leftovers) WriteFile(folder.path + "/" + name, Bytes{'o', 'l', 'd'});
    Outcome run = Make({"--module", generator, "--name", "Glow", "--title", "T"});
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ReadFile(folder.path + "/Glow.qlm").size(), GeneratorModule().size());
    for (const std::string& name : leftovers)
        EXPECT_EQ(ReadFile(folder.path + "/" + name), (Bytes{'o', 'l', 'd'})) << name;
    // The generator, Glow.qlm and the two leftovers, so the make's own temporary file is gone.
    EXPECT_EQ(folder.Files().size(), leftovers.size() + 2) << "no temporary file of this make is left";
}

// A file of `size` zero bytes that takes no room on the disk. The shell's
// truncate takes sizes past 4 GiB in 32-bit builds too.
bool MakeSparseFile(const std::string& path, uint64_t size) {
    // The path is quoted for the shell, and the mkdtemp names used here hold no quote.
    return std::system(("truncate -s " + std::to_string(size) + " '" + path + "'").c_str()) == 0;
}

// A file larger than any module is refused before it is read: sparse files
// of zeros make the sizes without writing them. One byte over the limit is
// refused; a file of the limit itself is read (and then is no PE module).
TEST(MakeCommand, InfoAndMakeRefuseAFileLargerThanAnyModuleBeforeReadingIt) {
    // Three sizes. One byte over the limit is refused. The limit itself is read and then rejected
    // as no PE module. 6 GiB (6 << 30 = 6442450944 bytes, computed in 64 bits so it does not
    // overflow) is refused.
    const struct { uint64_t size; bool refused; } sizes[] = {
        {uint64_t{kLargestModuleBytes} + 1, true},
        {uint64_t{kLargestModuleBytes}, false},
        {uint64_t{6} << 30, true},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        Folder folder;
        std::string module = folder.path + "/Formix.qlm";
        ASSERT_TRUE(MakeSparseFile(module, c.size));
        std::string tooLarge = module + " is " + std::to_string(c.size) +
                               " bytes, larger than any module can be (64 MiB at most)";

        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        int infoCode = RunModuleInfoCommand(module.c_str(), out, err);
        // Both of the info command's streams are drained into an outcome so that info and make are
        // checked by the same loop.
        Outcome info{infoCode, Drain(out), Drain(err)};
        Outcome make = Make({"--module", module, "--name", "Glow", "--title", "T"});
        // Both commands must exit 1 and print nothing on standard output.
        for (const Outcome* run : {&info, &make}) {
            EXPECT_EQ(run->code, 1);
            EXPECT_EQ(run->out, "");
            if (c.refused) {
                // Stops the run: without the limit the next size would be
                // read whole.
                ASSERT_NE(run->err.find(tooLarge), std::string::npos) << run->err;
            } else {
                EXPECT_NE(run->err.find("not a PE module file"), std::string::npos) << run->err;
            }
        }
        // Neither command may leave a file beside the sparse module.
        EXPECT_EQ(folder.Files(), std::vector<std::string>{"Formix.qlm"});
    }
}

// A pipe has no size to look at first: the reading stops once it passes
// the limit.
TEST(MakeCommand, InfoStopsReadingAPipeOnceItPassesTheLimit) {
    // A named pipe gives the info command a stream with no size to check, so only the amount read
    // can trip the limit.
    Folder folder;
    std::string pipe = folder.path + "/stream.qlm";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    // The writer finds the pipe closed when the reader stops early.
    void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    // The writer sends zeros in 1 MiB chunks. With SIGPIPE ignored, a write after the reader
    // closes fails instead of ending the test process, and the loop breaks.
    std::thread writer([&] {
        // Opening for writing blocks until the info command opens the pipe for reading.
        int fd = open(pipe.c_str(), O_WRONLY);
        if (fd < 0) return;
        std::vector<char> chunk(1 << 20, 0);
        // Stops once more than the limit has gone in. A reader that did not stop early still gets
        // end of file, so the join below returns.
        for (uint64_t done = 0; done <= kLargestModuleBytes;) {
            ssize_t written = write(fd, chunk.data(), chunk.size());
            if (written <= 0) break;
            done += static_cast<uint64_t>(written);
        }
        close(fd);
    });
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = RunModuleInfoCommand(pipe.c_str(), out, err);
    // Joined before the old SIGPIPE handler is restored, so the writer's last write still finds
    // the signal ignored.
    writer.join();
    std::signal(SIGPIPE, previous);
    Drain(out);
    EXPECT_EQ(code, 1);
    // Unlike a regular file, the message gives no byte count, since a pipe's size is never known.
    EXPECT_NE(Drain(err).find(pipe + " is larger than any module can be (64 MiB at most)"), std::string::npos);
}

}  // namespace
