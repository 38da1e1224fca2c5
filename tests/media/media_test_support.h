// What the media and command tests share: a scratch folder per test, and
// files and frames as byte strings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame.h"

// A fresh folder for each test, removed afterwards.
class ScratchFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // A path inside the folder.
    std::string Path(const std::string& name) const { return folder_ + "/" + name; }
    // The names in the folder, sorted: a temporary file left behind shows.
    std::vector<std::string> Names() const;

private:
    std::string folder_;
};

std::string ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::string& bytes);
bool Exists(const std::string& path);

// A frame from its bytes, and its bytes as a string for raw files.
Frame MakeFrame(int32_t width, int32_t height, const std::vector<uint8_t>& bgra);
std::string Bytes(const std::vector<uint8_t>& values);
