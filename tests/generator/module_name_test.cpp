// The module-name rule of the generator dialog and formix make: names that
// can be the file NAME.qlm in the module folder, and each kind of name that
// cannot, with the character at fault.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "generator/module_name.h"

namespace {

struct NameCase {
    std::string name;
    ModuleNameFault fault;
    char offending;   // for the faults about one character
};

using F = ModuleNameFault;

const NameCase kNames[] = {
    // Taken: what Windows allows in a file name, dots and spaces inside.
    {"Glow", F::kNone, 0},
    {"a", F::kNone, 0},
    {"A_b-9", F::kNone, 0},
    {"Mein Fx", F::kNone, 0},
    {"v1.2", F::kNone, 0},
    {".qlm", F::kNone, 0},
    {"Gl\xFChen", F::kNone, 0},         // a letter of the code page
    {"a$b'c(d)e{f}", F::kNone, 0},
    {"CONSOLE", F::kNone, 0},           // device names are whole names only
    {"NULL", F::kNone, 0},
    {"xcon", F::kNone, 0},
    {"COM", F::kNone, 0},
    {"COM0", F::kNone, 0},
    {"COM10", F::kNone, 0},
    {"LPT", F::kNone, 0},
    {"COMA", F::kNone, 0},
    {"CON-1", F::kNone, 0},
    {"a.nul", F::kNone, 0},             // the device part comes first

    {"", F::kEmpty, 0},
    {".", F::kDotName, 0},
    {"..", F::kDotName, 0},

    {"..\\Evil", F::kPathSeparator, '\\'},
    {"../Evil", F::kPathSeparator, '/'},
    {"a\\", F::kPathSeparator, '\\'},
    {"\\\\server", F::kPathSeparator, '\\'},
    {"C:Evil", F::kColon, ':'},
    {"C:\\Evil", F::kColon, ':'},       // the first character at fault decides
    {"a:b", F::kColon, ':'},

    {"a<b", F::kForbiddenCharacter, '<'},
    {"a>b", F::kForbiddenCharacter, '>'},
    {"a\"b", F::kForbiddenCharacter, '"'},
    {"a|b", F::kForbiddenCharacter, '|'},
    {"a?b", F::kForbiddenCharacter, '?'},
    {"*", F::kForbiddenCharacter, '*'},

    {std::string("a\0b", 3), F::kControlCharacter, '\0'},
    {"a\x01", F::kControlCharacter, '\x01'},
    {"a\tb", F::kControlCharacter, '\t'},
    {"a\nb", F::kControlCharacter, '\n'},
    {"a\x1F" "b", F::kControlCharacter, '\x1F'},
    {"a\x7F" "b", F::kControlCharacter, '\x7F'},

    {"Glow.", F::kTrailingDotOrSpace, 0},
    {"Glow ", F::kTrailingDotOrSpace, 0},
    {"...", F::kTrailingDotOrSpace, 0},
    {" ", F::kTrailingDotOrSpace, 0},

    {"CON", F::kDeviceName, 0},
    {"prn", F::kDeviceName, 0},
    {"Aux", F::kDeviceName, 0},
    {"nUl", F::kDeviceName, 0},
    {"COM1", F::kDeviceName, 0},
    {"com9", F::kDeviceName, 0},
    {"LPT1", F::kDeviceName, 0},
    {"lpt9", F::kDeviceName, 0},
    {"COM\xB9", F::kDeviceName, 0},      // superscript one
    {"lpt\xB3", F::kDeviceName, 0},      // superscript three
    {"NUL.txt", F::kDeviceName, 0},
    {"con.tar.gz", F::kDeviceName, 0},
    {"NUL .x", F::kDeviceName, 0},
    {"Com1.", F::kTrailingDotOrSpace, 0},
};

std::string Shown(const std::string& name) {
    std::string shown;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
        shown += u < 32 || u >= 127 ? std::string(escaped) : std::string(1, c);
    }
    return "'" + shown + "'";
}

TEST(ModuleName, EachNameHasItsFaultAndTheCharacterAtFault) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(Shown(c.name));
        char offending = 'X';
        EXPECT_EQ(FindModuleNameFault(c.name, &offending), c.fault);
        if (c.offending || c.fault == F::kControlCharacter) {
            EXPECT_EQ(offending, c.offending);
        }
        EXPECT_EQ(FindModuleNameFault(c.name), c.fault) << "without a place for the character";
    }
}

// The descriptions name the character; a control character as \xHH, so a
// message about it stays readable.
TEST(ModuleName, DescriptionsNameTheCharacterAtFault) {
    EXPECT_EQ(DescribeModuleNameFault(F::kNone, 0), "");
    EXPECT_EQ(DescribeModuleNameFault(F::kPathSeparator, '\\'),
              "holds a path separator ('\\'): the module would be written into another folder");
    EXPECT_EQ(DescribeModuleNameFault(F::kForbiddenCharacter, '?'),
              "holds '?', which Windows does not allow in a file name");
    EXPECT_EQ(DescribeModuleNameFault(F::kControlCharacter, '\x1B'), "holds the control character \\x1B");
    EXPECT_EQ(DescribeModuleNameFault(F::kControlCharacter, '\x7F'), "holds the control character \\x7F");
    for (F fault : {F::kEmpty, F::kDotName, F::kColon, F::kTrailingDotOrSpace, F::kDeviceName})
        EXPECT_FALSE(DescribeModuleNameFault(fault, 0).empty());
}

}  // namespace
