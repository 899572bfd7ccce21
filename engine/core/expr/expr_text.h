#pragma once
// The tree of an expression as one line of text, for inspection (vrdtool
// parse) and for tests that pin what a text parses to:
//
//   (const TYPE "TEXT") (const TYPE null)       a constant: base type, value as text
//   (field "NAME") (field "TABLE" "NAME")       a field reference, names as written
//   (op CODE ATTR... OPERAND...)                any node with an operator code
//   (case simple INPUT (when W T)... (else E))  CASE, without (else) when none
//   (case searched (when C T)... (else E))
//   (coalesce A...)
//   (subquery onefield=N onerow=N)
//
// ATTR by node: comparisons ci= pc= nm= q=; LIKE and NOT LIKE ci= esc="";
// CAST type=NAME; EXTRACT part=; TODATE and TOSTRING format=""; aggregates
// distinct=; LASTAUTOINC table="" field="" memory=. Quoted texts escape
// " and \, and \n, \r and \t, with a backslash; BLOB, BYTES and VARBYTES
// constants show as lowercase hexadecimal. Texts are the engine's
// single-byte text.

#include <string>

namespace vrd {

class TVRDExprNode;
class TVRDVariant;

std::string ExprTreeText(const TVRDExprNode* node);
// A value as the tree shows it inside its quotes (not escaped): text by the
// engine's conversion to STRING, bytes as lowercase hexadecimal.
std::string ExprValueText(const TVRDVariant& value);
// Backslash escapes for ", \, newline, carriage return and tab.
std::string EscapeExprText(const std::string& text);

}  // namespace vrd
