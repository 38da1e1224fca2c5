/*
 * Builds, once, a table that maps every formula name to its arity and to its body inside the
 * assembled code block, and answers lookups by name and by body. Body offsets and lengths come
 * from the assembled index, and stack effects come from the body definition list. The enum is
 * expanded from that same list, so the arrays stay indexed by body. FindArity hides the compiler's
 * internal names from formulas, while FindTemplate and BodyOf serve the compiler and the decoder.
 */
#include "compiler/template_table.h"

#include <cstring>

// The assembled code block and, per body, its offset and length.
extern "C" const uint8_t formix_template_code[];
extern "C" const uint32_t formix_template_code_size;
// Indexed by body: [0] is the body's offset in the code block, [1] its length in bytes.
extern "C" const uint16_t formix_template_index[][2];

namespace {

struct TemplateName {
    const char* name;
    int16_t arity;
    TemplateBody body;
};

using B = TemplateBody;

// In table order. Names that share a body are synonyms.
const TemplateName kTemplateNames[] = {
    {"prolog", 0, B::Prolog},
    {"x", 0, B::X},
    {"xmin", 0, B::XMin},
    {"xmax", 0, B::XMax}, {"X", 0, B::XMax},
    {"y", 0, B::Y},
    {"ymin", 0, B::YMin},
    {"ymax", 0, B::YMax}, {"Y", 0, B::YMax},
    {"p", 0, B::Channel},
    {"pmin", 0, B::ChannelFirst},
    {"pmax", 0, B::ChannelEnd}, {"P", 0, B::ChannelEnd},
    {"t", 0, B::Time},
    {"tmin", 0, B::TimeMin},
    {"tmax", 0, B::TimeMax}, {"total", 0, B::TimeMax}, {"T", 0, B::TimeMax},
    {"a0", 0, B::Alpha}, {"a", 0, B::Alpha},
    {"r0", 0, B::Red}, {"r", 0, B::Red},
    {"g0", 0, B::Green}, {"g", 0, B::Green},
    {"b0", 0, B::Blue}, {"b", 0, B::Blue},
    {"c0", 0, B::Own}, {"c", 0, B::Own},
    {"a1", 0, B::Alpha1},
    {"r1", 0, B::Red1},
    {"g1", 0, B::Green1},
    {"b1", 0, B::Blue1},
    {"c1", 0, B::Own1},
    {"number", 0, B::Number},
    {"R", 0, B::Full}, {"G", 0, B::Full}, {"B", 0, B::Full}, {"C", 0, B::Full},
    {"dmin", 0, B::DMin},
    {"mmin", 0, B::MMin},
    {"D", 0, B::DMax}, {"dmax", 0, B::DMax},
    {"d", 0, B::Angle},
    {"M", 0, B::Diagonal}, {"mmax", 0, B::Diagonal},
    {"m", 0, B::Distance},
    {"i", 0, B::Luma}, {"i0", 0, B::Luma},
    {"u", 0, B::ChromaU}, {"u0", 0, B::ChromaU},
    {"v", 0, B::ChromaV}, {"v0", 0, B::ChromaV},
    {"i1", 0, B::Luma1},
    {"u1", 0, B::ChromaU1},
    {"v1", 0, B::ChromaV1},
    {"+", 0, B::Add},
    {"-", 0, B::Subtract},
    {"*", 0, B::Multiply},
    {"/", 0, B::Divide},
    {"%", 0, B::Remainder},
    {"negate", 0, B::Negate},
    {"&&", 0, B::LogicalAnd}, {"||", 0, B::LogicalOr},
    {"!", 0, B::Not},
    {"~", 0, B::Complement},
    {"&", 0, B::BitAnd}, {"|", 0, B::BitOr}, {"^", 0, B::BitXor},
    {"<<", 0, B::ShiftLeft}, {">>", 0, B::ShiftRight},
    {"==", 0, B::Equal},
    {"!=", 0, B::NotEqual},
    {"<", 0, B::Less}, {"<=", 0, B::LessEqual}, {">", 0, B::Greater}, {">=", 0, B::GreaterEqual},
    {",", 0, B::Comma},
    {"?", 0, B::Select},
    {"min", 2, B::Min}, {"max", 2, B::Max},
    {"abs", 1, B::Abs},
    {"add", 3, B::AddClamped}, {"sub", 3, B::SubClamped},
    {"dif", 2, B::Dif},
    {"ctl", 1, B::Slider},
    {"val", 3, B::SliderScaled},
    {"map", 2, B::Map},
    {"scl", 5, B::Scale},
    {"sqr", 1, B::SquareRoot}, {"sqrt", 1, B::SquareRoot},
    {"get", 1, B::Get},
    {"put", 2, B::Put},
    {"rnd", 2, B::Random},
    {"rad", 3, B::PolarSource}, {"rad0", 3, B::PolarSource},
    {"src", 3, B::Source}, {"src0", 3, B::Source},
    {"rad1", 3, B::PolarSource1},
    {"src1", 3, B::Source1},
    {"mix", 4, B::Mix},
    {"cnv0", 10, B::Convolve}, {"cnv", 10, B::Convolve},
    {"cnv1", 10, B::Convolve1},
    {"c2m", 2, B::VectorLength},
    {"c2d", 2, B::VectorAngle},
    {"r2y", 2, B::PolarY},
    {"r2x", 2, B::PolarX},
    {"tan", 1, B::Tangent},
    {"sin", 1, B::Sine},
    {"cos", 1, B::Cosine},
    {"debug", 0, B::Debug},
    {"error", 0, B::Error},
    {"epilog", 0, B::Epilog},
};

// Order matters: BodyName returns the first synonym, so B::Full reads as "R" and B::TimeMax as
// "tmax".
constexpr int kTemplateNameCount = sizeof kTemplateNames / sizeof kTemplateNames[0];
static_assert(kTemplateNameCount == 113, "every name of the formula language");

const char* const kInternalNames[] = {"prolog", "epilog", "number", "negate", "error"};

// Expanded from the same list as the enum, so entry n belongs to body n.
const int8_t kBodyPops[] = {
#define BODY(id, label, pops, pushes) pops,
#include "compiler/template_bodies.def"
#undef BODY
};
const int8_t kBodyPushes[] = {
#define BODY(id, label, pops, pushes) pushes,
#include "compiler/template_bodies.def"
#undef BODY
};

// The entry starts zeroed and strncpy copies at most 7 characters, so the name always ends in a
// NUL.
CodeTemplate MakeEntry(const TemplateName& name) {
    CodeTemplate entry = {};
    std::strncpy(entry.name, name.name, kTemplateNameBytes - 1);
    entry.arity = name.arity;
    entry.body = name.body;
    // -1 marks a name without a body; only a real body is looked up in the index.
    entry.offset = -1;
    if (name.body != B::None) {
        const uint16_t* index = formix_template_index[static_cast<int>(name.body)];
        entry.offset = static_cast<int16_t>(index[0]);
        entry.length = index[1];
    }
    return entry;
}

struct Table {
    // There is one more entry than there are names: it stays zeroed, and its empty name ends every
    // scan of the table.
    CodeTemplate entries[kTemplateNameCount + 1];
};

Table BuildTable() {
    Table table = {};
    for (int i = 0; i < kTemplateNameCount; ++i) table.entries[i] = MakeEntry(kTemplateNames[i]);
    return table;   // the last entry stays empty: the end marker
}

bool IsInternalName(const char* name) {
    for (const char* internal : kInternalNames)
        if (std::strcmp(name, internal) == 0) return true;
    return false;
}

}  // namespace

const CodeTemplate* TemplateTable() {
    // A function-local static is built on the first call only, so every later call returns the
    // same entries.
    static const Table table = BuildTable();
    return table.entries;
}

const CodeTemplate* FindTemplate(const char* name) {
    // A linear scan in table order that stops at the empty end marker; names compare exactly, so
    // "x" and "X" are different entries.
    for (const CodeTemplate* entry = TemplateTable(); entry->name[0]; ++entry)
        if (std::strcmp(entry->name, name) == 0) return entry;
    return nullptr;
}

int FindArity(const char* name) {
    // Internal names are refused before the lookup: "negate" has arity 0 in the table, yet
    // FindArity returns -1 for it.
    if (IsInternalName(name)) return -1;
    const CodeTemplate* entry = FindTemplate(name);
    return entry ? entry->arity : -1;
}

BodyBytes BodyOf(TemplateBody body) {
    const uint16_t* index = formix_template_index[static_cast<int>(body)];
    // The bytes point straight into the assembled block, at the offset and length the index gives
    // for the body.
    return BodyBytes{formix_template_code + index[0], index[1]};
}

// Stack effects in slots; DecodeProgram subtracts the pops before adding the pushes.
int BodyPops(TemplateBody body) { return kBodyPops[static_cast<int>(body)]; }
int BodyPushes(TemplateBody body) { return kBodyPushes[static_cast<int>(body)]; }

const char* BodyName(TemplateBody body) {
    for (const CodeTemplate* entry = TemplateTable(); entry->name[0]; ++entry)
        if (entry->body == body) return entry->name;
    // "?" when no name in the table emits the body.
    return "?";
}
