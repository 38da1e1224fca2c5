// quhost: the test host. Loads a filter module by path, calls its xFilter
// with a record and pixel maps as the host would, and reports what happened.
//   quhost MODULE [--size WxH] [--time T] [--total N] SELECTOR...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/filter_host.h"
#include "host/win32/module_loader.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: quhost MODULE [--size WxH] [--time T] [--total N] SELECTOR...\n"
                         "  calls xFilter with each selector in turn (0 execute, 1 setup)\n");
    return 2;
}

// A sum over the destination's bytes, to tell frames apart in a report.
uint32_t Checksum(const HostPixelMap& map) {
    uint32_t sum = 0;
    for (uint8_t byte : map.pixels) sum = sum * 31 + byte;
    return sum;
}

void ReportState(FilterHost* host, const LoadedModule& loaded) {
    FilterState* state = State(host);
    if (!state) {
        std::printf("state: none\n");
        return;
    }
    FilterSettings shipped;
    bool readable = ReadModuleSettings(loaded, &shipped);
    bool same = readable && std::memcmp(&shipped, &state->settings, sizeof shipped) == 0;
    std::printf("state: %d bytes\n", static_cast<int>(sizeof *state));
    std::printf("settings: %s\n", !readable ? "module has no PARM 16000 record"
                                  : same    ? "equal to the module's PARM 16000"
                                            : "differ from the module's PARM 16000");
    std::printf("compile failed: %d %d %d %d\n", state->compileFailed[0], state->compileFailed[1],
                state->compileFailed[2], state->compileFailed[3]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Usage();
    int width = 8, height = 6, time = 0, total = 0;
    int first = 2;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
        if (first + 1 >= argc) return Usage();
        std::string option = argv[first];
        const char* value = argv[first + 1];
        if (option == "--size" && std::sscanf(value, "%dx%d", &width, &height) == 2 && width > 0 && height > 0) continue;
        if (option == "--time") { time = std::atoi(value); continue; }
        if (option == "--total") { total = std::atoi(value); continue; }
        return Usage();
    }
    LoadedModule loaded;
    std::string error;
    if (!LoadFilterModule(argv[1], &loaded, &error)) {
        std::fprintf(stderr, "quhost: %s\n", error.c_str());
        return 1;
    }
    std::printf("loaded %s: xFilter%s%s\n", argv[1], loaded.settingsDialogProc ? ", QuorvelDlgProc" : "",
                loaded.makeDialogProc ? ", MakeDlgProc" : "");
    FilterHost host;
    OpenFilterHost(&host, loaded.xFilter, width, height);
    Record(&host)->time = time;
    Record(&host)->total = total;
    for (int i = first; i < argc; ++i) {
        int selector = std::atoi(argv[i]);
        int result = CallFilter(&host, static_cast<int16_t>(selector));
        std::printf("xFilter(%d) = %d, destination %08X, fetches %d\n", selector, result,
                    Checksum(host.destination), host.fetchCount);
    }
    ReportState(&host, loaded);
    CloseFilterHost(&host);
    UnloadFilterModule(&loaded);
    return 0;
}
