/*
 * Runs a condition from text to tree or value and returns the outcome as a string. Parse picks the
 * filter route or the lexer route, and Guarded wraps the work so that an exception becomes text
 * too. ErrorTextOf stays outside Guarded because it wants the whole message instead of the code.
 */
#include "tests/engine/core/expr/expr_test_support.h"

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_text.h"
#include "engine/core/sqltext/lexer.h"

namespace vrd::test {

namespace {

template <typename F>
std::string Guarded(F&& f) {
    try {
        return f();
    } catch (const EVRDException& e) {
        return "E" + std::to_string(e.NativeError);
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
}

// Parses text into e; the token left after it, or "".
std::string Parse(TVRDExpression& e, TVRDLexer*& lexer, std::unique_ptr<TVRDLexer>& owned, const std::string& text,
                  const ParseOptions& options) {
    // PrepareFilter takes the text itself and leaves no lexer to ask, so this route reports
    // nothing left over.
    if (options.filter) {
        e.PrepareFilter(nullptr, text, options.partial, options.nocase);
        return "";
    }
    // The lexer's second argument is true exactly when no parameters are given; with parameters,
    // they are passed along instead.
    owned = std::make_unique<TVRDLexer>(text, options.params == nullptr, options.params);
    lexer = owned.get();
    lexer->NextCommand();
    e.ParseCondition(nullptr, lexer);
    TToken left;
    return lexer->GetCurrentToken(left) ? left.Text : "";
}

}  // namespace

std::string TreeOf(const std::string& text, const ParseOptions& options) {
    return Guarded([&] {
        TVRDExpression e;
        TVRDLexer* lexer = nullptr;
        std::unique_ptr<TVRDLexer> owned;
        const std::string left = Parse(e, lexer, owned, text, options);
        return ExprTreeText(e.Root.get()) + (left.empty() ? "" : " | " + left);
    });
}

std::string ValueOf(const std::string& text, const ParseOptions& options) {
    return Guarded([&] {
        TVRDExpression e;
        TVRDLexer* lexer = nullptr;
        std::unique_ptr<TVRDLexer> owned;
        const std::string left = Parse(e, lexer, owned, text, options);
        // Leftover input replaces the value, so a condition that was only partly read can't pass
        // as a correct result.
        if (!left.empty()) return "trailing " + left;
        return ShowValue(*e.GetValue(true));
    });
}

std::string ShowValue(const TVRDVariant& value) {
    const std::string type = BaseTypeToName(value.BaseType());
    return type + " " + (value.IsNull() ? std::string("\\N") : ExprValueText(value));
}

std::string Outcome(const std::function<std::string()>& f) { return Guarded(f); }

std::string ErrorTextOf(const std::string& text) {
    try {
        TVRDExpression e;
        TVRDLexer lexer(text, true, nullptr);
        lexer.NextCommand();
        e.ParseCondition(nullptr, &lexer);
        // The value is dropped: evaluation is here because some errors, such as a wrong subquery
        // shape, may appear only then.
        e.GetValue(true);
    } catch (const rtl::Exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace vrd::test
