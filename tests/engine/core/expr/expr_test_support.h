#pragma once
// Parsing and evaluating texts the way the expression tests need them: the
// tree as text, the value as "TYPE VALUE", or the native code of the error.

#include <functional>
#include <string>

#include "engine/core/expr/expression.h"

namespace vrd {
class TVRDSQLParams;
}

namespace vrd::test {

struct ParseOptions {
    bool filter = false;  // PrepareFilter instead of ParseCondition
    bool partial = false;
    bool nocase = false;
    const TVRDSQLParams* params = nullptr;  // bound when given
};

// The tree of a condition, then " | " and the first token left when one
// is; "E" and the native code for an engine error, or the runtime error's
// message.
std::string TreeOf(const std::string& text, const ParseOptions& options = {});
// The condition's value with nulls allowed: "TYPE VALUE" ("TYPE \N" for
// null), or the error as TreeOf gives it.
std::string ValueOf(const std::string& text, const ParseOptions& options = {});
// A value as "TYPE VALUE" ("TYPE \N" for null).
std::string ShowValue(const TVRDVariant& value);
// What f returns, or "E" and the native code of the engine error it raises
// (the message of another runtime error).
std::string Outcome(const std::function<std::string()>& f);

// The whole message of the error a text raises, or "no error".
std::string ErrorTextOf(const std::string& text);

}  // namespace vrd::test
