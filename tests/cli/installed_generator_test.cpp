// An installed formix takes the generator module installed beside it
// (PREFIX/share/formix/Formix.qlm) when no --module names one, and writes
// the new module to the current folder, not into the installation.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "cli/installed_generator.h"
#include "tests/cli/generator_module.h"
#include "tests/media/media_test_support.h"

namespace {

class InstalledGenerator : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/formix-installed-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        for (const char* folder : {"/prefix", "/prefix/bin", "/prefix/share", "/prefix/share/formix", "/work"})
            ASSERT_EQ(mkdir((root_ + folder).c_str(), 0755), 0) << folder;
    }
    void TearDown() override { std::system(("rm -rf '" + root_ + "'").c_str()); }

    std::string Path(const std::string& name) const { return root_ + "/" + name; }

    void InstallGenerator() {
        std::vector<uint8_t> module = GeneratorModule();
        WriteBytes(Path("prefix/share/formix/Formix.qlm"), std::string(module.begin(), module.end()));
    }

    // The built formix copied into the prefix, run in the work folder;
    // its standard error in err.
    int RunInstalled(const std::string& arguments, std::string* err) {
        std::string program = Path("prefix/bin/formix");
        if (!Exists(program)) {
            WriteBytes(program, ReadBytes(FORMIX_TOOL_PATH));
            chmod(program.c_str(), 0755);
        }
        std::string command = "cd '" + Path("work") + "' && '" + program + "' " + arguments + " >/dev/null 2>'" +
                              Path("err") + "'";
        int status = std::system(command.c_str());
        *err = ReadBytes(Path("err"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string root_;
};

TEST_F(InstalledGenerator, IsFoundBesideTheProgramOnlyWhenItIsAFile) {
    std::string program = Path("prefix/bin/formix");
    EXPECT_EQ(GeneratorModuleBeside(program), "");
    EXPECT_EQ(GeneratorModuleBeside(""), "");
    ASSERT_EQ(mkdir(Path("prefix/share/formix/Formix.qlm").c_str(), 0755), 0);   // a folder of that name
    EXPECT_EQ(GeneratorModuleBeside(program), "");
    ASSERT_EQ(rmdir(Path("prefix/share/formix/Formix.qlm").c_str()), 0);
    InstallGenerator();
    char real[PATH_MAX];
    ASSERT_NE(realpath(Path("prefix/share/formix/Formix.qlm").c_str(), real), nullptr);
    EXPECT_EQ(GeneratorModuleBeside(program), real);
}

TEST_F(InstalledGenerator, MakeTakesItAndWritesToTheCurrentFolder) {
    std::string err;
    // Nothing installed: a usage error that says where formix looked.
    EXPECT_EQ(RunInstalled("make --preset glow", &err), 2);
    char real[PATH_MAX];
    ASSERT_NE(realpath(Path("prefix/share/formix").c_str(), real), nullptr);
    EXPECT_NE(err.find(std::string("none is installed as ") + real + "/Formix.qlm"), std::string::npos) << err;

    InstallGenerator();
    std::string installed = ReadBytes(Path("prefix/share/formix/Formix.qlm"));
    ASSERT_EQ(RunInstalled("make --preset glow --name Glowing", &err), 0) << err;
    EXPECT_TRUE(Exists(Path("work/Glowing.qlm")));
    EXPECT_FALSE(Exists(Path("prefix/share/formix/Glowing.qlm")));
    EXPECT_EQ(ReadBytes(Path("prefix/share/formix/Formix.qlm")), installed);
    // --dir still chooses the folder.
    ASSERT_EQ(mkdir(Path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(RunInstalled("make --preset glow --name Glow2 --dir '" + Path("elsewhere") + "'", &err), 0) << err;
    EXPECT_TRUE(Exists(Path("elsewhere/Glow2.qlm")));
}

}  // namespace
