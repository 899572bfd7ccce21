// vrdtool compare TYPE A B [--nocase]
// A and B become TYPE values as for convert (an empty argument is null) and
// are compared as the engine compares values (a null first, two nulls
// equal); prints -1, 0 or 1.

#include <cstdio>

#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/value_args.h"

namespace vrdtool {

int CmdCompare(const Args& args) {
    Args positional;
    bool noCase = false;
    for (const auto& a : args) {
        if (a == "--nocase")
            noCase = true;
        else
            positional.push_back(a);
    }
    if (positional.size() != 3) throw UsageError{"expected TYPE A B [--nocase]"};
    const vrd::BaseType type = BaseTypeByName(positional[0]);
    vrd::TVRDVariant a(type), b(type);
    SetFromArgument(a, type, positional[1]);
    SetFromArgument(b, type, positional[2]);
    const uint8_t result = a.Compare(b, false, noCase, false);
    std::printf("%d\n", result == 1 ? -1 : result == 2 ? 1 : 0);
    return 0;
}

}  // namespace vrdtool
