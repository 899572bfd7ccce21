// vrdtool round VALUE DIGITS MODE
// VALUE is read as a real with a decimal point, rounded to DIGITS decimal
// places (negative: tens, hundreds, ...) in MODE, a rounding mode's name
// ("HalfEven") or SQL keyword ("HALFEVEN") in any case, and printed as the
// engine writes an EXTENDED value as text.

#include <cctype>
#include <cstdio>
#include <string>

#include "engine/core/values/decimal_rounding.h"
#include "engine/core/base/exception.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/float_text.h"
#include "platform/rtl/number_text.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

namespace {

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

uint8_t ModeByName(const std::string& name) {
    for (size_t mode = 0; mode < vrd::RoundingModeNames.size(); ++mode)
        if (Upper(vrd::RoundingModeNames[mode].Name) == Upper(name)) return static_cast<uint8_t>(mode);
    throw UsageError{"unknown rounding mode '" + name + "'"};
}

}  // namespace

int CmdRound(const Args& args) {
    if (args.size() != 3) throw UsageError{"expected VALUE DIGITS MODE"};
    int32_t digits;
    if (!vrd::rtl::TryStrToInt(args[1], digits)) throw UsageError{"DIGITS must be an integer"};
    const uint8_t mode = ModeByName(args[2]);
    vrd::rtl::TFormatSettings point;
    point.DecimalSeparator = '.';
    long double value;
    if (!vrd::rtl::TextToFloat(vrd::rtl::Utf8ToAnsi(args[0]), value, point))
        throw vrd::EVRDException(30051, "Cannot cast from '%s' to '%s'", {"STRING", "EXTENDED"});
    const long double rounded = vrd::RoundDecimal(value, digits, vrd::kDefaultMaxRelErr, mode);
    std::printf("%s\n", vrd::rtl::AnsiToUtf8(vrd::rtl::FloatToStr(rounded)).c_str());
    return 0;
}

}  // namespace vrdtool
