// vrdtool reserved [WORD]...
// Without words: every entry of the reserved-word table as "CODE WORD", in
// code order. With words: the code of each, one per line; a word that is not
// in the table gives the "no reserved word" number.

#include <cstdio>

#include "engine/core/sqltext/reserved_words.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

int CmdReserved(const Args& args) {
    if (args.empty()) {
        for (int32_t i = 0; i < vrd::kReservedWordCount; ++i) {
            const auto word = vrd::ReservedWords[static_cast<size_t>(i)];
            std::printf("%d %.*s\n", i, static_cast<int>(word.size()), word.data());
        }
        return 0;
    }
    for (const auto& arg : args) {
        if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') throw UsageError{"unknown option '" + arg + "'"};
        const int32_t code = vrd::FindReservedWord(vrd::rtl::Utf8ToAnsi(arg));
        std::printf("%d\n", code < 0 ? vrd::kNoReservedWord : code);
    }
    return 0;
}

}  // namespace vrdtool
