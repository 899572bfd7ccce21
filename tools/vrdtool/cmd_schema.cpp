// vrdtool schema FILE [--password TEXT | --password-file F]
// Opens FILE as the application does (a database component, silent,
// multi-user) and prints the definitions the engine keeps for each table,
// tables in the byte order of their upper-case names:
//   TABLE name
//   COLUMN name TYPE[(size)][ NOT NULL][ DEFAULT value]    in table order
//   PRIMARY keyname col[,col...]                           when there is one
//   INDEX name col[ NOCASE][,col...]                       in stored order
// TYPE is the SQL name the hotel's scripts use for the engine type, else
// the first catalogue name of the engine type; DEFAULT is the value as
// stored. A failure prints the engine's message to standard error (exit 1).

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/defs/adv_defs.h"
#include "engine/sql/session/database.h"
#include "platform/data/defs.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/collation.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/database_args.h"
#include "tools/vrdtool/password_input.h"

namespace vrdtool {

namespace {

constexpr std::string_view kDatabaseName = "VRDTOOL_SCHEMA";

// The names the hotel's creation script writes, preferred over the
// catalogue's synonyms.
constexpr std::array<std::string_view, 11> kScriptTypeNames = {
    "VARCHAR", "INTEGER", "AUTOINC", "FLOAT", "CURRENCY", "DATE", "TIME", "DATETIME", "LOGICAL", "MEMO", "BLOB"};

std::string TypeName(vrd::DataType type) {
    const auto catalogue = vrd::SQLFieldTypes();
    for (std::string_view name : kScriptTypeNames) {
        for (const auto& row : catalogue)
            if (row.Name == name && row.DataType == type) return std::string(name);
    }
    for (const auto& row : catalogue)
        if (row.DataType == type) return row.Name;
    return std::to_string(static_cast<int>(type));
}

// The names of a ";"-separated list; none for an empty text.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (size_t end; (end = text.find(';', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    out.push_back(text.substr(start));
    return out;
}

std::string Upper(const std::string& name) { return vrd::rtl::AnsiUpperCase(name); }

void PrintIndex(const char* kind, const vrd::TVRDAdvIndexDef& index) {
    const std::vector<std::string> noCase = SplitFields(index.CaseInsFields);
    std::string line = std::string(kind) + " " + vrd::rtl::AnsiToUtf8(index.Name) + " ";
    bool first = true;
    for (const std::string& field : SplitFields(index.Fields)) {
        if (!first) line += ",";
        first = false;
        line += vrd::rtl::AnsiToUtf8(field);
        if (std::any_of(noCase.begin(), noCase.end(), [&](const std::string& f) { return Upper(f) == Upper(field); }))
            line += " NOCASE";
    }
    std::printf("%s\n", line.c_str());
}

void PrintTable(const std::string& name) {
    vrd::TVRDTable table(nullptr);
    table.SetDatabaseName(kDatabaseName);
    table.SetTableName(name);
    table.FieldDefs().Update();
    table.IndexDefs().Update();
    std::printf("TABLE %s\n", vrd::rtl::AnsiToUtf8(name).c_str());
    const vrd::TVRDAdvFieldDefs& fields = table.AdvFieldDefs();
    for (int32_t i = 0; i < fields.Count(); ++i) {
        const vrd::TVRDAdvFieldDef& field = *fields.Items(i);
        std::string line = "COLUMN " + vrd::rtl::AnsiToUtf8(field.Name) + " " + TypeName(field.DataType);
        if (field.Size != 0) line += "(" + std::to_string(field.Size) + ")";
        if (field.Required) line += " NOT NULL";
        if (!field.DefaultValue->IsNull()) line += " DEFAULT " + vrd::rtl::AnsiToUtf8(field.DefaultValue->GetAsString());
        std::printf("%s\n", line.c_str());
    }
    const vrd::TVRDAdvIndexDefs& indexes = table.AdvIndexDefs();
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        const vrd::TVRDAdvIndexDef& index = *indexes.Items(i);
        if (!index.Temporary && (index.Options & 1) != 0) PrintIndex("PRIMARY", index);
    }
    for (int32_t i = 0; i < indexes.Count(); ++i) {
        const vrd::TVRDAdvIndexDef& index = *indexes.Items(i);
        if (!index.Temporary && (index.Options & 1) == 0) PrintIndex("INDEX", index);
    }
}

}  // namespace

int CmdSchema(const Args& args) {
    std::optional<std::string> file, password;
    for (size_t i = 0; i < args.size(); ++i) {
        if (TakePassword(args, i, "--password", password)) continue;
        if (!args[i].starts_with("--") && !file)
            file = args[i];
        else
            throw UsageError{"unexpected argument '" + args[i] + "'"};
    }
    if (!file) throw UsageError{"FILE is required"};
    std::string key = EngineKey(password);
    const WipeOnExit wipeKey{key};

    vrd::TVRDDatabase database(nullptr);
    const WipeOnExit wipeDatabase{database.Password};
    OpenDatabase(database, kDatabaseName, *file, key, false, false);
    std::vector<std::string> names;
    database.GetTableNames(names);
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return Upper(a) < Upper(b); });
    for (const std::string& name : names) PrintTable(name);
    return 0;
}

}  // namespace vrdtool
