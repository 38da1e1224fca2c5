// Compiling a formula in a test and reading back what it emitted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CompileResult {
    int32_t result;
    int32_t start, end;
    int32_t size;
    std::vector<uint8_t> code;          // the whole buffer
    std::vector<std::string> listing;   // templates in the written bytes; numbers as "number 42"
    bool decoded;                       // the written bytes decode completely
};

CompileResult CompileText(const std::string& text, int32_t capacity = 2048);
