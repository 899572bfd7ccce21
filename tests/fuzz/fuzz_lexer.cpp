// Fuzz target: any text through the SQL lexer. Syntax errors are engine
// exceptions; anything else (a crash, a sanitizer report, another exception,
// a token without a position) is a finding.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/sqltext/sql_params.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The first byte picks the mode (binding off; no parameter list), the
    // rest is the text.
    const bool noParams = (data[0] & 1) != 0;
    const bool noList = (data[0] & 2) != 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static vrd::TVRDSQLParams* params = [] {
        auto* list = new vrd::TVRDSQLParams;
        for (const char* name : {"a", "Name", "x y"}) {
            vrd::TVRDSQLParam* p = list->AddParam();
            p->Name = name;
            p->SetAsString(name);
        }
        return list;
    }();
    try {
        vrd::TVRDLexer lexer(text, noParams, noList ? nullptr : params);
        vrd::TToken token;
        while (lexer.NextCommand()) {
            if (lexer.Command(lexer.CurrentCommandNo()).TokenCount() == 0) std::abort();  // empty commands vanish
            while (lexer.GetCurrentToken(token)) {
                if (token.Line < 1 || token.Column < 1) std::abort();
                if (token.TokenType == vrd::tktNone || token.TokenType > vrd::tktDot) std::abort();
                if ((token.TokenType == vrd::tktParameter) != (token.ParamValue != nullptr)) std::abort();
                lexer.GetNextToken(token);
            }
        }
    } catch (const vrd::EVRDException&) {
    }
    return 0;
}
