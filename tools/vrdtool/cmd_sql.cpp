// vrdtool sql FILE [--password TEXT | --password-file F] [--single-user]
//               [--exclusive] [--plan] [--param NAME=VALUE]... [-c SQL]...
// vrdtool sql --memory [--plan] [--param NAME=VALUE]... [-c SQL]...
// Runs SQL commands, one after the other, through one query dataset on one
// database component: FILE opened as the application does (silent,
// multi-user unless --single-user), or with --memory the in-memory
// database. The texts are the -c arguments, each apart and in order, else
// standard input to its end; each is lexed once and split at ";" by the
// lexer's rules (not inside quoted texts, bracketed or back-quoted names,
// or comments), and each command runs as a text of its own; line and column
// in messages are those of the input (of the -c argument). A text without a
// command is "Blank SQL command" (30145). Each text is lexed when its turn
// comes, after the texts before it have run.
//
// Parameters: --param NAME=VALUE gives the marks :NAME of every command,
// --param N=VALUE (N a number from 1) the N-th "?" mark of each command;
// a VALUE of \N is null. A mark without a value fails the command.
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
#include "engine/core/base/exception.h"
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

// One command of the input: its text from its first token to the next
// command's, where that token stands in the input (messages about the text
// are moved there), whether it is a query, and its "?" marks.
struct SqlCommand {
    std::string text;
    int32_t line = 1;
    int32_t column = 1;
    bool query = false;
    int32_t questionMarks = 0;
};

// Walks a text forward to a line and column as the lexer counts them (a
// line feed starts a line, a carriage return takes no column): each command
// is found from where the last one started, so that the split stays linear.
class TextWalk {
public:
    explicit TextWalk(const std::string& text) : text_(text) {}
    size_t To(int32_t line, int32_t column) {
        while (at_ < text_.size() && (line_ < line || (line_ == line && column_ < column))) {
            const char c = text_[at_++];
            if (c == '\n') {
                ++line_;
                column_ = 1;
            } else if (c != '\r') {
                ++column_;
            }
        }
        return at_;
    }

private:
    const std::string& text_;
    size_t at_ = 0;
    int32_t line_ = 1;
    int32_t column_ = 1;
};

// The commands of a text, lexed once: the lexer's syntax errors stop the
// run before any command of the text has run. Each command runs as its own
// text, so that a run reads its command and not the whole input.
void SplitCommands(const std::string& text, std::vector<SqlCommand>& commands) {
    const vrd::TVRDLexer lexer(text, true, nullptr);
    TextWalk walk(text);
    std::vector<size_t> starts;
    const size_t first = commands.size();
    for (int32_t i = 0; i < lexer.CommandCount(); ++i) {
        const vrd::TSQLCommand& command = lexer.Command(i);
        if (command.Tokens.empty()) continue;
        const vrd::TToken& head = command.Tokens.front();
        SqlCommand c;
        c.line = head.Line;
        c.column = head.Column;
        c.query = head.TokenType == vrd::tktLeftParenthesis || vrd::IsReservedWord(head, 179 /* SELECT */);
        for (const vrd::TToken& token : command.Tokens)
            if (token.TokenType == vrd::tktString && !token.Text.empty() && token.Text[0] == '?') ++c.questionMarks;
        starts.push_back(walk.To(head.Line, head.Column));
        commands.push_back(std::move(c));
    }
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        commands[first + k].text = text.substr(starts[k], end - starts[k]);
    }
}

// A message about a command's own text ("at line 1, column 8") with the
// place moved to where the command stands in the input.
std::string MovedPositions(const std::string& message, const SqlCommand& command) {
    static const std::string kAt = "at line ";
    std::string out;
    size_t from = 0;
    while (true) {
        const size_t at = message.find(kAt, from);
        if (at == std::string::npos) break;
        size_t k = at + kAt.size();
        auto number = [&](int32_t& value) {
            const size_t start = k;
            value = 0;
            while (k < message.size() && message[k] >= '0' && message[k] <= '9' && value < 100000000)
                value = value * 10 + (message[k++] - '0');
            return k > start;
        };
        int32_t line = 0, column = 0;
        static const std::string kColumn = ", column ";
        const bool parsed = number(line) && message.compare(k, kColumn.size(), kColumn) == 0 &&
                            ((k += kColumn.size()), number(column));
        if (!parsed) {
            out.append(message, from, at + kAt.size() - from);
            from = at + kAt.size();
            continue;
        }
        if (line == 1) column += command.column - 1;
        line += command.line - 1;
        out.append(message, from, at - from);
        out += kAt + std::to_string(line) + kColumn + std::to_string(column);
        from = k;
    }
    out.append(message, from, std::string::npos);
    return out;
}

// The value of a parameter as --param gives it: none for \N.
using ParamValue = std::optional<std::string>;

void SetParam(vrd::data::TParam& param, const ParamValue& value) {
    if (value)
        param.SetAsString(*value);
    else
        param.SetDataType(vrd::rtl::ftString);
}

// The query's parameters for one command: the named marks that --param
// gives (a mark without a value stays without a parameter: the lexer then
// reports it), and before them the values of the "?" marks in order, which
// the engine takes by their place in the list.
void FillParams(vrd::TVRDQuery& query, const SqlCommand& command,
                const std::vector<std::pair<std::string, ParamValue>>& params) {
    std::vector<std::pair<std::string, ParamValue>> named;
    for (int i = 0; i < query.Params().Count(); ++i) {
        const vrd::data::TParam& param = query.Params()[i];
        bool given = false;
        ParamValue last;
        for (const auto& [name, value] : params) {
            if (!vrd::SameTextAscii(name, param.Name())) continue;
            given = true;
            last = value;
        }
        if (given) named.emplace_back(param.Name(), last);
    }
    query.Params().Clear();
    for (int32_t k = 1; k <= command.questionMarks; ++k) {
        const std::string position = std::to_string(k);
        const std::pair<std::string, ParamValue>* given = nullptr;
        for (const auto& p : params)
            if (p.first == position) given = &p;
        // The engine's own words for a mark without a value: a named
        // parameter after the list must not take its place.
        if (given == nullptr)
            throw vrd::EVRDException(30358, "Value for parameter '%s' not found", {"Param" + position});
        SetParam(query.Params().CreateParam(vrd::rtl::ftUnknown, "Param" + position), given->second);
    }
    for (const auto& [name, value] : named) SetParam(query.Params().CreateParam(vrd::rtl::ftUnknown, name), value);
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
    std::vector<std::pair<std::string, ParamValue>> params;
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
    // Each -c argument is a text of its own; without one, standard input.
    if (texts.empty())
        texts.emplace_back(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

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
        // Each text is lexed when its turn comes: a text that does not lex
        // stops the run after the texts before it have run.
        for (const std::string& text : texts) {
            std::vector<SqlCommand> commands;
            SplitCommands(InputText(text), commands);
            // A text without a command is refused as the engine refuses one.
            if (commands.empty()) throw vrd::EVRDException(30145, "Blank SQL command");
            for (const SqlCommand& command : commands) {
                try {
                    query.Close();
                    query.SetSQLText(command.text);
                    FillParams(query, command, params);
                    // A command of the same text as the one before runs from
                    // the tokens that one left.
                    if (!command.text.empty()) query.Prepare();
                    if (command.query) {
                        query.Open();
                        if (plan) PrintPlan(query);
                        PrintResult(query);
                        query.Close();
                    } else {
                        query.ExecSQL();
                        std::printf("affected %d\n", query.RowsAffected());
                    }
                } catch (const vrd::EVRDException& e) {
                    if (command.line == 1 && command.column == 1) throw;
                    // The message without its code, placed in the input.
                    std::string message = e.Message();
                    const size_t tail = message.rfind(" - Native error: ");
                    if (tail != std::string::npos) message.resize(tail);
                    throw vrd::EVRDException(e.NativeError, MovedPositions(message, command));
                }
                std::fflush(stdout);
            }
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
