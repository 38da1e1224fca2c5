// Settings files on disk: written completely or not at all, read into the
// record only when the whole file was read. Each test works in a directory
// of its own below the working directory (relative paths, which wine maps
// like the host's own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialog/settings_codec.h"
#include "dialog/settings_file.h"

namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public testing::Test {
protected:
    void SetUp() override {
        // The directory path is relative, and remove_all first clears any files that an earlier
        // failed run of the same test left behind.
        directory_ = std::string("settings_file_scratch/") + testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(directory_);
        fs::create_directories(directory_);
    }
    void TearDown() override {
        // A failing test keeps its directory, so the files that made it fail stay on disk for
        // inspection.
        if (!HasFailure()) fs::remove_all(directory_);
    }
    std::string Path(const std::string& name) const { return directory_ + "/" + name; }

    // The names in the test's directory, so a left-over temporary file shows.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(directory_))
            names.push_back(entry.path().filename().string());
        // Sorting makes comparisons with the expected vectors independent of the order in which
        // directory_iterator returns entries.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string directory_;
};

FilterSettings Limiter() {
    FilterSettings settings;
    // Zeroing every byte first makes padding and the unused tail of each formula compare equal
    // under memcmp after a round trip.
    std::memset(&settings, 0, sizeof settings);
    settings.sliderValue[0] = 16;
    settings.sliderValue[1] = 243;
    std::strcpy(settings.formula[0], "(b<20)?20:(b>235?235:b)");
    std::strcpy(settings.formula[1], "(g<20)?20:(g>235?235:g)");
    std::strcpy(settings.formula[2], "(r<20)?20:(r>235?235:r)");
    // Carries CR, LF, tab, quotes and an escaped byte, so the encoding of special characters
    // inside a formula is exercised.
    std::strcpy(settings.formula[3], "a\r\n\t\"\xE4\"");
    return settings;
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Reads in binary mode, so CR and LF bytes come back exactly as stored; a missing file gives
    // an empty string.
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file << bytes;
}

// The expected file content: the same encoding, written to a string instead of a file.
std::string Encoded(const FilterSettings& settings) {
    std::string bytes;
    ByteSink sink = StringSink(&bytes);
    WriteSettings(&sink, settings);
    return bytes;
}

// Content that goes through the file's sink with room for `room` bytes
// only, as on a full disk.
struct LimitedWrite {
    // The sink of the file being written; accepted bytes are passed on to it.
    ByteSink file;
    // Bytes still allowed; each accepted write subtracts its count.
    size_t room;
};

// A write larger than the remaining room is refused whole, and none of its bytes reach the file;
// with room 5, writes of 3 and 2 pass and the next write fails.
bool WriteWithinRoom(void* context, const char* bytes, size_t count) {
    LimitedWrite* limited = static_cast<LimitedWrite*>(context);
    if (count > limited->room) return false;
    limited->room -= count;
    return limited->file.writeBytes(limited->file.context, bytes, count);
}

// Global because the writer callback receives only the file's sink and the settings pointer.
size_t gRoom;

bool WriteLimiterWithinRoom(ByteSink* file, const void* settings) {
    // Builds a fresh limit on each call, so every WriteFileCompletely attempt starts with the full
    // gRoom.
    LimitedWrite limited{*file, gRoom};
    ByteSink sink{&limited, WriteWithinRoom};
    return WriteSettings(&sink, *static_cast<const FilterSettings*>(settings));
}

TEST_F(SettingsFileTest, WritesTheEncodedBytesAndReadsThemBack) {
    FilterSettings saved = Limiter();
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(Path("limiter.qvs").c_str(), saved, &error)) << error;
    EXPECT_EQ(Names(), std::vector<std::string>{"limiter.qvs"});
    EXPECT_EQ(Contents(Path("limiter.qvs")), Encoded(saved));

    FilterSettings loaded;
    // The 0x55 fill makes any field the read failed to set differ from the saved record.
    std::memset(&loaded, 0x55, sizeof loaded);
    ASSERT_TRUE(ReadSettingsFile(Path("limiter.qvs").c_str(), &loaded, &error)) << error;
    EXPECT_EQ(std::memcmp(loaded.sliderValue, saved.sliderValue, sizeof saved.sliderValue), 0);
    EXPECT_EQ(std::memcmp(loaded.formula, saved.formula, sizeof saved.formula), 0);
}

TEST_F(SettingsFileTest, ReplacesAnExistingFileAndLeavesOtherFilesAlone) {
    // The old file is longer than the new encoding, so an in-place write without truncation would
    // leave a tail behind.
    Put(Path("limiter.qvs"), "an older, longer file that the new one must replace entirely");
    // A file named like a possible temporary file must come through the write untouched.
    Put(Path("limiter.qvs.tmp"), "somebody else's file");
    std::string error;
    ASSERT_TRUE(WriteSettingsFile(Path("limiter.qvs").c_str(), Limiter(), &error)) << error;
    EXPECT_EQ(Contents(Path("limiter.qvs")), Encoded(Limiter()));
    EXPECT_EQ(Contents(Path("limiter.qvs.tmp")), "somebody else's file");
    EXPECT_EQ(Names(), (std::vector<std::string>{"limiter.qvs", "limiter.qvs.tmp"}));
}

TEST_F(SettingsFileTest, AWriteThatFailsPartWayLeavesNoFileAndTheOldOneIntact) {
    size_t whole = Encoded(Limiter()).size();
    FilterSettings settings = Limiter();
    // Room runs from nothing to one byte short of the whole encoding. Each attempt must fail,
    // leave neither a new file nor a temporary one, and keep an existing file's content.
    for (size_t room : {size_t{0}, size_t{5}, whole / 2, whole - 1}) {
        gRoom = room;
        std::string error;
        EXPECT_FALSE(WriteFileCompletely(Path("new.qvs").c_str(), WriteLimiterWithinRoom, &settings, &error));
        // The message is exactly "cannot write" and the path. No system reason follows it, unlike
        // the open failures below.
        EXPECT_EQ(error, "cannot write " + Path("new.qvs")) << room;
        EXPECT_TRUE(Names().empty()) << room;

        Put(Path("old.qvs"), "old contents");
        EXPECT_FALSE(WriteFileCompletely(Path("old.qvs").c_str(), WriteLimiterWithinRoom, &settings, &error));
        EXPECT_EQ(Contents(Path("old.qvs")), "old contents") << room;
        EXPECT_EQ(Names(), std::vector<std::string>{"old.qvs"}) << room;
        fs::remove(Path("old.qvs"));
    }
    // With exactly the encoded size as room, every write fits.
    gRoom = whole;
    std::string error;
    EXPECT_TRUE(WriteFileCompletely(Path("new.qvs").c_str(), WriteLimiterWithinRoom, &settings, &error)) << error;
    EXPECT_EQ(Contents(Path("new.qvs")), Encoded(Limiter()));
}

TEST_F(SettingsFileTest, AnUnwritablePlaceFailsWithAMessageAndLeavesNothing) {
    // A directory sits at the target path, so the expected failure is the "cannot replace" message
    // rather than "cannot write".
    fs::create_directory(Path("a directory.qvs"));
    struct Case {
        std::string path, message;
    } cases[] = {
        {Path("no such directory/limiter.qvs"), "cannot write " + Path("no such directory/limiter.qvs") + ": "},
        {Path("a directory.qvs"), "cannot replace " + Path("a directory.qvs") + ": "},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(WriteSettingsFile(c.path.c_str(), Limiter(), &error)) << c.path;
        // rfind at position 0 checks for a prefix, because the text after ": " is the system's
        // reason and can vary.
        EXPECT_EQ(error.rfind(c.message, 0), 0u) << error;
        // Only the directory made above remains, so neither failure leaves a file behind.
        EXPECT_EQ(Names(), std::vector<std::string>{"a directory.qvs"});
    }
}

TEST_F(SettingsFileTest, AFailedReadLeavesTheRecordUnchangedAndNamesFileAndLine) {
    std::string good = Encoded(Limiter());
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"wrong header", "%RGB-1.1" + good.substr(8), "line 1: not the settings-file header \"%RGB-1.0\""},
        {"cut in the sliders", good.substr(0, 20), "line 4: the file ends inside this line, before its CR"},
        {"no last empty line", good.substr(0, good.size() - 1),
         "line 17: the file ends where the rest of the alpha formula or its closing empty line should be"},
    };
    for (const Case& c : cases) {
        Put(Path("bad.qvs"), c.bytes);
        FilterSettings loaded;
        std::memset(&loaded, 0x55, sizeof loaded);
        // memcmp against this copy shows that a failed read wrote not one byte of the record.
        FilterSettings before = loaded;
        std::string error;
        EXPECT_FALSE(ReadSettingsFile(Path("bad.qvs").c_str(), &loaded, &error)) << c.name;
        EXPECT_EQ(error, Path("bad.qvs") + ": " + c.message) << c.name;
        EXPECT_EQ(std::memcmp(&loaded, &before, sizeof before), 0) << c.name;
    }
    std::string error;
    FilterSettings loaded = Limiter();
    // A missing file fails at open, and the system's reason follows the "cannot open" prefix.
    EXPECT_FALSE(ReadSettingsFile(Path("missing.qvs").c_str(), &loaded, &error));
    EXPECT_EQ(error.rfind("cannot open " + Path("missing.qvs") + ": ", 0), 0u) << error;
}

}  // namespace
