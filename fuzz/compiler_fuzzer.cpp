// Any bytes as a formula. The compiler must not crash; the spans it
// reports lie inside the text; the code fits its buffer with the last byte
// unused; the buffer decodes into exactly the templates the emitter
// appended (or the error stub after a failure); and every backend renders
// the formula to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "compiler/code_decoder.h"
#include "compiler/compile_formula.h"
#include "entry/filter_entry.h"
#include "fuzz/fuzz_check.h"
#include "host/filter_host.h"
#include "runtime/formula_runner.h"

namespace {

constexpr int kMaxFormulaText = kFormulaBytes - 1;

std::vector<TemplateBody> gEmitted;
bool gErrorRaised;

void WatchEmitter(TemplateBody body) {
    if (body == TemplateBody::Error) gErrorRaised = true;
    else gEmitted.push_back(body);
}

void CheckCompile(const std::string& text) {
    uint8_t code[kCodeBytes];
    std::memset(code, 0xCC, sizeof code);
    int32_t start = 0, end = static_cast<int32_t>(text.size()), written = kCodeBytes;
    gEmitted.clear();
    gErrorRaised = false;
    gCompileWatcher = WatchEmitter;
    int32_t failed = CompileFormula(text.c_str(), &start, &end, code, &written);
    gCompileWatcher = nullptr;
    FUZZ_CHECK(failed == 0 || failed == 1);
    FUZZ_CHECK(0 <= start && start <= end && end <= static_cast<int32_t>(text.size()));
    FUZZ_CHECK(0 <= written && written < kCodeBytes);
    FUZZ_CHECK(code[kCodeBytes - 1] == 0xCC);

    // An error leaves the stub, which runs as 0. A parse that stopped early
    // without one fails too, but leaves the runnable code of what parsed.
    static DecodedProgram program;
    DecodeProgram(code, written, &program);
    FUZZ_CHECK(program.errorStub == gErrorRaised);
    if (gErrorRaised) {
        FUZZ_CHECK(failed == 1);
        return;
    }
    static DecodedTemplate templates[kCodeBytes];
    int32_t count = 0;
    FUZZ_CHECK(DecodeTemplates(code, written, templates, kCodeBytes, &count));
    FUZZ_CHECK(count == static_cast<int32_t>(gEmitted.size()));
    for (int32_t i = 0; i < count; ++i) FUZZ_CHECK(templates[i].body == gEmitted[static_cast<size_t>(i)]);
}

// One small frame through the entry point, as the host runs it: the same
// text in all four formulas, so channel-dependent values differ. Its rows
// hold a whole block of the vector tier (8 or 16 pixels) and a tail.
std::vector<uint8_t> RenderOn(Backend backend, const std::string& text) {
    static FilterHost host;
    static bool open = false;
    if (!open) {
        OpenFilterHost(&host, xFilter, 19, 4);
        Record(&host)->time = 2;
        Record(&host)->total = 9;
        CallFilter(&host, kSelectorSetup);
        open = true;
    }
    SelectBackend(backend);
    FilterSettings& settings = State(&host)->settings;
    for (int i = 0; i < kFormulaCount; ++i) {
        std::memset(settings.formula[i], 0, kFormulaBytes);
        std::memcpy(settings.formula[i], text.data(), text.size());
    }
    settings.singleFormula = 0;
    std::memset(State(&host)->code[0], 0, kCodeBytes);   // compiled again on execute
    CallFilter(&host, kSelectorExecute);
    return host.destination.pixels;
}

void CheckBackendsAgree(const std::string& text) {
    std::vector<uint8_t> reference = RenderOn(Backend::Interpreter, text);
    for (Backend backend : AvailableBackends())
        if (backend != Backend::Interpreter) FUZZ_CHECK(RenderOn(backend, text) == reference);
    SelectBackend(DefaultBackend());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > static_cast<size_t>(kMaxFormulaText)) size = kMaxFormulaText;
    std::string text(reinterpret_cast<const char*>(data), size);
    CheckCompile(text);
    // The settings field ends at the first NUL; the render sees that much.
    CheckBackendsAgree(text.substr(0, std::strlen(text.c_str())));
    return 0;
}
