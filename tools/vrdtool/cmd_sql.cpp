// vrdtool sql FILE [--password TEXT | --password-file F] [--single-user]
//               [--exclusive] [--plan] [--param NAME=VALUE]... [-c SQL]...
// vrdtool sql --memory [--plan] [--param NAME=VALUE]... [-c SQL]...
// Runs SQL commands, one after the other, through one query dataset on one
// database component: FILE opened as the application does (silent,
// multi-user unless --single-user), or with --memory the in-memory
// database. The text comes from the -c arguments in order, else from
// standard input to its end, and is split at ";" by the lexer's rules (not
// inside quoted texts, bracketed or back-quoted names, or comments); line
// and column in messages are those of the input.
//
// Output: a command starting with SELECT or "(" is opened and prints a
// header line with the result's field names ("Expr" for a name the engine
// made) and one line per row, fields separated by a tab; null is \N, text
// escapes \t \n \r \\, BLOB, GRAPHIC, BYTES and VARBYTES are lowercase hex,
// numbers, dates and LOGICAL use the engine's conversion to text under the
// Brazilian Portuguese settings. Any other command prints "affected N".
// With --plan a query's header is preceded by one line per table leaf in
// tree order: "plan", the table name and the scan its first search chose
// ("scan none", "scan storage", "scan range INDEX", "scan record-id INDEX",
// "scan key-path INDEX"), separated by tabs.
// The first failure stops the run: the engine's message to standard error,
// exit 1. A transaction still open at the end is rolled back ("transaction
// rolled back" to standard error).

#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/ascii_case.h"
#include "engine/core/base/data_types.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/values/variant.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_cursor_command.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "engine/storage/cipher/cipher_util.h"
#include "platform/data/field.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/database_args.h"
#include "tools/vrdtool/password_input.h"
#include "tools/vrdtool/value_args.h"

namespace vrdtool {

namespace {

constexpr std::string_view kDatabaseName = "VRDTOOL_SQL";

// UTF-8 to Windows-1252; a character the code page cannot hold is a usage
// error.
std::string InputText(const std::string& utf8) {
    std::string text = vrd::rtl::Utf8ToAnsi(utf8);
    if (vrd::rtl::AnsiToUtf8(text) != utf8) throw UsageError{"the input holds a character Windows-1252 cannot hold"};
    return text;
}

// The offset of a line and column as the lexer counts them.
size_t OffsetOf(const std::string& text, int32_t line, int32_t column) {
    size_t i = 0;
    for (int32_t l = 1; l < line && i < text.size(); ++i)
        if (text[i] == '\n') ++l;
    for (int32_t c = 1; c < column && i < text.size(); ++i)
        if (text[i] != '\r') ++c;
    return i;
}

struct SqlCommand {
    std::string text;  // the whole input with every other command blanked out
    bool query = false;
};

// The commands of the text, each kept at its place in the input so that
// the lexer reports the input's lines and columns.
std::vector<SqlCommand> SplitCommands(const std::string& text) {
    vrd::TVRDLexer lexer(text, true, nullptr);
    std::vector<size_t> starts;
    std::vector<bool> queries;
    for (int32_t i = 0; i < lexer.CommandCount(); ++i) {
        const vrd::TSQLCommand& command = lexer.Command(i);
        if (command.Tokens.empty()) continue;
        const vrd::TToken& first = command.Tokens.front();
        starts.push_back(OffsetOf(text, first.Line, first.Column));
        queries.push_back(first.TokenType == vrd::tktLeftParenthesis ||
                          vrd::IsReservedWord(first, 179 /* SELECT */));
    }
    std::vector<SqlCommand> commands;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        SqlCommand c;
        c.text = text;
        for (size_t i = 0; i < c.text.size(); ++i)
            if ((i < starts[k] || i >= end) && c.text[i] != '\n' && c.text[i] != '\r') c.text[i] = ' ';
        c.query = queries[k];
        commands.push_back(std::move(c));
    }
    return commands;
}

std::string FieldNameText(const std::string& name) {
    if (name.size() > 4 && name.compare(0, 5, "Expr{") == 0) return "Expr";
    return EscapeText(vrd::rtl::AnsiToUtf8(name));
}

std::string FieldValueText(const vrd::TVRDVariant& value) {
    if (value.IsNull()) return "\\N";
    const vrd::BaseType type = value.BaseType();
    if (type == vrd::BaseType::Blob || type == vrd::BaseType::Bytes || type == vrd::BaseType::VarBytes)
        return vrd::ExprValueText(value);
    return EscapeText(ValueText(value));
}

void PrintPlan(vrd::TVRDQuery& query) {
    vrd::TVRDSQLProcessor* processor = query.Processor();
    auto* statement =
        processor != nullptr ? dynamic_cast<vrd::TVRDSQLCursorCommand*>(processor->GetCommand()) : nullptr;
    if (statement == nullptr) return;
    for (const std::string& line : statement->PlanLog->Lines())
        std::printf("plan\t%s\n", vrd::rtl::AnsiToUtf8(line).c_str());
}

void PrintResult(vrd::TVRDQuery& query) {
    std::string line;
    for (int i = 0; i < query.FieldCount(); ++i) {
        if (i > 0) line += '\t';
        line += FieldNameText(query.Fields(i).FieldName());
    }
    std::printf("%s\n", line.c_str());
    vrd::TVRDVariant value;
    for (query.First(); !query.Eof(); query.Next()) {
        line.clear();
        for (int i = 0; i < query.FieldCount(); ++i) {
            if (i > 0) line += '\t';
            query.GetFieldValue(value, i, false);
            line += FieldValueText(value);
        }
        std::printf("%s\n", line.c_str());
    }
}

}  // namespace

int CmdSql(const Args& args) {
    std::optional<std::string> file, password;
    bool memory = false, singleUser = false, exclusive = false, plan = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> params;
    std::vector<std::string> texts;
    for (size_t i = 0; i < args.size(); ++i) {
        if (TakePassword(args, i, "--password", password)) continue;
        const std::string& arg = args[i];
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError{arg + " needs a value"};
            return args[++i];
        };
        if (arg == "--memory") {
            memory = true;
        } else if (arg == "--plan") {
            plan = true;
        } else if (arg == "--single-user") {
            singleUser = true;
        } else if (arg == "--exclusive") {
            exclusive = true;
        } else if (arg == "--param") {
            const std::string& p = value();
            const size_t eq = p.find('=');
            if (eq == std::string::npos || eq == 0) throw UsageError{"--param needs NAME=VALUE"};
            std::optional<std::string> v;
            if (p.substr(eq + 1) != "\\N") v = InputText(p.substr(eq + 1));
            params.emplace_back(InputText(p.substr(0, eq)), std::move(v));
        } else if (arg == "-c") {
            texts.push_back(value());
        } else if (!arg.starts_with("-") && !file) {
            file = arg;
        } else {
            throw UsageError{"unexpected argument '" + arg + "'"};
        }
    }
    if (memory == file.has_value()) throw UsageError{"give FILE or --memory"};
    if (memory && (password || singleUser || exclusive))
        throw UsageError{"--password, --single-user and --exclusive need FILE"};
    std::string input;
    if (texts.empty()) {
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        for (size_t i = 0; i < texts.size(); ++i) input += (i > 0 ? "\n" : "") + texts[i];
    }
    const std::string text = InputText(input);

    std::string key = EngineKey(password);
    const WipeOnExit wipeKey{key};
    std::unique_ptr<vrd::TVRDDatabase> own;
    vrd::TVRDDatabase* database = nullptr;
    struct CloseMemory {
        vrd::TVRDDatabase*& database;
        bool memory;
        ~CloseMemory() {
            if (memory && database != nullptr) vrd::DefaultSession()->CloseDatabase(database);
        }
    } closeMemory{database, memory};
    if (memory) {
        database = vrd::DefaultSession()->OpenDatabase("MEMORY");
    } else {
        own = std::make_unique<vrd::TVRDDatabase>(nullptr);
        OpenDatabase(*own, kDatabaseName, *file, key, singleUser, exclusive);
        database = own.get();
    }
    const WipeOnExit wipeDatabase{database->Password};

    auto rollBack = [&] {
        if (database->Connected() && database->InTransaction()) {
            database->Rollback();
            std::fprintf(stderr, "transaction rolled back\n");
        }
    };
    try {
        vrd::TVRDQuery query(nullptr);
        if (memory)
            query.SetInMemory(true);
        else
            query.SetDatabaseName(kDatabaseName);
        for (const SqlCommand& command : SplitCommands(text)) {
            query.Close();
            query.SetSQLText(command.text);
            // A mark without a value stays without a parameter: the lexer
            // then reports it.
            for (int i = query.Params().Count() - 1; i >= 0; --i) {
                vrd::data::TParam& param = query.Params()[i];
                bool given = false;
                for (const auto& [name, value] : params) {
                    if (!vrd::SameTextAscii(name, param.Name())) continue;
                    given = true;
                    if (value)
                        param.SetAsString(*value);
                    else
                        param.SetDataType(vrd::rtl::ftString);
                }
                if (!given) query.Params().RemoveParam(param);
            }
            if (command.query) {
                query.Open();
                if (plan) PrintPlan(query);
                PrintResult(query);
                query.Close();
            } else {
                query.ExecSQL();
                std::printf("affected %d\n", query.RowsAffected());
            }
            std::fflush(stdout);
        }
    } catch (...) {
        std::fflush(stdout);
        try {
            rollBack();
        } catch (...) {
        }
        throw;
    }
    rollBack();
    return 0;
}

}  // namespace vrdtool
