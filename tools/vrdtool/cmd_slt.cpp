// vrdtool slt FILE.test [--memory] [--engine LABEL] [--verbose] [--timeout S] [--from-line L]
// Runs a sqllogictest script through the SQL layer (slt_binding.h) and
// prints the failures and the tally (tools/vrdtool/slt).

#include <iostream>

#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/slt/slt_command.h"
#include "tools/vrdtool/slt_binding.h"

namespace vrdtool {

int CmdSlt(const Args& args) {
    try {
        return slt::RunSltCommand(args, SltBinding(), std::cout, std::cerr);
    } catch (const slt::SltUsageError& e) {
        throw UsageError{e.message};
    }
}

}  // namespace vrdtool
