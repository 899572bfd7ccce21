// vrdtool datefmt PATTERN VALUE
//   VALUE (YYYY-MM-DD or YYYY-MM-DD HH:NN:SS) formatted by the date pattern.
// vrdtool dateparse PATTERN TEXT
//   TEXT parsed by the date pattern; prints the pattern's result type and the
//   value: "DATE YYYY-MM-DD", "TIME HH:NN:SS" or "DATETIME YYYY-MM-DD HH:NN:SS".

#include <cstdio>
#include <string>

#include "engine/core/base/data_types.h"
#include "engine/core/values/date_formater.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/format.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

namespace {

bool Digits(const std::string& s, size_t at, size_t count, int& value) {
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

// The fixed ISO form: exactly YYYY-MM-DD or YYYY-MM-DD HH:NN:SS.
vrd::rtl::TDateTime ReadIsoValue(const std::string& s) {
    int y, mo, d, h = 0, mi = 0, sec = 0;
    bool ok = (s.size() == 10 || s.size() == 19) && Digits(s, 0, 4, y) && s[4] == '-' && Digits(s, 5, 2, mo) &&
              s[7] == '-' && Digits(s, 8, 2, d);
    if (ok && s.size() == 19)
        ok = s[10] == ' ' && Digits(s, 11, 2, h) && s[13] == ':' && Digits(s, 14, 2, mi) && s[16] == ':' &&
             Digits(s, 17, 2, sec);
    if (!ok) throw UsageError{"VALUE must be YYYY-MM-DD or YYYY-MM-DD HH:NN:SS"};
    auto u = [](int v) { return static_cast<uint16_t>(v); };
    return vrd::rtl::EncodeDateTime(u(y), u(mo), u(d), u(h), u(mi), u(sec), 0);
}

}  // namespace

int CmdDateFmt(const Args& args) {
    if (args.size() != 2) throw UsageError{"expected PATTERN VALUE"};
    const vrd::rtl::TDateTime value = ReadIsoValue(args[1]);
    vrd::TDateFormater formater(vrd::rtl::Utf8ToAnsi(args[0]));
    std::printf("%s\n", vrd::rtl::AnsiToUtf8(formater.FormatDateTime(value)).c_str());
    return 0;
}

int CmdDateParse(const Args& args) {
    if (args.size() != 2) throw UsageError{"expected PATTERN TEXT"};
    vrd::TDateFormater formater(vrd::rtl::Utf8ToAnsi(args[0]));
    const vrd::rtl::TDateTime value = formater.ParseDateTime(vrd::rtl::Utf8ToAnsi(args[1]));
    uint16_t y, mo, d, h, mi, s, ms;
    vrd::rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    const std::string date = vrd::rtl::Format("%.4d-%.2d-%.2d", {y, mo, d});
    const std::string time = vrd::rtl::Format("%.2d:%.2d:%.2d", {h, mi, s});
    const vrd::DataType type = formater.GetResultType();
    std::string shown = type == vrd::DataType::Date ? date : type == vrd::DataType::Time ? time : date + " " + time;
    std::printf("%s %s\n", vrd::DataTypeToName(type).c_str(), shown.c_str());
    return 0;
}

}  // namespace vrdtool
