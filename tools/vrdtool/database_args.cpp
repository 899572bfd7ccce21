/*
 * Turns option text into range-checked numbers, engine logs into UTF-8 output lines, and a
 * database component into a configured one, where the settings must be in place before the open
 * that ends the sequence.
 */
#include "tools/vrdtool/database_args.h"

#include "engine/sql/session/database.h"
#include "platform/rtl/codepage.h"

namespace vrdtool {

int32_t ParseNumber(const std::string& option, const std::string& text, int32_t low, int32_t high) {
    const std::string range = option + " takes a number from " + std::to_string(low) + " to " + std::to_string(high);
    // Digits only, so "-5", "+5" and " 5" are refused; at most six of them, leading zeros
    // included, so std::stoi cannot overflow.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError{range};
    const int32_t value = std::stoi(text);
    if (value < low || value > high) throw UsageError{range};
    return value;
}

std::string LogLines(const std::string& log) {
    std::string out;
    const std::string text = vrd::rtl::AnsiToUtf8(log);
    for (size_t i = 0; i < text.size(); ++i) {
        // Drops a CR only when an LF follows, so a lone CR stays: "a\r\nb" becomes "a\nb\n".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') out += '\n';
    return out;
}

void SetUpDatabase(vrd::TVRDDatabase& database, std::string_view name, const std::string& file,
                   const std::string& key) {
    database.SilentMode = true;
    database.SetDatabaseName(name);
    database.SetDatabaseFileName(file);
    database.Password = key;
}

void OpenDatabase(vrd::TVRDDatabase& database, std::string_view name, const std::string& file, const std::string& key,
                  bool singleUser, bool exclusive) {
    SetUpDatabase(database, name, file, key);
    database.MultiUser = !singleUser;
    database.Exclusive = exclusive;
    database.Open();
}

}  // namespace vrdtool
