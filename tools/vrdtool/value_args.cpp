/*
 * Carries values between UTF-8 arguments and the engine's typed variants. A type name is looked up
 * in the SQL type table, an argument is stored under that type, and a value is read back as UTF-8
 * and can be escaped for printing.
 */
#include "tools/vrdtool/value_args.h"

#include <cctype>

#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"

namespace vrdtool {

vrd::BaseType BaseTypeByName(const std::string& name) {
    std::string upper = name;
    // std::toupper is undefined for negative values, which a plain char may hold, hence the cast.
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& row : vrd::SQLFieldTypes())
        if (upper == row.Name) return row.BaseType;
    throw UsageError{"unknown type '" + name + "' (see vrdtool types)"};
}

void SetFromArgument(vrd::TVRDVariant& value, vrd::BaseType type, const std::string& utf8) {
    using B = vrd::BaseType;
    // Sets the type before the empty test, so an empty argument still leaves a value of the
    // requested type.
    value.Clear(type);
    if (utf8.empty()) return;
    if (type == B::Memo) {
        const std::string text = vrd::rtl::Utf8ToAnsi(utf8);
        value.SetData(text.data(), static_cast<int32_t>(text.size()), true, type);
    } else if (type == B::WideMemo) {
        const std::u16string text = vrd::rtl::Utf8ToWide(utf8);
        // The length is in bytes, two per UTF-16 unit: "abc" passes 6.
        value.SetData(text.data(), static_cast<int32_t>(text.size() * 2), true, type);
    } else if (vrd::IsWideBaseType(type)) {
        value.SetAsWideString(vrd::rtl::Utf8ToWide(utf8));
    } else {
        value.SetAsString(vrd::rtl::Utf8ToAnsi(utf8));
    }
}

std::string ValueText(const vrd::TVRDVariant& value) {
    if (vrd::IsWideBaseType(value.BaseType()) || value.BaseType() == vrd::BaseType::WideMemo)
        return vrd::rtl::WideToUtf8(value.GetAsWideString());
    return vrd::rtl::AnsiToUtf8(value.GetAsString());
}

// Doubling the backslash keeps a real line feed distinct from a typed backslash followed by n.
std::string EscapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            default: out += c; break;
        }
    }
    return out;
}

}  // namespace vrdtool
