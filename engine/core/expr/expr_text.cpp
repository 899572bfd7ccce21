/*
 * Renders an expression tree as one line of nested parentheses by walking it depth first.
 * ExprTreeText tests the class of the node: constants, fields, subqueries and CASE have forms of
 * their own and return early, and other nodes share a general form of operator code, attributes
 * and operands. Children come back into it through Append, so the recursion runs between these
 * two. Names and values from the tree are escaped before they are quoted, so a line break inside a
 * constant cannot split the line.
 */
#include "engine/core/expr/expr_text.h"

#include <algorithm>

#include "engine/core/expr/expr_arith.h"
#include "engine/core/expr/expr_functions.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_query.h"
#include "platform/rtl/codepage.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

std::string Quoted(const std::string& text) { return "\"" + EscapeExprText(text) + "\""; }

// Writes the separating space itself, so callers add none. A null child is printed as (none)
// instead of being skipped, which keeps the positions of its siblings readable.
void Append(std::string& out, const TVRDExprNode* node) {
    out += ' ';
    out += ExprTreeText(node);
}

}  // namespace

// Works byte by byte, and bytes outside the five cases pass unchanged, other control characters
// included. The backslash must be escaped too, or a text holding a backslash and an n would read
// like a newline.
std::string EscapeExprText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string ExprValueText(const TVRDVariant& value) {
    const B type = value.BaseType();
    if (type == B::Blob || type == B::Bytes || type == B::VarBytes) {
        static const char* const kDigits = "0123456789abcdef";
        // A BLOB of size 4 shows three bytes, thus six digits; a size of 0 stays 0.
        int32_t size = value.Size();
        // A BLOB value carries one byte past its data.
        if (type == B::Blob) size = std::max(size - 1, 0);
        const auto* bytes = static_cast<const uint8_t*>(value.Data());
        std::string out;
        for (int32_t i = 0; i < size; ++i) {
            // The high half comes first: the byte 0x4F gives "4f".
            out += kDigits[bytes[i] >> 4];
            out += kDigits[bytes[i] & 15];
        }
        return out;
    }
    // Wide text is converted to the single-byte text that the whole line consists of.
    if (value.IsWideString() || type == B::WideMemo) return rtl::WideToAnsi(value.GetAsWideString());
    return value.GetAsString();
}

std::string ExprTreeText(const TVRDExprNode* node) {
    if (node == nullptr) return "(none)";
    if (const auto* constant = dynamic_cast<const TVRDExprNodeConst*>(node)) {
        const std::string type = BaseTypeToName(constant->Value.BaseType());
        // Null is caught before the value is turned into text, so it stays distinct from an empty
        // string, which prints as "".
        if (constant->Value.IsNull()) return "(const " + type + " null)";
        return "(const " + type + " " + Quoted(ExprValueText(constant->Value)) + ")";
    }
    if (const auto* field = dynamic_cast<const TVRDExprNodeField*>(node)) {
        if (field->TableName.empty()) return "(field " + Quoted(field->FieldName) + ")";
        return "(field " + Quoted(field->TableName) + " " + Quoted(field->FieldName) + ")";
    }
    if (const auto* subquery = dynamic_cast<const TVRDExprNodeSubquery*>(node)) {
        return "(subquery onefield=" + std::to_string(subquery->OneFieldCheck) +
               " onerow=" + std::to_string(subquery->OneRowCheck) + ")";
    }
    if (const auto* c = dynamic_cast<const TVRDExprNodeCase*>(node)) {
        std::string out;
        // COALESCE shares the node class of CASE, so this flag is tested before the CASE members
        // are looked at.
        if (c->IsCoalesce != 0) {
            out = "(coalesce";
            for (const TVRDExprNode* argument : c->Arguments) Append(out, argument);
            return out + ")";
        }
        out = c->InputExpression != nullptr ? "(case simple" : "(case searched";
        if (c->InputExpression != nullptr) Append(out, c->InputExpression);
        // WhenList sets the number of rounds and ThenList is read at the same index, so it must be
        // at least as long.
        for (size_t i = 0; i < c->WhenList.size(); ++i) {
            out += " (when";
            Append(out, c->WhenList[i]);
            Append(out, c->ThenList[i]);
            out += ")";
        }
        if (c->ElseExpression != nullptr) {
            out += " (else";
            Append(out, c->ElseExpression);
            out += ")";
        }
        return out + ")";
    }
    // The general form opens here and is closed after the operands. The class tests below form one
    // else-if chain, so a node gets the attributes of the first class it matches; a node that
    // matches none shows only its code and operands.
    std::string out = "(op " + std::to_string(node->Operator);
    if (const auto* comparison = dynamic_cast<const TVRDExprNodeComparison*>(node)) {
        out += " ci=" + std::to_string(comparison->CaseInsensitive) + " pc=" + std::to_string(comparison->PartialCompare) +
               " nm=" + std::to_string(comparison->SqlNullMode) + " q=" + std::to_string(comparison->Quantifier);
    } else if (const auto* boolean = dynamic_cast<const TVRDExprNodeBoolean*>(node)) {
        if (node->Operator == kOpLike || node->Operator == kOpNotLike)
            out += " ci=" + std::to_string(boolean->CaseInsensitive) + " esc=" + Quoted(boolean->EscapeText);
    } else if (const auto* cast = dynamic_cast<const TVRDExprNodeCast*>(node)) {
        out += " type=" + DataTypeToName(cast->TargetType);
    } else if (const auto* date = dynamic_cast<const TVRDExprNodeDateFunction*>(node)) {
        if (node->Operator == kOpExtract) out += " part=" + std::to_string(date->DatePart);
        if (node->Operator == kOpToDate || node->Operator == kOpToString) out += " format=" + Quoted(date->FormatText);
    } else if (const auto* aggregate = dynamic_cast<const TVRDExprNodeAggregated*>(node)) {
        out += " distinct=" + std::to_string(aggregate->Distinct);
    } else if (const auto* system = dynamic_cast<const TVRDExprNodeSystem*>(node)) {
        if (node->Operator == kOpLastAutoinc) {
            out += " table=" + Quoted(system->TableName) + " field=" + Quoted(system->FieldName) +
                   " memory=" + std::to_string(system->InMemory);
        }
    }
    for (const auto& operand : node->Operands) Append(out, operand.get());
    return out + ")";
}

}  // namespace vrd
