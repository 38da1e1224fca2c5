// Where an output goes when something is at its name already, and what an
// ending process removes of outputs not yet complete. Who may replace what
// is tested through the tool, as another user (tests/cli).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "media/output_file.h"
#include "tests/media/media_test_support.h"

namespace {

class OutputFileTest : public ScratchFolderTest {
protected:
    void TearDown() override {
        for (const char* name : {"sub/file", "sub/inner"}) std::remove(Path(name).c_str());
        rmdir(Path("sub").c_str());
        ScratchFolderTest::TearDown();
    }
    void Link(const std::string& to, const std::string& name) { ASSERT_EQ(symlink(to.c_str(), Path(name).c_str()), 0); }
};

struct PlaceCase {
    const char* name;
    const char* target;
    const char* path;      // where the output goes, in the folder ("@" for the folder itself); empty when refused
    bool replaces;
    const char* refusal;   // part of the message when refused
};

TEST_F(OutputFileTest, FindOutputPlaceFollowsLinksToTheFileAndRefusesWhatIsNoFile) {
    ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
    WriteBytes(Path("sub/file"), "there");
    ASSERT_EQ(chmod(Path("sub/file").c_str(), 0604), 0);
    Link("sub/file", "relative");
    Link(Path("relative"), "absolute");        // a chain: absolute, then relative to its own folder
    Link("file", "sub/inner");                 // relative to sub/, not to the working folder
    Link("sub/inner", "through");
    Link("nothing", "dangling");
    Link("loop2", "loop1");
    Link("loop1", "loop2");
    Link("sub", "folder-link");
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
    const PlaceCase cases[] = {
        {"no file yet", "new", "new", false, ""},
        {"a file", "sub/file", "sub/file", true, ""},
        {"a link beside the file", "relative", "sub/file", true, ""},
        {"a link to a link", "absolute", "sub/file", true, ""},
        {"a link whose own link is relative to its folder", "through", "sub/file", true, ""},
        {"in a folder that is not there", "missing/new", "missing/new", false, ""},
        {"a link to nothing", "dangling", "", false, "the symbolic link leads to "},
        {"links in a loop", "loop1", "", false, "Too many levels of symbolic links"},
        {"a folder", "sub", "", false, "Is a directory"},
        {"a link to a folder", "folder-link", "", false, "Is a directory"},
        {"a FIFO", "fifo", "", false, "not a regular file"},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        OutputPlace place;
        std::string error;
        bool found = FindOutputPlace(Path(c.target), &place, &error);
        ASSERT_EQ(found, *c.path != 0) << error;
        if (!found) {
            EXPECT_EQ(error.rfind("cannot write " + Path(c.target) + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
            continue;
        }
        struct stat there;
        if (c.replaces) {
            ASSERT_EQ(stat(Path(c.path).c_str(), &there), 0);
            struct stat chosen;
            ASSERT_EQ(stat(place.path.c_str(), &chosen), 0) << place.path;
            EXPECT_EQ(chosen.st_ino, there.st_ino) << place.path;
            EXPECT_EQ(place.mode, 0604u);
        } else {
            EXPECT_EQ(place.path, Path(c.path));
            EXPECT_EQ(place.mode, NewFileMode());
        }
        EXPECT_EQ(place.replaces, c.replaces);
    }
}

// The registry an ending process empties: temporary files, and a
// sequence's files placed before its last until it is settled; never a
// finished output or what was there before.
TEST_F(OutputFileTest, RemovingPendingFilesTakesBackEveryFileOfAnUnfinishedOutputAndNothingElse) {
    WriteBytes(Path("old_2.png"), "an older frame");
    std::vector<OutputFile> frames(3);
    std::string error;
    for (int i = 0; i < 3; ++i) {
        std::string name = Path("old_" + std::to_string(i + 1) + ".png");
        ASSERT_TRUE(OpenOutputFile(name, &frames[i], &error)) << error;
        ASSERT_TRUE(WriteOutputBytes(&frames[i], "new", 3, &error)) << error;
        ASSERT_TRUE(CompleteOutputFile(&frames[i], &error)) << error;
    }
    OutputFile finished;
    ASSERT_TRUE(OpenOutputFile(Path("finished.raw"), &finished, &error)) << error;
    ASSERT_TRUE(CommitOutputFile(&finished, &error)) << error;
    OutputFile written;
    ASSERT_TRUE(OpenOutputFile(Path("written.raw"), &written, &error)) << error;
    // Two of the three frames are in place, the sequence is not finished.
    ASSERT_TRUE(PlaceOutputFile(&frames[0], &error)) << error;
    ASSERT_TRUE(PlaceOutputFile(&frames[1], &error)) << error;
    EXPECT_EQ(Names().size(), 5u);   // old_1, old_2 (the older one replaced), two temporary files, finished.raw
    RemovePendingOutputFiles();
    EXPECT_EQ(Names(), std::vector<std::string>{"finished.raw"});
    // Taken off the list too, as the process would have ended.
    DiscardOutputFile(&written);
    DiscardOutputFile(&frames[2]);
    RemovePlacedOutputFile(&frames[0]);
    RemovePlacedOutputFile(&frames[1]);
}

TEST_F(OutputFileTest, ASettledFileIsNoLongerPending) {
    OutputFile file;
    std::string error;
    ASSERT_TRUE(OpenOutputFile(Path("out.raw"), &file, &error)) << error;
    ASSERT_TRUE(CompleteOutputFile(&file, &error) && PlaceOutputFile(&file, &error)) << error;
    SettleOutputFile(&file);
    OutputFile discarded;
    ASSERT_TRUE(OpenOutputFile(Path("gone.raw"), &discarded, &error)) << error;
    DiscardOutputFile(&discarded);
    RemovePendingOutputFiles();
    EXPECT_EQ(Names(), std::vector<std::string>{"out.raw"});
}

}  // namespace
