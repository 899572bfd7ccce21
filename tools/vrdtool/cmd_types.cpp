// vrdtool types
// The engine's data type catalogue, one row per line in catalogue order:
// "NAME ENGINE-TYPE BASE-TYPE FIELD-TYPE-ORDINAL FIELD-TYPE-NAME".

#include <cstdio>

#include "engine/core/base/data_types.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

int CmdTypes(const Args& args) {
    if (!args.empty()) throw UsageError{"takes no arguments"};
    for (const auto& row : vrd::SQLFieldTypes())
        std::printf("%s %d %d %d %s\n", row.Name, static_cast<int>(row.DataType), static_cast<int>(row.BaseType),
                    static_cast<int>(row.FieldType), vrd::rtl::FieldTypeName(row.FieldType));
    return 0;
}

}  // namespace vrdtool
