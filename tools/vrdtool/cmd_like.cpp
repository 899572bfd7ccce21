// vrdtool like TEXT PATTERN [ESCAPE] [--nocase] [--wide]
// Prints True or False: whether TEXT matches the LIKE pattern, as single-byte
// text (the default) or as wide text (--wide). ESCAPE is one character.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/values/wide_text.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

// Separates options from texts, converts the texts from UTF-8 to the chosen character form and
// passes them to that form's matcher. The answer is only printed: the return value is 0 for a
// match and a mismatch alike.
int CmdLike(const Args& args) {
    bool nocase = false;
    bool wide = false;
    std::vector<std::string> positional;
    for (const auto& arg : args) {
        // Options may stand anywhere among the texts. A single "-" counts as text, but a text
        // starting with "--" is refused.
        if (arg == "--nocase")
            nocase = true;
        else if (arg == "--wide")
            wide = true;
        else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-')
            throw UsageError{"unknown option '" + arg + "'"};
        else
            positional.push_back(arg);
    }
    if (positional.size() < 2 || positional.size() > 3) throw UsageError{"expected TEXT PATTERN [ESCAPE]"};
    const bool escapeUsed = positional.size() == 3;
    bool match;
    if (wide) {
        // Without ESCAPE, one NUL stands in so that the length test passes and escape[0] exists;
        // escapeUsed tells the matcher which case it is.
        std::u16string escape = escapeUsed ? vrd::rtl::Utf8ToWide(positional[2]) : std::u16string(1, u'\0');
        // The length is in UTF-16 units, so a character needing a surrogate pair counts as two and
        // is refused, as is an empty ESCAPE.
        if (escape.size() != 1) throw UsageError{"the escape must be one character"};
        match = vrd::WideLikeMatch(vrd::rtl::Utf8ToWide(positional[0]), vrd::rtl::Utf8ToWide(positional[1]),
                                   escapeUsed, escape[0], nocase);
    } else {
        std::string escape = escapeUsed ? vrd::rtl::Utf8ToAnsi(positional[2]) : std::string(1, '\0');
        // Tested after conversion: "é" is two bytes in UTF-8 but one in Windows-1252.
        if (escape.size() != 1) throw UsageError{"the escape must be one character"};
        match = vrd::LikeMatch(vrd::rtl::Utf8ToAnsi(positional[0]), vrd::rtl::Utf8ToAnsi(positional[1]), escapeUsed,
                               escape[0], nocase);
    }
    std::printf("%s\n", match ? "True" : "False");
    return 0;
}

}  // namespace vrdtool
