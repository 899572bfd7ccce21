// vrdtool eval EXPR [--filter [--partial] [--nocase]] [--now 'YYYY-MM-DD HH:NN:SS']
// vrdtool parse EXPR [--filter [--partial] [--nocase]]
//
// EXPR is parsed as a condition with no query and no cursor (parameters are
// not bound), or with --filter as a dataset filter with those flags; a
// value, a comparison and a Boolean are all conditions. Tokens left after
// it are a usage error ("trailing text at line L, column C"; a filter
// ignores them, as datasets do).
//
// eval prints one line "TYPE VALUE": the base type's name and the value
// converted to text (\n, \r, \t and \\ escaped; \N for null; BLOB, BYTES
// and VARBYTES as lowercase hexadecimal). --now fixes the clock. parse
// prints the tree on one line (engine/core/expr/expr_text.h).

#include <cstdio>
#include <optional>
#include <string>

#include "engine/core/base/day_numbers.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/expr/expression.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/date_time.h"
#include "tools/vrdtool/commands.h"
#include "tools/vrdtool/value_args.h"

namespace vrdtool {

namespace {

struct ExprArgs {
    std::string text;  // Windows-1252
    bool filter = false;
    bool partial = false;
    bool nocase = false;
    std::optional<vrd::rtl::TDateTime> now;
};

ExprArgs ReadArgs(const Args& args, bool withNow) {
    ExprArgs out;
    bool haveText = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--filter") {
            out.filter = true;
        } else if (a == "--partial") {
            out.partial = true;
        } else if (a == "--nocase") {
            out.nocase = true;
        } else if (withNow && a == "--now") {
            if (++i == args.size()) throw UsageError{"--now needs a date and time"};
            vrd::rtl::TDateTime when = 0;
            if (!vrd::TryParseIsoDateTime(args[i], when) || args[i].size() != 19)
                throw UsageError{"--now takes 'YYYY-MM-DD HH:NN:SS'"};
            out.now = when;
        } else if (a.rfind("--", 0) == 0 && a.size() > 2) {
            throw UsageError{"unknown option " + a};
        } else if (!haveText) {
            out.text = vrd::rtl::Utf8ToAnsi(a);
            haveText = true;
        } else {
            throw UsageError{"expected one EXPR"};
        }
    }
    if (!haveText) throw UsageError{"expected EXPR"};
    if ((out.partial || out.nocase) && !out.filter) throw UsageError{"--partial and --nocase go with --filter"};
    return out;
}

// Parses as eval and parse do; false (after printing the message) when
// tokens are left after the condition.
bool Parse(vrd::TVRDExpression& expression, std::unique_ptr<vrd::TVRDLexer>& lexer, const ExprArgs& args) {
    if (args.filter) {
        expression.PrepareFilter(nullptr, args.text, args.partial, args.nocase);
        return true;
    }
    lexer = std::make_unique<vrd::TVRDLexer>(args.text, true, nullptr);
    lexer->NextCommand();
    expression.ParseCondition(nullptr, lexer.get());
    vrd::TToken left;
    bool trailing = lexer->GetCurrentToken(left);
    if (!trailing && lexer->NextCommand()) trailing = lexer->GetCurrentToken(left);
    if (!trailing) return true;
    std::fprintf(stderr, "trailing text at line %d, column %d\n", left.Line, left.Column);
    return false;
}

}  // namespace

int CmdEval(const Args& args) {
    const ExprArgs a = ReadArgs(args, true);
    std::optional<vrd::rtl::ScopedClock> clock;
    if (a.now) clock.emplace(*a.now);
    vrd::TVRDExpression expression;
    std::unique_ptr<vrd::TVRDLexer> lexer;
    if (!Parse(expression, lexer, a)) return 2;
    const vrd::TVRDVariant* value = expression.GetValue(true);
    const vrd::BaseType type = value->BaseType();
    std::string text;
    if (value->IsNull())
        text = "\\N";
    else if (type == vrd::BaseType::Blob || type == vrd::BaseType::Bytes || type == vrd::BaseType::VarBytes)
        text = vrd::ExprValueText(*value);
    else
        text = EscapeText(ValueText(*value));
    std::printf("%s %s\n", vrd::BaseTypeToName(type).c_str(), text.c_str());
    return 0;
}

int CmdParse(const Args& args) {
    const ExprArgs a = ReadArgs(args, false);
    vrd::TVRDExpression expression;
    std::unique_ptr<vrd::TVRDLexer> lexer;
    if (!Parse(expression, lexer, a)) return 2;
    std::printf("%s\n", vrd::rtl::AnsiToUtf8(vrd::ExprTreeText(expression.Root.get())).c_str());
    return 0;
}

}  // namespace vrdtool
