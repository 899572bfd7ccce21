// vrdtool lex [--noparams] [--param NAME=VALUE]... [--arg VALUE]...
// Tokenises the SQL text on standard input and prints one token per line as
// "TYPE LINE COLUMN TEXT" (TEXT with line feed, carriage return, tab and
// backslash written as \n, \r, \t, \\); a line holding only ";" separates
// commands. --param binds a named parameter and --arg the next "?", both as
// STRING values; --noparams turns parameter binding off.

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

#include "engine/core/sqltext/lexer.h"
#include "engine/core/sqltext/sql_params.h"
#include "platform/rtl/codepage.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/value_args.h"

namespace vrdtool {
namespace {

void AddStringParam(vrd::TVRDSQLParams& params, const std::string& name, const std::string& value) {
    vrd::TVRDSQLParam* param = params.AddParam();
    param->Name = name;
    param->SetAsString(value);
}

}  // namespace

int CmdLex(const Args& args) {
    bool noParams = false;
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--noparams") {
            noParams = true;
        } else if (a == "--param" || a == "--arg") {
            if (i + 1 >= args.size()) throw UsageError{a + " needs a value"};
            const std::string& v = args[++i];
            if (a == "--arg") {
                positional.push_back(vrd::rtl::Utf8ToAnsi(v));
                continue;
            }
            const size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) throw UsageError{"--param needs NAME=VALUE"};
            named.emplace_back(vrd::rtl::Utf8ToAnsi(v.substr(0, eq)), vrd::rtl::Utf8ToAnsi(v.substr(eq + 1)));
        } else {
            throw UsageError{"unknown argument '" + a + "'"};
        }
    }

    // The "?" marks take the list's entries by position, so the --arg values
    // come first, in order; the named ones follow.
    vrd::TVRDSQLParams params;
    for (size_t i = 0; i < positional.size(); ++i)
        AddStringParam(params, "Param" + std::to_string(i + 1), positional[i]);
    for (const auto& [name, value] : named) AddStringParam(params, name, value);

    std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    vrd::TVRDLexer lexer(vrd::rtl::Utf8ToAnsi(input), noParams, &params);

    std::string out;
    for (int32_t c = 0; c < lexer.CommandCount(); ++c) {
        if (c > 0) out += ";\n";
        for (const auto& t : lexer.Command(c).Tokens) {
            out += std::to_string(t.TokenType) + " " + std::to_string(t.Line) + " " + std::to_string(t.Column) + " " +
                   EscapeText(vrd::rtl::AnsiToUtf8(t.Text)) + "\n";
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

}  // namespace vrdtool
