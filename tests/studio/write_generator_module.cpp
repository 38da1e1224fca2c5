// Writes the synthetic generator module of the make tests to a file, for
// the studio's browser tests to start the studio with.
//   write_generator_module FILE
#include <cstdio>
#include <vector>

#include "tests/cli/generator_module.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_generator_module FILE\n");
        return 2;
    }
    std::vector<uint8_t> module = GeneratorModule();
    std::FILE* file = std::fopen(argv[1], "wb");
    bool written = file && !module.empty() && std::fwrite(module.data(), 1, module.size(), file) == module.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) std::fprintf(stderr, "write_generator_module: cannot write %s\n", argv[1]);
    return written ? 0 : 1;
}
