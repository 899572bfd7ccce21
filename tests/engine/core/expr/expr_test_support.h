#pragma once
// Parsing and evaluating texts the way the expression tests need them: the
// tree as text, the value as "TYPE VALUE", or the native code of the error.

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
// The whole message of the error a text raises, or "no error".
std::string ErrorTextOf(const std::string& text);

}  // namespace vrd::test
