/*
 * Gives each test a folder of its own under /tmp, made by mkdtemp in SetUp and emptied one level
 * deep in TearDown before the folder itself is removed. Names lists the folder's entries and
 * serves both TearDown and the tests' checks of what was left behind. The free functions move
 * whole files and frames as byte strings.
 */
#include "tests/media/media_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

void ScratchFolderTest::SetUp() {
    char pattern[] = "/tmp/formix-cli-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
}

// The tests make only files and, once, an empty folder at the top level.
void ScratchFolderTest::TearDown() {
    // Only top-level entries are removed, so a subfolder that still holds files stays, and so does
    // the scratch folder after it.
    for (const std::string& name : Names())
        if (std::remove(Path(name).c_str()) != 0) rmdir(Path(name).c_str());
    rmdir(folder_.c_str());
}

std::vector<std::string> ScratchFolderTest::Names() const {
    std::vector<std::string> names;
    DIR* folder = opendir(folder_.c_str());
    if (!folder) return names;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(folder);
    // Sorted, so a test can compare the names with a fixed list whatever order readdir gives.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

Frame MakeFrame(int32_t width, int32_t height, const std::vector<uint8_t>& bgra) { return Frame{width, height, bgra}; }

std::string Bytes(const std::vector<uint8_t>& values) { return std::string(values.begin(), values.end()); }
