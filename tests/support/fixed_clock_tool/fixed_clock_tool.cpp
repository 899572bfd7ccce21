// vrdtool under a fixed clock, for the golden scripts whose output reads
// Now, Date or Time:
//   vrd_fixed_clock_tool 'YYYY-MM-DD HH:NN:SS' SUBCOMMAND [ARGUMENTS]
// runs the tool's own dispatch with Now fixed at that moment for the whole
// run. The clock argument that does not read as one exits 2.

#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/base/day_numbers.h"
#include "platform/rtl/date_time.h"
#include "tools/vrdtool/commands.h"

int main(int argc, char** argv) {
    vrd::rtl::TDateTime now = 0;
    const std::string when = argc > 1 ? argv[1] : "";
    if (when.size() != 19 || !vrd::TryParseIsoDateTime(when, now)) {
        std::fprintf(stderr, "usage: vrd_fixed_clock_tool 'YYYY-MM-DD HH:NN:SS' SUBCOMMAND [ARGUMENTS]\n");
        return 2;
    }
    const vrd::rtl::ScopedClock clock(now);
    // The tool sees its own name and then the subcommand.
    std::vector<char*> args{argv[0]};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    return vrdtool::Main(static_cast<int>(args.size()), args.data());
}
