/*
 * Compiles formula text into a guard-padded buffer, then decodes the bytes it wrote into a listing
 * of template names, with numbers carrying their value, so tests can check the result and the
 * emitted code.
 */
#include "tests/compiler/compiler_test_support.h"

#include "compiler/code_decoder.h"
#include "compiler/compile_formula.h"

CompileResult CompileText(const std::string& text, int32_t capacity) {
    CompileResult r;
    // Sixteen 0xEE bytes past the capacity let a test see writes beyond it; a negative capacity
    // gives the guard bytes alone.
    r.code.assign(static_cast<size_t>(capacity > 0 ? capacity : 0) + 16, 0xEE);   // 16 guard bytes
    r.start = 0;
    r.end = static_cast<int32_t>(text.size());
    r.size = capacity;
    r.result = CompileFormula(text.data(), &r.start, &r.end, r.code.data(), &r.size);
    std::vector<DecodedTemplate> templates(4096);
    int32_t count = 0;
    r.decoded = DecodeTemplates(r.code.data(), r.size, templates.data(), 4096, &count);
    for (int32_t i = 0; i < count; ++i) {
        std::string name = BodyName(templates[i].body);
        if (templates[i].body == TemplateBody::Number) name += " " + std::to_string(templates[i].value);
        r.listing.push_back(name);
    }
    return r;
}
