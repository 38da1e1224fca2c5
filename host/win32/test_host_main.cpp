// quhost: the test host. Loads a filter module by path, calls its xFilter
// with a record and pixel maps as the host would, and reports what happened.
// Like the host, it has a main window (never shown) that owns the module's
// dialogs (host/win32/main_window.h).
//   quhost MODULE [--size WxH] [--time T] [--total N] SELECTOR...
//   quhost MODULE [--size WxH] [--time T] [--total N] --script FILE
// The second form shapes the module's record with the script's `set` lines,
// then calls setup and drives its dialog with the other lines
// (host/win32/dialog_script.h).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/filter_host.h"
#include "host/win32/dialog_script.h"
#include "host/win32/main_window.h"
#include "host/win32/module_loader.h"

namespace {

int Usage() {
    std::fprintf(stderr, "usage: quhost MODULE [--size WxH] [--time T] [--total N] [--source F] [--output F] "
                         "SELECTOR...\n"
                         "       quhost MODULE [--size WxH] [--time T] [--total N] --script FILE [SELECTOR...]\n"
                         "  calls xFilter with each selector in turn (0 execute, 1 setup), or runs\n"
                         "  setup with its dialog driven by the script and then the selectors;\n"
                         "  --source takes the source frame of every call from a raw BGRA file of the\n"
                         "  size (else the test frame), --output writes the destination frame there\n"
                         "  after the calls\n");
    return 2;
}

struct ScriptLine {
    int number;
    std::vector<std::string> words;
};

bool ReadScript(const char* path, std::vector<ScriptLine>* settings, std::vector<ScriptLine>* actions) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "quhost: cannot read %s\n", path);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> words = SplitScriptLine(line);
        if (words.empty()) continue;
        (words[0] == "set" ? settings : actions)->push_back({number, words});
    }
    return true;
}

// Setup with the dialog driven by the script. A selector without a meaning
// first creates the state from the module's record, which the `set` lines
// then change. The exit status is 1 when a line failed.
int RunScript(FilterHost* host, const char* path) {
    std::vector<ScriptLine> settings, actions;
    if (!ReadScript(path, &settings, &actions)) return 1;
    CallFilter(host, 2);
    FilterState* state = State(host);
    if (!state) {
        std::fprintf(stderr, "quhost: the module made no state\n");
        return 1;
    }
    for (const ScriptLine& line : settings) {
        std::string error;
        if (!ApplySettingLine(&state->settings, line.words, &error)) {
            std::fprintf(stderr, "quhost: %s:%d: %s\n", path, line.number, error.c_str());
            return 1;
        }
    }
    DialogScript script;
    bool failed = false;
    bool started = StartDialogScript(&script, [&](DialogScript* s) {
        if (!WaitForDialog(s, 106)) return;   // 106: the preview, in both settings dialogs
        for (const ScriptLine& line : actions) {
            std::string error;
            if (RunScriptLine(s, line.words, &error)) continue;
            std::fprintf(stderr, "quhost: %s:%d: %s\n", path, line.number, error.c_str());
            failed = true;
            return;
        }
    });
    if (!started) {
        std::fprintf(stderr, "quhost: cannot start the script\n");
        return 1;
    }
    int result = CallFilter(host, 1);
    FinishDialogScript(&script);
    std::printf("xFilter(1) = %d, fetches %d\n", result, host->fetchCount);
    for (const std::string& failure : script.failures) std::fprintf(stderr, "quhost: script: %s\n", failure.c_str());
    return failed || !script.failures.empty() ? 1 : 0;
}

// A sum over the destination's bytes, to tell frames apart in a report.
// A raw BGRA frame, rows top to bottom: the pixel map's own layout.
bool ReadRawFrame(const char* path, size_t frameBytes, std::vector<uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (!in.eof() && !in.good()) return false;
    if (bytes->size() != frameBytes) {
        std::fprintf(stderr, "quhost: %s holds %u bytes, not the %u of a frame of this size\n", path,
                     static_cast<unsigned>(bytes->size()), static_cast<unsigned>(frameBytes));
        return false;
    }
    return true;
}

// The given frame into the source map, before a call: a dialog's preview
// fetches frames of other times into it. Into the map's own buffer: its
// QPix points there.
void PutSourceFrame(const std::vector<uint8_t>& frame, HostPixelMap* map) {
    if (!frame.empty()) std::copy(frame.begin(), frame.end(), map->pixels.begin());
}

bool WriteRawFrame(const char* path, const HostPixelMap& map) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(map.pixels.data()), static_cast<std::streamsize>(map.pixels.size()));
    return static_cast<bool>(out);
}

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
    const char* scriptPath = nullptr;
    const char* sourcePath = nullptr;
    const char* outputPath = nullptr;
    int first = 2;
    for (; first < argc && argv[first][0] == '-' && argv[first][1] == '-'; first += 2) {
        if (first + 1 >= argc) return Usage();
        std::string option = argv[first];
        const char* value = argv[first + 1];
        if (option == "--size" && std::sscanf(value, "%dx%d", &width, &height) == 2 && width > 0 && height > 0) continue;
        if (option == "--time") { time = std::atoi(value); continue; }
        if (option == "--total") { total = std::atoi(value); continue; }
        if (option == "--script") { scriptPath = value; continue; }
        if (option == "--source") { sourcePath = value; continue; }
        if (option == "--output") { outputPath = value; continue; }
        return Usage();
    }
    // Without it the calls still run; the dialogs just have no owner.
    HWND mainWindow = OpenHostMainWindow();
    if (!mainWindow) std::fprintf(stderr, "quhost: cannot create the main window (error %lu)\n", GetLastError());
    LoadedModule loaded;
    std::string error;
    if (!LoadFilterModule(argv[1], &loaded, &error)) {
        std::fprintf(stderr, "quhost: %s\n", error.c_str());
        CloseHostMainWindow(mainWindow);
        return 1;
    }
    std::printf("loaded %s: xFilter%s%s\n", argv[1], loaded.settingsDialogProc ? ", QuorvelDlgProc" : "",
                loaded.makeDialogProc ? ", MakeDlgProc" : "");
    FilterHost host;
    OpenFilterHost(&host, loaded.xFilter, width, height);
    Record(&host)->time = time;
    Record(&host)->total = total;
    int status = 0;
    std::vector<uint8_t> sourceFrame;
    if (sourcePath && !ReadRawFrame(sourcePath, host.source.pixels.size(), &sourceFrame)) {
        std::fprintf(stderr, "quhost: cannot read the source frame %s\n", sourcePath);
        status = 1;
        first = argc;   // no calls on a frame that is not the one asked for
    }
    if (scriptPath && status == 0) status = RunScript(&host, scriptPath);
    if (status != 0) first = argc;   // a failed setup leaves nothing to call
    for (int i = first; i < argc; ++i) {
        int selector = std::atoi(argv[i]);
        PutSourceFrame(sourceFrame, &host.source);
        int result = CallFilter(&host, static_cast<int16_t>(selector));
        std::printf("xFilter(%d) = %d, destination %08X, fetches %d\n", selector, result,
                    Checksum(host.destination), host.fetchCount);
    }
    if (outputPath && status == 0 && !WriteRawFrame(outputPath, host.destination)) {
        std::fprintf(stderr, "quhost: cannot write %s\n", outputPath);
        status = 1;
    }
    ReportState(&host, loaded);
    CloseFilterHost(&host);
    UnloadFilterModule(&loaded);
    CloseHostMainWindow(mainWindow);
    return status;
}
