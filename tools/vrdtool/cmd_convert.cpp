// vrdtool convert FROM_TYPE TO_TYPE VALUE
// VALUE becomes a FROM_TYPE value by the engine's text conversion (an empty
// argument is null), is converted to TO_TYPE and printed by the engine's
// TO_TYPE to text conversion. A pair the engine cannot convert, and a target
// without a text form (BLOB, MEMO, BYTES, ...), are refused with the
// engine's error, also for a null value.

#include <cstdio>

#include "engine/core/values/value_convert.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/value_args.h"

namespace vrdtool {

namespace {

// Raises the engine's error for a pair without a conversion.
void RequireConversion(vrd::BaseType from, vrd::BaseType to) {
    if (vrd::HasConversion(from, to)) return;
    int32_t unused;
    vrd::ConvertValue(nullptr, 0, from, unused, to);
}

}  // namespace

int CmdConvert(const Args& args) {
    if (args.size() != 3) throw UsageError{"expected FROM_TYPE TO_TYPE VALUE"};
    const vrd::BaseType from = BaseTypeByName(args[0]);
    const vrd::BaseType to = BaseTypeByName(args[1]);
    vrd::TVRDVariant value(from);
    SetFromArgument(value, from, args[2]);
    RequireConversion(from, to);
    value.ConvertTo(to);
    RequireConversion(to, vrd::IsWideBaseType(to) ? vrd::BaseType::WideString : vrd::BaseType::String);
    std::printf("%s\n", ValueText(value).c_str());
    return 0;
}

}  // namespace vrdtool
