// formix_install_texts: writes the files the build makes from formix's help
// texts for installing: the manual page and the bash completion script.
// usage: formix_install_texts man OUTPUT | completion OUTPUT
#include <cstdio>
#include <string>

#include "cli/bash_completion.h"
#include "cli/man_page.h"
#include "engine/version.h"

int main(int argc, char** argv) {
    std::string what = argc == 3 ? argv[1] : "";
    std::string text;
    if (what == "man") text = ManPage(FormixVersionText(), FormixSourceDate());
    else if (what == "completion") text = BashCompletionScript();
    else {
        std::fputs("usage: formix_install_texts man OUTPUT | completion OUTPUT\n", stderr);
        return 2;
    }
    FILE* file = std::fopen(argv[2], "wb");
    bool written = file && std::fwrite(text.data(), 1, text.size(), file) == text.size();
    if (file && std::fclose(file) != 0) written = false;
    if (!written) {
        std::fprintf(stderr, "formix_install_texts: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
