/*
 * Holds all of formix's help words as one constant table of CommandHelp entries and three general
 * paragraphs, and builds the printed texts from them. FindCommandHelp looks a name up in the
 * table. FullHelp, CommandUsage and UsageReminder turn one entry into what a command prints for
 * --help or after a usage error. GeneralHelp puts the general paragraphs around a list of commands
 * laid out by CommandLine. No function keeps mutable state: each reads the constant table and
 * returns a fresh string or a pointer into the table, so calls may come in any order.
 */
#include "cli/help_texts.h"

namespace {

// The options that choose a filter, as render, check and make take them
// (cli/formula_options.cpp). settings --write takes them too, but a
// settings file has no single-formula switch, so it says --single its way.
#define FORMIX_FORMULA_OPTIONS                                                          \
    "  -b F, -g F, -r F, -a F  the formula of blue, green, red, alpha (default:\n"    \
    "                          the source byte, b, g, r or a; at most 1023\n"         \
    "                          characters each)\n"                                    \
    "  --single F              one formula for all four bytes (single-formula mode)\n" \
    "  --settings FILE.qvs     sliders and formulas from a settings file, which the\n" \
    "                          options above and --slider override\n"                 \
    "  --preset NAME           a gallery effect's formulas and sliders (formix\n"     \
    "                          presets lists them); not with a formula option or\n"  \
    "                          --settings; --slider overrides its sliders\n"         \
    "  --slider J=V            slider J (0..7) at V (0..255); may be repeated\n"

// The first line of formix help. GeneralHelp follows it with a blank line, because the literal
// already ends in a newline and one more "\n" is added.
const char kGeneralUsage[] = "usage: formix COMMAND [ARGUMENTS]\n";

// Printed by GeneralHelp between the usage line and the list of commands, and returned alone by
// GeneralIntroduction. Because it ends in a newline, the "\n" that starts "\ncommands:\n" makes a
// blank line before the heading.
const char kGeneralIntroduction[] =
    "Runs Formix filters: four small integer formulas, one for each byte of a BGRA\n"
    "pixel, over every pixel of every frame. formix reads and writes PNG, JPEG,\n"
    "WebP, TIFF and BMP images, numbered image sequences (frame_%04d.png), raw BGRA\n"
    "frames (a file, or standard input and output) and video files (.mp4, .mkv,\n"
    ".webm ...).\n";

// Printed last by GeneralHelp, after the blank line that follows the list of commands.
const char kGeneralClosing[] =
    "formix help COMMAND, or formix COMMAND --help, shows a command's usage and\n"
    "options; formix --version, the version.\n";

// The column where the list of commands puts the summaries.
constexpr size_t kSummaryColumn = 21;

// A command's line in the list: its name and arguments, then the summary
// in its column, on a line of its own when they reach that far.
std::string CommandLine(const CommandHelp& help) {
    // For example "  info [MODULE.qlm]" has 19 characters: two spaces of indent, the name, a space
    // and the arguments.
    std::string head = std::string("  ") + help.name + " " + help.arguments;
    // The +1 keeps at least one space between the arguments and the summary. It also keeps
    // kSummaryColumn - head.size() on the next line from wrapping around as a size_t. "  render
    // [OPTIONS] INPUT OUTPUT" has 31 characters and 32 > 21, so render's summary goes on a line of
    // its own after 21 spaces. "  studio [INPUT] [OPTIONS]" (26) and "  presets [NAME] [--json]"
    // (25) are laid out the same way.
    if (head.size() + 1 > kSummaryColumn) return head + "\n" + std::string(kSummaryColumn, ' ') + help.summary + "\n";
    // Pads the head out to the column. "  info [MODULE.qlm]" is 19 characters, so 2 spaces follow
    // and the summary starts at column 21. A head of 20 characters gets a single space, and one of
    // 21 has already taken the branch above.
    return head + std::string(kSummaryColumn - head.size(), ' ') + help.summary + "\n";
}

}  // namespace

// One entry per command, in the order that GeneralHelp lists them and CommandNames names them. The
// details of render, check and make splice in FORMIX_FORMULA_OPTIONS by adjacent string-literal
// concatenation, so those three lists read alike. CommandUsage dereferences its lookup without a
// check, so every fixed name passed to it, to UsageReminder or to FindCommandHelp(...)-> must keep
// an entry here. Such names include "help", "info" and "make".
const CommandHelp kCommandHelp[] = {
    {"info", "[MODULE.qlm]", "show the built-in filter, or what a module file holds",
     "usage: formix info\n"
     "       formix info [--] MODULE.qlm\n",
     "Without a file, shows the settings record built into formix: the shipped\n"
     "filter's title, author, module name, flags, the eight sliders with their\n"
     "labels, the four maps and the formulas of the four channels. With a module\n"
     "file (the generator module Formix.qlm, or a filter made from it), shows its\n"
     "export name, its display name (TEXT 1000) and its settings record\n"
     "(PARM 16000). A file larger than any module can be (64 MiB) is refused\n"
     "before it is read. After --, a name starting with '-' is a file's name.\n"
     "\n"
     "Exit codes: 0 shown; 1 the record is missing, or the file cannot be read,\n"
     "is no module or has no settings record; 2 a usage error.\n"},

    {"compile", "FORMULA", "compile one formula: the code it makes, or where it fails",
     "usage: formix compile FORMULA\n"
     "       formix compile -- FORMULA\n",
     "Compiles one formula as the filter does, into a code buffer of 2048 bytes,\n"
     "and lists on standard output a line \"result=R span=S,E size=N\" (0 compiled,\n"
     "1 failed; the span where the compiler stopped; the code bytes written) and\n"
     "the code templates in those bytes, one a line: offset, bytes and name. When\n"
     "the compile fails, standard error shows where and why, with a caret under\n"
     "the place. A formula has at most 1023 characters, as in the filter.\n"
     "\n"
     "A formula starting with '-' is taken as it is (formix compile -r), except\n"
     "-h and --help, which show this text; after -- the next word is the formula\n"
     "whatever it is (formix compile -- --help compiles \"--help\").\n"
     "\n"
     "Exit codes: 0 compiled; 1 failed; 2 without a formula, with more than one,\n"
     "or with one longer than 1023 characters.\n"},

    {"settings", "FILE.qvs", "show a settings file; --write FILE.qvs writes one",
     "usage: formix settings [--] FILE.qvs\n"
     "       formix settings --write FILE.qvs [-b F] [-g F] [-r F] [-a F]\n"
     "                       [--single F] [--settings IN.qvs] [--slider J=V]...\n",
     "The first form shows the eight slider values and the four formulas that a\n"
     "settings file holds.\n"
     "\n"
     "The second writes sliders and formulas to FILE.qvs, replacing the file when\n"
     "it exists. The formulas default to b, g, r and a and the sliders to 0;\n"
     "--settings IN.qvs starts from a settings file instead (it may be FILE.qvs\n"
     "itself), and the other options then set single formulas and sliders:\n"
     "  -b F, -g F, -r F, -a F  the blue, green, red, alpha formula (at most 1023\n"
     "                          characters)\n"
     "  --single F              the alpha formula (a settings file has no\n"
     "                          single-formula switch; only the formula is kept)\n"
     "  --slider J=V            slider J (0..7) set to V (0..255)\n"
     "The file is written completely or not at all: after a failure, FILE.qvs is\n"
     "as it was before. An existing FILE.qvs keeps its permissions, a symbolic\n"
     "link is written through to the file it names, and a file you may not write\n"
     "is refused.\n"
     "\n"
     "Exit codes: 0 shown or written; 1 a file cannot be read or written; 2 a\n"
     "usage error.\n"},

    {"render", "[OPTIONS] INPUT OUTPUT",
     "run formulas over images, sequences, raw frames or video",
     "usage: formix render [OPTIONS] INPUT OUTPUT\n",
     "Runs the four formulas over every frame of INPUT and writes the frames to\n"
     "OUTPUT. Each of them is one of these, by its name:\n"
     "  an image              FILE.png, .jpg, .jpeg, .webp, .tif, .tiff, .bmp\n"
     "  an image sequence     FILE_%04d.png (any image extension): one image a frame,\n"
     "                        numbered from 1 when written\n"
     "  raw BGRA frames       FILE.raw, FILE.bgra, or - for standard input or output\n"
     "  a video               FILE.mp4, .m4v, .mov, .mkv, .avi, .webm, .mpg, .mpeg,\n"
     "                        .flv, .wmv, .nut\n"
     "\n"
     "options:\n" FORMIX_FORMULA_OPTIONS
     "  --size WxH              the frame size of raw input\n"
     "  --frames N              a still image input as N frames (1..1000000)\n"
     "  --frame N               only frame N of the input (from 0), at time T + N;\n"
     "                          an image output takes it from a clip\n"
     "  --time T                the time of the first frame (default 0)\n"
     "  --total N               the total the formulas see (default: the frame count\n"
     "                          - 1)\n"
     "  --fps R                 frames per second of a video output (default: the\n"
     "                          input's, or 25)\n"
     "  -q, --quiet             no progress line and no summary\n"
     "  --                      what follows are paths, even if they start with '-'\n"
     "\n"
     "The output is written completely or not at all: under a temporary name\n"
     "beside it, put in place when complete. An existing output is replaced and\n"
     "keeps its permissions, a symbolic link is written through to the file it\n"
     "names, and a file you may not write is refused, changing nothing.\n"
     "\n"
     "Exit codes: 0 written; 1 failed (nothing written); 2 a usage error; 130\n"
     "interrupted by Ctrl-C or a termination request: the frame in hand is\n"
     "finished and the output abandoned, a second one ends formix at once, and\n"
     "either way nothing of the output is left.\n"},

    {"check", "[OPTIONS]", "compile a filter's four formulas; show where any fails",
     "usage: formix check [-b F] [-g F] [-r F] [-a F] [--single F]\n"
     "                    [--settings FILE.qvs] [--slider J=V]...\n",
     "Compiles the four formulas that render would run with the same options and\n"
     "shows each failure on standard error: the channel, the line and column, why,\n"
     "and the formula's line with a caret under the place.\n"
     "\n"
     "options:\n" FORMIX_FORMULA_OPTIONS
     "\n"
     "Exit codes: 0 all four compile; 1 any fails, or the settings file cannot be\n"
     "read; 2 a usage error.\n"},

    {"make", "[OPTIONS]", "write a standalone filter module from the generator",
     "usage: formix make [--module GENERATOR.qlm] --name NAME --title TITLE\n"
     "                   [--author TEXT] [--settings FILE.qvs] [-b F] [-g F] [-r F]\n"
     "                   [-a F] [--single F] [--slider J=V]...\n"
     "                   [--offer-slider J=LABEL]... [--offer-map K=LABEL]...\n"
     "                   [--dir DIR]\n"
     "       formix make [--module GENERATOR.qlm] --preset NAME [--name NAME]\n"
     "                   [--title TITLE] [OPTIONS]\n",
     "Writes the standalone filter module DIR/NAME.qlm: a copy of the generator\n"
     "module with its export name, settings record and display name patched.\n"
     "With --preset, a gallery effect's module: its formulas, slider values and\n"
     "title, and its labelled sliders (or the maps it reads) offered; its module\n"
     "name is the preset's own (formix presets NAME shows it). Options given\n"
     "override these; offers given replace the effect's.\n"
     "\n"
     "options:\n"
     "  --module GENERATOR.qlm  the generator module (Formix.qlm); without it, the\n"
     "                          one installed with formix (PREFIX/share/formix),\n"
     "                          and the new module goes to the current folder\n"
     "  --name NAME             1 to 8 letters, digits, '_' or '-'; not the\n"
     "                          generator's own name and not a device name\n"
     "  --title TITLE           the filter's title (at most 255 characters)\n"
     "  --author TEXT           its author line (at most 255 characters)\n" FORMIX_FORMULA_OPTIONS
     "  --offer-slider J=LABEL  put slider J (0..7) with its label into the filter's\n"
     "                          dialog\n"
     "  --offer-map K=LABEL     put map K (0..3) into the dialog; not together with\n"
     "                          its own sliders 2K and 2K+1\n"
     "  --dir DIR               the folder to write to (default: the generator\n"
     "                          module's)\n"
     "DIR/NAME.qlm must not exist yet: make never replaces a file.\n"
     "\n"
     "Exit codes: 0 written; 1 the generator module cannot be read or is refused,\n"
     "or the module cannot be written or exists; 2 a usage error.\n"},

    {"demo", "[OUTPUT.png]", "the built-in filter on a test frame, to formix-demo.png",
     "usage: formix demo [OUTPUT.png]\n",
     "Runs the filter built into formix (the one formix info shows) over a test\n"
     "frame of 720x576 drawn in code, colour bars and ramps, and writes the result\n"
     "to OUTPUT.png, by default formix-demo.png in the current folder. Says where\n"
     "it wrote the file. After --, a name starting with '-' is the output's name.\n"
     "\n"
     "Exit codes: 0 written; 1 failed; 2 a name that does not end in .png, or more\n"
     "than one.\n"},

    {"bench", "[OPTIONS]", "megapixels a second of typical filters on each backend",
     "usage: formix bench [--json] [--workload NAME] [--runs N]\n"
     "       formix bench [--json] --presets | --preset NAME [--runs N]\n",
     "Renders 720x576 frames with six typical filters on every backend this build\n"
     "has, on one thread and on all, and prints megapixels a second. With\n"
     "--presets, every effect of the gallery instead, on 3840x2160 frames, on the\n"
     "fastest backend, on one thread and on all.\n"
     "\n"
     "options:\n"
     "  --json                  one JSON object on standard output instead of the\n"
     "                          table\n"
     "  --workload NAME         only this workload: limiter, blur, noise, swirl, math\n"
     "                          or cells\n"
     "  --presets               every gallery effect at 3840x2160 (4K frames a second\n"
     "                          too)\n"
     "  --preset NAME           only that effect, as --presets measures it\n"
     "  --runs N                timed runs per figure, of which the median counts\n"
     "                          (1..100, default 5)\n"
     "\n"
     "Exit codes: 0 measured; 1 a workload's filter does not start, or no preset\n"
     "has the name; 2 a usage error.\n"},

    {"presets", "[NAME] [--json]", "the gallery of ready effects, or one of them",
     "usage: formix presets [NAME] [--json]\n",
     "Lists the gallery's effects: name, category and title. With NAME, shows that\n"
     "effect: its description, sliders (label = starting value) and formulas.\n"
     "--json prints them as a JSON array for other programs, each an object with\n"
     "name, title, category, description, single, sliders (index, label, value)\n"
     "and formulas (blue, green, red, alpha, as the engine compiles them).\n"
     "\n"
     "Effects are built in; files NAME.preset in $XDG_DATA_HOME/formix/presets\n"
     "(~/.local/share/formix/presets) add more or replace one of the same name. A\n"
     "file that does not read is named with its line on standard error, and the\n"
     "others are listed.\n"
     "\n"
     "Exit codes: 0 listed or shown; 1 no preset has the name; 2 a usage error.\n"},

    {"studio", "[INPUT] [OPTIONS]", "write formulas with a live preview in a browser",
     "usage: formix studio [INPUT] [--settings FILE.qvs] [--module GENERATOR.qlm]\n"
     "                     [--port N]\n",
     "Serves the studio on 127.0.0.1: write formulas with a live preview of INPUT\n"
     "(an image or a video; the demo's test frame without one) in a browser.\n"
     "Prints the page's address, with its token, and runs until Ctrl-C.\n"
     "\n"
     "options:\n"
     "  --settings FILE.qvs     start from a settings file's sliders and formulas\n"
     "  --module GENERATOR.qlm  let the page make standalone filter modules from the\n"
     "                          generator module (default: the one installed with\n"
     "                          formix in PREFIX/share/formix, if there is one)\n"
     "  --port N                take that port instead of a free one\n"
     "\n"
     "Exit codes: 0 ended; 1 the input, settings file or module cannot be read, or\n"
     "the port cannot be had; 2 a usage error.\n"},

    {"help", "[COMMAND]", "this text, or a command's usage and options",
     "usage: formix help [COMMAND]\n",
     "Without a command, shows what formix does and lists the commands; with one,\n"
     "shows that command's usage and options, as formix COMMAND --help does.\n"
     "\n"
     "Exit codes: 0 shown; 2 a name that is no command, or more than one.\n"},
};

#undef FORMIX_FORMULA_OPTIONS

// Derived from the array's size, so it follows the table when a command is added; with the eleven
// entries above it is 11. It is a constant expression, so it holds its value before any dynamic
// initialisation runs.
const int kCommandHelpCount = static_cast<int>(sizeof kCommandHelp / sizeof kCommandHelp[0]);

// Scans the table in order for an exact, case-sensitive match, so "Render" or "rend" gives null.
// The pointer it returns addresses the static table and stays valid for the whole run.
const CommandHelp* FindCommandHelp(const std::string& name) {
    // The first match wins; the names in the table are distinct, so at most one can match.
    for (const CommandHelp& help : kCommandHelp)
        if (name == help.name) return &help;
    // Null lets RunHelpCommand report an unknown command instead of printing help.
    return nullptr;
}

// Every usage string ends in a newline, so the added "\n" leaves one blank line before the
// details, as in "usage: formix demo [OUTPUT.png]\n\nRuns the filter ...".
std::string FullHelp(const CommandHelp& help) { return std::string(help.usage) + "\n" + help.details; }

// Precondition: name must be in the table, because the lookup's result is dereferenced without a
// null check.
const char* CommandUsage(const std::string& name) { return FindCommandHelp(name)->usage; }

std::string UsageReminder(const std::string& name) {
    // For "help" this gives "usage: formix help [COMMAND]\n(see formix help --help)\n". The usage
    // lines already end in a newline, so the pointer to --help sits on a line of its own. The
    // function carries CommandUsage's precondition on name.
    return std::string(CommandUsage(name)) + "(see formix " + name + " --help)\n";
}

std::string GeneralHelp() {
    // Builds, in order: the usage line, a blank line, the introduction, a blank line and the
    // "commands:" heading.
    std::string text = std::string(kGeneralUsage) + "\n" + kGeneralIntroduction + "\ncommands:\n";
    // One line per command in table order, or two lines for a command whose name and arguments
    // reach the summary column.
    for (const CommandHelp& help : kCommandHelp) text += CommandLine(help);
    // A blank line separates the list from the closing paragraph.
    return text + "\n" + kGeneralClosing;
}

// Returns a copy of the same paragraph that GeneralHelp embeds, so both show the same words.
std::string GeneralIntroduction() { return kGeneralIntroduction; }

std::string CommandNames() {
    std::string names;
    // The separator is added only once names already holds something, giving "info, compile,
    // settings, render, ..." with no leading comma, in table order.
    for (const CommandHelp& help : kCommandHelp) names += std::string(names.empty() ? "" : ", ") + help.name;
    return names;
}
