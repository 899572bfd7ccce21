#pragma once
// Typed values from command-line arguments, for the subcommands that check
// the engine's value rules from outside (convert, compare).

#include <string>

#include "engine/core/base/data_types.h"
#include "engine/core/values/variant.h"

namespace vrdtool {

// The base type of a catalogue type name (any row: VARCHAR, INT64, MONEY...),
// in any case; an unknown name is a usage error.
vrd::BaseType BaseTypeByName(const std::string& name);

// A value of the type from a UTF-8 argument, as the engine's text to that
// type conversion makes it: single-byte text for the single-byte types,
// UTF-16 for the wide ones. The empty argument is null. MEMO and WIDEMEMO,
// which no text converts to, hold the text itself.
void SetFromArgument(vrd::TVRDVariant& value, vrd::BaseType type, const std::string& utf8);

// The value as text by the engine's conversion to text, in UTF-8 (WIDEMEMO
// as its wide text).
std::string ValueText(const vrd::TVRDVariant& value);

// Line feed, carriage return, tab and backslash written as \n, \r, \t, \\,
// so that a value stays on one line.
std::string EscapeText(const std::string& text);

}  // namespace vrdtool
