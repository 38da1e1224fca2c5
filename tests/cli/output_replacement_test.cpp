// Every kind of output the tool writes, over a file that is there already,
// as cp and FFmpeg users expect: through a symbolic link to the file it
// names (the link stays a link), keeping the file's permission bits (and,
// for root, its owner), and refused when the user may not write the file,
// with nothing changed. Who may write what is the kernel's answer for the
// process, so the tool runs as user and group 65534 where another user's
// rights are tested: the test forks, drops root's privileges in the child
// and runs the built tool there. It needs root for that (and for chown).
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "media/image_png.h"
#include "tests/cli/tool_process.h"
#include "tests/media/media_test_support.h"

namespace {

struct OutputKind {
    const char* name;
    const char* file;                 // the file that is there, which the output replaces
    std::vector<std::string> words;   // the command; "@NAME" is NAME in the scratch folder
};

const OutputKind kOutputs[] = {
    {"a PNG image", "out.png", {"render", "-r", "255-r", "@in.png", "@out.png"}},
    {"an image sequence", "out_1.png", {"render", "--frames", "2", "@in.png", "@out_%d.png"}},
    {"raw frames", "out.raw", {"render", "@in.png", "@out.raw"}},
#if FORMIX_HAVE_VIDEO
    {"a JPEG image", "out.jpg", {"render", "@in.png", "@out.jpg"}},
    {"a video", "out.mkv", {"render", "--frames", "2", "@in.png", "@out.mkv"}},
#endif
    {"a settings file", "out.qvs", {"settings", "--write", "@out.qvs", "-r", "255-r"}},
    {"the demo's picture", "demo.png", {"demo", "@demo.png"}},
};

// What is at the output's name.
enum class AtTheName {
    File,         // the file itself
    LinkBeside,   // a link to the file, which is beside it
    LinkAway,     // a link, by its absolute path, to the file in another folder
    LinkToNothing,
    PlantedLink,  // a link of another user's in a sticky folder everyone may write
};

struct Situation {
    const char* name;
    AtTheName at;
    mode_t mode;           // of the file
    uid_t owner;           // of the file
    bool asNobody;         // formix runs as user 65534
    bool replaced;         // else refused: exit 1, nothing changed
    const char* refusal;   // part of the message, which names the output
};

const Situation kSituations[] = {
    {"a file only its owner may read and write", AtTheName::File, 0600, 0, false, true, ""},
    {"a file through a link beside it", AtTheName::LinkBeside, 0640, 0, false, true, ""},
    {"a file through a link into another folder", AtTheName::LinkAway, 0604, 0, false, true, ""},
    {"a read-only file, as root", AtTheName::File, 0444, 0, false, true, ""},
    {"another user's file, as root, who keeps its owner", AtTheName::File, 0640, kNobody, false, true, ""},
    {"another user's file, as a user who may not write it", AtTheName::File, 0644, 0, true, false,
     "you may not write to it"},
    {"one's own read-only file", AtTheName::File, 0444, kNobody, true, false, "you may not write to it"},
    {"one's own file", AtTheName::File, 0640, kNobody, true, true, ""},
    {"another user's file that everyone may write", AtTheName::File, 0666, 0, true, true, ""},
    {"through a link, another user's file one may not write", AtTheName::LinkBeside, 0644, 0, true, false,
     "you may not write to it"},
    {"a link to nothing", AtTheName::LinkToNothing, 0644, 0, false, false, "which does not exist"},
    {"another user's link in a folder everyone may write", AtTheName::PlantedLink, 0644, 0, false, false,
     "which formix does not follow"},
};

const char kOlder[] = "the older file";

class OutputReplacementTest : public ScratchFolderTest {
protected:
    void SetUp() override {
        ScratchFolderTest::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to give files to another user and to run formix as one";
        // The other user must reach the input and write in the folder.
        ASSERT_EQ(chmod(Path("").c_str(), 0777), 0);
        Frame image;
        ResizeFrame(&image, 4, 2);
        for (size_t i = 0; i < image.bgra.size(); ++i) image.bgra[i] = static_cast<uint8_t>(i * 9);
        std::string error;
        ASSERT_TRUE(WritePng(Path("in.png"), image, &error)) << error;
        ASSERT_EQ(chmod(Path("in.png").c_str(), 0644), 0);
    }

    void TearDown() override {
        ClearAway();
        ScratchFolderTest::TearDown();
    }

    // Where the file the output replaces is for this situation.
    std::string FilePath(const Situation& s, const OutputKind& output) const {
        return Path(s.at == AtTheName::LinkAway ? std::string("away/") + output.file : output.file);
    }

    // Makes what is at the output's name.
    void Prepare(const Situation& s, const OutputKind& output) {
        std::string name = Path(output.file);
        std::string file = FilePath(s, output);
        if (s.at != AtTheName::File) {
            ASSERT_EQ(mkdir(Path("away").c_str(), 0777), 0);
            ASSERT_EQ(chmod(Path("away").c_str(), 0777), 0);
            file = Path(std::string("away/") + output.file);
        }
        if (s.at != AtTheName::LinkToNothing) {
            WriteBytes(file, kOlder);
            ASSERT_EQ(chown(file.c_str(), s.owner, s.owner), 0);
            ASSERT_EQ(chmod(file.c_str(), s.mode), 0);
        }
        if (s.at == AtTheName::File) return;
        std::string to = s.at == AtTheName::LinkAway ? file : std::string("away/") + output.file;
        ASSERT_EQ(symlink(to.c_str(), name.c_str()), 0);
        if (s.at == AtTheName::PlantedLink) {
            ASSERT_EQ(lchown(name.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chmod(Path("").c_str(), 01777), 0);
        }
    }

    // Everything but the input, and the folder's mode back.
    void ClearAway() {
        chmod(Path("").c_str(), 0777);
        for (const std::string& name : NamesIn("away")) std::remove(Path("away/" + name).c_str());
        rmdir(Path("away").c_str());
        for (const std::string& name : Names())
            if (name != "in.png") std::remove(Path(name).c_str());
    }

    // The names in a subfolder.
    std::vector<std::string> NamesIn(const std::string& folder) const {
        std::vector<std::string> names;
        std::string listing = Path(folder);
        if (DIR* opened = opendir(listing.c_str())) {
            while (dirent* entry = readdir(opened)) {
                std::string name = entry->d_name;
                if (name != "." && name != "..") names.push_back(name);
            }
            closedir(opened);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Resolved(const std::vector<std::string>& words) const {
        std::vector<std::string> resolved;
        for (const std::string& word : words) resolved.push_back(word[0] == '@' ? Path(word.substr(1)) : word);
        return resolved;
    }
};

struct FileState {
    bool exists;
    bool isLink;
    std::string linkText;
    mode_t mode;
    uid_t owner;
};

FileState StateOf(const std::string& path) {
    FileState state = {false, false, "", 0, 0};
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) return state;
    state.exists = true;
    state.isLink = S_ISLNK(status.st_mode);
    if (state.isLink) {
        char text[4096];
        ssize_t length = readlink(path.c_str(), text, sizeof text);
        state.linkText.assign(text, length > 0 ? static_cast<size_t>(length) : 0);
    }
    if (stat(path.c_str(), &status) == 0) {
        state.mode = status.st_mode & 07777;
        state.owner = status.st_uid;
    }
    return state;
}

TEST_F(OutputReplacementTest, EveryOutputReplacesAFileAsCpDoesOrRefusesAndChangesNothing) {
    for (const OutputKind& output : kOutputs) {
        for (const Situation& s : kSituations) {
            SCOPED_TRACE(std::string(output.name) + " over " + s.name);
            Prepare(s, output);
            if (HasFatalFailure()) return;
            const std::vector<std::string> names = Names();
            const std::vector<std::string> awayNames = NamesIn("away");
            const FileState name = StateOf(Path(output.file));
            const std::string file = FilePath(s, output);
            ToolRun run = RunTool(Resolved(output.words), ToolLaunch{Path(""), s.asNobody});
            EXPECT_FALSE(run.timedOut);
            // The folders hold what they held: no temporary file, nothing
            // new (the second frame of an image sequence written aside).
            std::vector<std::string> after = Names();
            if (s.replaced) after.erase(std::remove(after.begin(), after.end(), "out_2.png"), after.end());
            EXPECT_EQ(after, names);
            EXPECT_EQ(NamesIn("away"), awayNames);
            // A link stays the link it was.
            FileState nameAfter = StateOf(Path(output.file));
            EXPECT_EQ(nameAfter.isLink, name.isLink);
            EXPECT_EQ(nameAfter.linkText, name.linkText);
            if (s.replaced) {
                EXPECT_EQ(run.exitCode, 0) << run.err;
                std::string bytes = ReadBytes(file);
                EXPECT_TRUE(!bytes.empty() && bytes != kOlder) << "not replaced";
                FileState replaced = StateOf(file);
                EXPECT_EQ(replaced.mode, s.mode);
                EXPECT_EQ(replaced.owner, s.asNobody ? kNobody : s.owner);
            } else {
                EXPECT_EQ(run.exitCode, 1) << run.err;
                EXPECT_NE(run.err.find(Path(output.file)), std::string::npos) << run.err;
                EXPECT_NE(run.err.find(s.refusal), std::string::npos) << run.err;
                if (s.at != AtTheName::LinkToNothing) {
                    EXPECT_EQ(ReadBytes(file), kOlder);
                    EXPECT_EQ(StateOf(file).mode, s.mode);
                }
            }
            ClearAway();
        }
    }
}

}  // namespace
