// Condition analysis: which conjuncts of a condition an index can answer
// (key conditions built by comparison and null-test nodes), which ones a
// relational operator can evaluate (moved down the operator tree), and which
// ones join two operators (field = field). Only the top level is analysed:
// the root, or the operands of a root AND.
//
// An index condition replaces the record test of the nodes it covers, so a
// node offers itself only where the index walk gives exactly the records
// the node would accept:
//  - the constant's value converts to the field's type without change (an
//    INTEGER key of 5.5 would be 5 or 6, and the walk would find other
//    records than the comparison);
//  - the comparison compares in the field's own kind of type (numbers as
//    numbers, texts as texts), the order the index keeps;
//  - in SQL null mode a null constant never uses an index (the comparison
//    is never true, the key would find the null records), and a range that
//    reaches the null end of the index (A < 5 on an ascending column) gets
//    a second bound that leaves the null keys out (A > null), both covering
//    the node.

#include <algorithm>

#include "engine/core/base/exception.h"
#include "engine/core/expr/expr_functions.h"
#include "engine/core/expr/expr_logic.h"
#include "engine/core/expr/expr_query.h"
#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/scan_conditions.h"
#include "platform/rtl/collation.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

TVRDExprNodeField* AsField(TVRDExprNode* node) { return node != nullptr ? node->AsFieldNode() : nullptr; }

TVRDExprNodeField* AsInnerField(TVRDExprNode* node) {
    TVRDExprNodeField* field = AsField(node);
    return field != nullptr && field->IsOuter == 0 ? field : nullptr;
}

// UPPER or LOWER of an inner field.
bool IsCaseFunctionOfField(TVRDExprNode* node) {
    return node != nullptr && (node->Operator == kOpUpper || node->Operator == kOpLower) &&
           dynamic_cast<TVRDExprNodeStringFunction*>(node) != nullptr && node->OperandCount() == 1 &&
           AsInnerField(node->Operand(0)) != nullptr;
}

// The two sides of a comparison, in one pass over its first two operands:
//  - the field side, the last operand that is an inner field or UPPER /
//    LOWER of one;
//  - the constant side, the last operand that is a constant or an outer
//    field.
struct ComparisonSides {
    TVRDExprNode* field = nullptr;
    TVRDExprNode* constant = nullptr;
};

ComparisonSides SidesOf(TVRDExprNode& node) {
    ComparisonSides sides;
    for (size_t i = 0; i < std::min<size_t>(node.OperandCount(), 2); ++i) {
        TVRDExprNode* o = node.Operand(i);
        if (TVRDExprNodeField* field = AsField(o)) {
            (field->IsOuter == 0 ? sides.field : sides.constant) = o;
        } else if (IsCaseFunctionOfField(o)) {
            sides.field = o;
        } else if (o != nullptr && o->AsConstNode() != nullptr) {
            sides.constant = o;
        }
    }
    return sides;
}

TVRDExprNodeField* FieldOf(TVRDExprNode* side) {
    if (side == nullptr) return nullptr;
    if (TVRDExprNodeField* field = AsInnerField(side)) return field;
    return AsInnerField(side->Operand(0));
}

bool IsBlobType(B type) { return type == B::Blob || type == B::Memo || type == B::WideMemo; }

bool IsTextType(B type) { return type >= B::Char && type <= B::WideString; }

bool IsIntegerType(B type) {
    switch (type) {
        case B::ShortInt:
        case B::SmallInt:
        case B::Integer:
        case B::LargeInt:
        case B::Byte:
        case B::Word:
        case B::Cardinal: return true;
        default: return false;
    }
}

// The column exists and names the field.
bool ColumnIsField(const TVRDIndexDef& indexDef, int32_t column, const TVRDExprNodeField& field) {
    if (column < 0 || column >= indexDef.GetColumnCount()) return false;
    const std::string& name = indexDef.GetColumn(column)->FieldName();
    // Upper-casing maps every byte to one byte: names of other lengths never
    // match, and names of the same bytes always do.
    if (name.size() != field.FieldName.size()) return false;
    if (name == field.FieldName) return true;
    return rtl::AnsiUpperCase(name) == rtl::AnsiUpperCase(field.FieldName);
}

// Another session's temporary index is not ours to walk.
bool IndexVisibleTo(const TVRDIndexDef& indexDef, int32_t sessionId) {
    return !indexDef.Temporary || indexDef.SessionId == sessionId;
}

// Whether the constant's value, compared with the field, orders as the
// field's keys do, and goes into a key unchanged.
bool KeyValueFits(const TVRDExprNodeField& field, const TVRDVariant& value) {
    if (value.IsNull()) return true;
    const B fieldType = field.BaseType;
    const B valueType = value.BaseType();
    const bool sameKind = (IsNumericBaseType(fieldType) && IsNumericBaseType(valueType)) ||
                          (IsTextType(fieldType) && IsTextType(valueType)) || fieldType == valueType;
    if (!sameKind) return false;
    // An integer of the field's own type is its own key value.
    if (valueType == fieldType && IsIntegerType(fieldType)) return true;
    try {
        TVRDVariant converted;
        converted.Assign(value, true);
        converted.ConvertTo(fieldType);
        return converted.Compare(value, false, false, false) == 0;
    } catch (const rtl::Exception&) {
        return false;
    }
}

// The condition kind of a comparison operator, in the column's key order.
uint8_t KindOf(uint8_t op, bool fieldRight, bool descending) {
    if (fieldRight) {
        switch (op) {
            case kOpGreater: op = kOpLess; break;
            case kOpLess: op = kOpGreater; break;
            case kOpGreaterOrEqual: op = kOpLessOrEqual; break;
            case kOpLessOrEqual: op = kOpGreaterOrEqual; break;
            default: break;
        }
    }
    switch (op) {
        case kOpEqual: return kCmpEqual;
        case kOpLess: return descending ? kCmpGreater : kCmpLess;
        case kOpGreater: return descending ? kCmpLess : kCmpGreater;
        case kOpLessOrEqual: return descending ? kCmpGreaterOrEqual : kCmpLessOrEqual;
        case kOpGreaterOrEqual: return descending ? kCmpLessOrEqual : kCmpGreaterOrEqual;
        default: return kCmpNone;
    }
}

// Whether a range of this kind reaches the end of the index where null keys
// sort (the lowest values: the start of an ascending column, the end of a
// descending one).
bool ReachesNulls(uint8_t kind, bool descending) {
    if (descending) return kind == kCmpGreater || kind == kCmpGreaterOrEqual;
    return kind == kCmpLess || kind == kCmpLessOrEqual;
}

// Writes value into the key buffer as the field's value.
void WriteKeyValue(TVRDExprNodeField& field, uint8_t* keyBuffer, const TVRDVariant& value) {
    field.Cursor->SetFieldValue(value, field.FieldNo, keyBuffer, true);
}

// Appends a one-column key condition of the field's index with value as its
// key, built from the node, which it covers.
void AddKeyCondition(TVRDScanSearchConditionArray& array, const TVRDIndexDef& indexDef, TVRDExprNodeField& field,
                     uint8_t kind, const TVRDVariant& value, bool partial, TVRDExpression* expression,
                     TVRDExprNode* node) {
    auto condition = std::make_unique<TVRDScanSearchCondition>(false);
    condition->ComparisonKind = kind;
    condition->SetKeyBuffer(field.Cursor->AllocRecordBuffer(), field.Cursor->RecordBufferSize, false);
    condition->IndexId = indexDef.ObjectId;
    condition->BuiltFromExpression = true;
    condition->PartialKey = partial;
    WriteKeyValue(field, condition->KeyBuffer, value);
    condition->KeyFieldCount = 1;
    condition->AddCovered(expression, node);
    array.AddCondition(std::move(condition));
}

}  // namespace

// ---------------------------------------------------------------- binding to operators

bool TVRDExprNode::CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) {
    for (auto& o : Operands)
        if (o && !o->CanBindTo(ao, outerAO, lookupFlag, cursor)) return false;
    return true;
}

bool TVRDExprNodeField::CanBindTo(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, TVRDCursor* cursor) {
    IsOuter = 0;
    if (TableName.empty()) TVRDLevelScope::CheckUnambiguous(FieldName);
    const TVRDQualifierPass pass = QualifierPassFor({ao, outerAO}, FieldName, TableName, lookupFlag);
    // Before the enclosing query is known, a binding in the second pass may
    // take the name from the query that names the table plainly.
    if (pass == TVRDQualifierPass::AliasedTableName && TVRDOuterScope::Unknown()) return false;
    auto foundIn = [&](TVRDAO* op) {
        return op != nullptr && op->FindFieldsInPass(pass, FieldName, TableName, lookupFlag, false, nullptr, false) == 1;
    };
    bool found = foundIn(ao);
    // The enclosing query's operator, or one further out (correlation
    // two levels out).
    TVRDAO* scope = nullptr;
    TVRDCursor* scopeCursor = nullptr;
    TVRDQualifierPass scopePass = pass;
    if (!found && foundIn(outerAO)) {
        scope = outerAO;
    } else if (!found && TVRDOuterScope::Find(FieldName, TableName, scope, scopeCursor)) {
        scopePass = QualifierPassFor({}, FieldName, TableName, false);
    }
    if (scope != nullptr) {
        found = true;
        IsOuter = 1;
        // The column is read row by row of the enclosing query, perhaps
        // after a join under it has copied its rows and let its inputs go:
        // the copy must hold it (a join's copy holds only the columns asked
        // for by name).
        scope->FindFieldsInPass(scopePass, FieldName, TableName, false, false, nullptr, true);
    }
    if (!found && cursor != nullptr) {
        found = FindInCursor(cursor) >= 0;
        IsOuter = found ? 1 : 0;
    }
    if (found) LookupFlag = lookupFlag ? 1 : 0;
    return found;
}

bool TVRDExprNode::UsesOnlyFields(const std::vector<std::string>& names) {
    for (auto& o : Operands)
        if (o && !o->UsesOnlyFields(names)) return false;
    return true;
}

bool TVRDExprNodeField::UsesOnlyFields(const std::vector<std::string>& names) {
    return std::find(names.begin(), names.end(), rtl::AnsiUpperCase(FieldName)) != names.end();
}

// ---------------------------------------------------------------- comparisons

bool TVRDExprNodeComparison::CanUseIndex(int32_t column, int32_t kind, int32_t sessionId,
                                         const TVRDIndexDef& indexDef) {
    if (Quantifier != kQuantifierNone) return false;
    const ComparisonSides sides = SidesOf(*this);
    TVRDExprNode* fieldSide = sides.field;
    TVRDExprNode* constantSide = sides.constant;
    if (fieldSide == nullptr || constantSide == nullptr || fieldSide == constantSide) return false;
    TVRDExprNodeField* field = FieldOf(fieldSide);
    const TVRDVariant& value = constantSide->GetValue();
    if (fieldSide != field) {
        // UPPER(x) = 'ABC' is x = 'ABC' on a case-insensitive column only
        // when the constant is its own upper (lower) form.
        if (value.IsNull() || !value.IsString()) return false;
        const bool upper = fieldSide->Operator == kOpUpper;
        bool same;
        if (value.IsWideString()) {
            const std::u16string text = value.GetAsWideString();
            same = text == (upper ? rtl::WideUpperCase(text) : rtl::WideLowerCase(text));
        } else {
            const std::string text = value.GetAsString();
            same = text == (upper ? rtl::AnsiUpperCase(text) : rtl::AnsiLowerCase(text));
        }
        if (!same) return false;
        CaseInsensitive = 1;
    }
    if (!ColumnIsField(indexDef, column, *field)) return false;
    if (column == 0 && !IndexVisibleTo(indexDef, sessionId)) return false;
    if (IsBlobType(field->BaseType)) return false;
    const TVRDIndexColumn& indexColumn = *indexDef.GetColumn(column);
    if (IsTextType(field->BaseType) && indexColumn.CaseInsensitive != (CaseInsensitive != 0)) return false;
    if (PartialCompare != 0) return false;
    switch (Operator) {
        case kOpEqual:
        case kOpGreater:
        case kOpLess:
        case kOpGreaterOrEqual:
        case kOpLessOrEqual: break;
        default: return false;
    }
    if (IsTextType(field->BaseType) && constantSide->GetDataSize() >= field->Size) return false;
    if (column > 0 && (kind != kCmpEqual || Operator != kOpEqual)) return false;
    if (SqlNullMode != 0 && value.IsNull()) return false;
    return KeyValueFits(*field, value);
}

void TVRDExprNodeComparison::BuildSearchConditions(TVRDScanSearchConditionArray& array, const TVRDIndexDef& indexDef,
                                                   TVRDExpression* expression) {
    const ComparisonSides sides = SidesOf(*this);
    TVRDExprNode* fieldSide = sides.field;
    TVRDExprNode* constantSide = sides.constant;
    if (fieldSide == nullptr || constantSide == nullptr) throw EVRDException(20055, "Pointer is nil");
    TVRDExprNodeField* field = FieldOf(fieldSide);
    if (field->Cursor == nullptr) throw EVRDException(20054, "Pointer is nil");
    if (indexDef.GetColumnCount() == 0) throw EVRDException(20057, "Invalid index for search");
    const bool descending = indexDef.GetColumn(0)->Descending;
    const uint8_t kind = KindOf(Operator, Operand(1) == fieldSide, descending);
    AddKeyCondition(array, indexDef, *field, kind, constantSide->GetValue(), PartialCompare != 0, expression, this);
    // In SQL null mode a null is not less than 5: a range that reaches the
    // null keys stops short of them, through a second bound that the node
    // covers too.
    if (SqlNullMode != 0 && ReachesNulls(kind, descending))
        AddKeyCondition(array, indexDef, *field, descending ? kCmpLess : kCmpGreater, TVRDVariant(), false,
                        expression, this);
}

void TVRDExprNodeComparison::AddSearchCondition(TVRDScanSearchCondition& condition, const TVRDIndexDef&,
                                                TVRDExpression* expression) {
    const ComparisonSides sides = SidesOf(*this);
    TVRDExprNodeField* field = FieldOf(sides.field);
    TVRDExprNode* constantSide = sides.constant;
    if (field == nullptr || constantSide == nullptr) throw EVRDException(20055, "Pointer is nil");
    if (field->Cursor == nullptr) throw EVRDException(20054, "Pointer is nil");
    WriteKeyValue(*field, condition.KeyBuffer, constantSide->GetValue());
    ++condition.KeyFieldCount;
    condition.AddCovered(expression, this);
}

bool TVRDExprNodeComparison::IsJoinEquality(TVRDAO* ao, TVRDAO* secondAO) {
    if (Operator != kOpEqual || Quantifier != kQuantifierNone || OperandCount() != 2) return false;
    TVRDExprNodeField* first = AsField(Operand(0));
    TVRDExprNodeField* second = AsField(Operand(1));
    if (first == nullptr || second == nullptr) return false;
    auto count = [&](TVRDAO* op, const TVRDExprNodeField& f) {
        const TVRDQualifierPass pass = QualifierPassFor({ao, secondAO}, f.FieldName, f.TableName, false);
        return op != nullptr ? op->FindFieldsInPass(pass, f.FieldName, f.TableName, false, false, nullptr, false) : 0;
    };
    const int32_t a1 = count(ao, *first), a2 = count(secondAO, *first);
    if (a1 + a2 > 1) throw EVRDException(10404, "Ambiguous field reference to '%s'", {first->FieldName});
    const int32_t b1 = count(ao, *second), b2 = count(secondAO, *second);
    if (b1 + b2 > 1) throw EVRDException(10405, "Ambiguous field reference to '%s'", {second->FieldName});
    return a1 + a2 == 1 && b1 + b2 == 1 && a1 != b1;
}

// ---------------------------------------------------------------- null tests

bool TVRDExprNodeBoolean::CanUseIndex(int32_t column, int32_t kind, int32_t sessionId, const TVRDIndexDef& indexDef) {
    if (Operator != kOpIsNull && Operator != kOpIsNotNull) return false;
    if (OperandCount() < 1) return false;
    TVRDExprNode* side = Operand(0);
    if (AsInnerField(side) == nullptr && !IsCaseFunctionOfField(side)) return false;
    TVRDExprNodeField* field = FieldOf(side);
    if (!ColumnIsField(indexDef, column, *field)) return false;
    if (IsBlobType(field->BaseType)) return false;
    if (column == 0) return IndexVisibleTo(indexDef, sessionId);
    return Operator == kOpIsNull && kind == kCmpEqual;
}

void TVRDExprNodeBoolean::BuildSearchConditions(TVRDScanSearchConditionArray& array, const TVRDIndexDef& indexDef,
                                                TVRDExpression* expression) {
    TVRDExprNodeField* field = OperandCount() > 0 ? FieldOf(Operand(0)) : nullptr;
    if (field == nullptr || field->Cursor == nullptr) throw EVRDException(20254, "Pointer is nil");
    if (indexDef.GetColumnCount() == 0) throw EVRDException(20255, "Invalid index for search");
    const uint8_t kind = Operator == kOpIsNull                    ? kCmpEqual
                         : indexDef.GetColumn(0)->Descending ? kCmpLess
                                                             : kCmpGreater;
    AddKeyCondition(array, indexDef, *field, kind, TVRDVariant(), false, expression, this);
}

void TVRDExprNodeBoolean::AddSearchCondition(TVRDScanSearchCondition& condition, const TVRDIndexDef&,
                                             TVRDExpression* expression) {
    TVRDExprNodeField* field = OperandCount() > 0 ? FieldOf(Operand(0)) : nullptr;
    if (field == nullptr || field->Cursor == nullptr) throw EVRDException(20254, "Pointer is nil");
    WriteKeyValue(*field, condition.KeyBuffer, TVRDVariant());
    ++condition.KeyFieldCount;
    condition.AddCovered(expression, this);
}

// ---------------------------------------------------------------- the expression's walks

namespace {

bool IsAndNode(const TVRDExprNode* node) {
    return node != nullptr && node->Operator == kOpAnd && dynamic_cast<const TVRDExprNodeBoolean*>(node) != nullptr;
}

bool IsIndexCandidate(const TVRDExprNode* node) {
    if (dynamic_cast<const TVRDExprNodeComparison*>(node) != nullptr) return true;
    return dynamic_cast<const TVRDExprNodeBoolean*>(node) != nullptr &&
           (node->Operator == kOpIsNull || node->Operator == kOpIsNotNull);
}

void BindNode(TVRDExprNode* node, TVRDExpression& expression, const TVRDIndexDefs& indexDefs,
              TVRDScanSearchConditionArray& array, int32_t sessionId) {
    if (node == nullptr) return;
    if (IsAndNode(node)) {
        for (auto& o : node->Operands) BindNode(o.get(), expression, indexDefs, array, sessionId);
        return;
    }
    if (!IsIndexCandidate(node)) return;
    for (int32_t i = 0; i < indexDefs.GetCount(); ++i) {
        const auto* def = static_cast<const TVRDIndexDef*>(indexDefs.GetItem(i));
        if (def != nullptr && node->CanUseIndex(0, kCmpNone, sessionId, *def))
            node->BuildSearchConditions(array, *def, &expression);
    }
}

bool ExtendNode(TVRDExprNode* node, TVRDExpression& expression, TVRDScanSearchCondition& condition,
                const TVRDIndexDef& indexDef) {
    if (node == nullptr) return false;
    if (IsAndNode(node)) {
        for (auto& o : node->Operands)
            if (ExtendNode(o.get(), expression, condition, indexDef)) return true;
        return false;
    }
    if (!IsIndexCandidate(node)) return false;
    // A node already in the key (or already serving this condition) is not
    // taken twice.
    if (std::find(condition.CoveredNodes.begin(), condition.CoveredNodes.end(), node) != condition.CoveredNodes.end())
        return false;
    if (condition.KeyFieldCount >= indexDef.GetColumnCount()) return false;
    if (!node->CanUseIndex(condition.KeyFieldCount, condition.ComparisonKind, -1, indexDef)) return false;
    node->AddSearchCondition(condition, indexDef, &expression);
    return true;
}

// The bound a node sets on key column `column`: a plain comparison of an
// inner field with a constant, or BETWEEN two constants, on a column whose
// type keys order as values do (numbers, dates, times; no texts, whose keys
// follow the index's collation and length). Writes the value of the side
// asked for into the condition's key; false when the node sets none.
bool AddBound(TVRDExprNode* node, TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef, int32_t column,
              bool lower, bool& bothSides) {
    const bool descending = indexDef.GetColumn(column)->Descending;
    auto usable = [&](TVRDExprNodeField* field, const TVRDVariant& value) {
        return field != nullptr && field->IsOuter == 0 && field->Cursor != nullptr && !IsTextType(field->BaseType) &&
               !IsBlobType(field->BaseType) && ColumnIsField(indexDef, column, *field) && !value.IsNull() &&
               KeyValueFits(*field, value);
    };
    auto take = [&](TVRDExprNodeField& field, const TVRDVariant& value, uint8_t kind) {
        WriteKeyValue(field, condition.KeyBuffer, value);
        ++condition.KeyFieldCount;
        condition.ComparisonKind = kind;
        return true;
    };
    // Only an order comparison or BETWEEN sets a bound: other operators are
    // passed over before their node's class is asked.
    const bool ordering = node->Operator == kOpGreater || node->Operator == kOpLess ||
                          node->Operator == kOpGreaterOrEqual || node->Operator == kOpLessOrEqual;
    if (!ordering && node->Operator != kOpBetween) return false;
    if (auto* comparison = ordering ? dynamic_cast<TVRDExprNodeComparison*>(node) : nullptr) {
        if (comparison->Quantifier != TVRDExprNodeComparison::kQuantifierNone || comparison->PartialCompare != 0)
            return false;
        if (node->Operator == kOpEqual) return false;
        const ComparisonSides sides = SidesOf(*node);
        if (sides.field == nullptr || sides.constant == nullptr) return false;
        TVRDExprNodeField* field = AsInnerField(sides.field);
        if (field != sides.field) return false;
        const TVRDVariant& value = sides.constant->GetValue();
        if (!usable(field, value)) return false;
        const uint8_t kind = KindOf(node->Operator, node->Operand(1) == sides.field, descending);
        const bool isLower = kind == kCmpGreater || kind == kCmpGreaterOrEqual;
        if (kind == kCmpNone || isLower != lower) return false;
        return take(*field, value, kind);
    }
    if (node->Operator != kOpBetween || dynamic_cast<TVRDExprNodeBoolean*>(node) == nullptr ||
        node->OperandCount() != 3)
        return false;
    TVRDExprNodeField* field = AsInnerField(node->Operand(0));
    if (field != node->Operand(0)) return false;
    // In the index's order the lower end of a descending column is the
    // higher value.
    TVRDExprNode* end = node->Operand(lower != descending ? 1 : 2);
    if (end == nullptr || end->AsConstNode() == nullptr) return false;
    for (size_t k = 1; k < 3; ++k)
        if (node->Operand(k) == nullptr || node->Operand(k)->AsConstNode() == nullptr) return false;
    const TVRDVariant& value = end->GetValue();
    if (!usable(field, value)) return false;
    bothSides = true;
    return take(*field, value, lower ? kCmpGreaterOrEqual : kCmpLessOrEqual);
}

TVRDExprNode* AddBoundOf(TVRDExprNode* node, TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef,
                         int32_t column, bool lower, bool& bothSides) {
    if (node == nullptr) return nullptr;
    if (IsAndNode(node)) {
        for (auto& o : node->Operands)
            if (TVRDExprNode* bound = AddBoundOf(o.get(), condition, indexDef, column, lower, bothSides)) return bound;
        return nullptr;
    }
    return AddBound(node, condition, indexDef, column, lower, bothSides) ? node : nullptr;
}

}  // namespace

TVRDExprNode* TVRDExpression::AddColumnBound(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef,
                                             bool lower, bool& bothSides) {
    if (condition.KeyFieldCount < 0 || condition.KeyFieldCount >= indexDef.GetColumnCount()) return nullptr;
    return AddBoundOf(Root.get(), condition, indexDef, condition.KeyFieldCount, lower, bothSides);
}

void TVRDExpression::BindExpressionConditions(const TVRDIndexDefs& indexDefs, TVRDScanSearchConditionArray& array,
                                              int32_t sessionId) {
    BindNode(Root.get(), *this, indexDefs, array, sessionId);
}

bool TVRDExpression::ExtendConditionKey(TVRDScanSearchCondition& condition, const TVRDIndexDef& indexDef) {
    return ExtendNode(Root.get(), *this, condition, indexDef);
}

void TVRDExpression::PushConditionsToAO(TVRDAO* ao, TVRDAO* outerAO, bool lookupFlag, bool recurse,
                                        TVRDCursor* cursor) {
    if (ao == nullptr) return;
    // A conjunct goes to the deepest operator that can evaluate it; an outer
    // join takes conjuncts only for itself (pushed into an operand, they
    // would drop rows that the join must keep with nulls).
    if (recurse && ao->GetKind() == TVRDAOKind::Join && !ao->IsOuterJoin()) {
        for (bool right : {false, true})
            if (TVRDAO* operand = ao->GetJoinOperand(right)) PushConditionsToAO(operand, outerAO, lookupFlag, recurse, cursor);
    }
    if (!Root) return;
    TVRDExprNodePtr moved;
    if (IsAndNode(Root.get())) {
        auto& operands = Root->Operands;
        for (size_t i = 0; i < operands.size();) {
            if (!operands[i] || !operands[i]->CanBindTo(ao, outerAO, lookupFlag, cursor)) {
                ++i;
                continue;
            }
            TVRDExprNodePtr taken = std::move(operands[i]);
            operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
            if (!moved) {
                moved = std::move(taken);
            } else {
                if (!IsAndNode(moved.get())) {
                    auto conjunction = std::make_unique<TVRDExprNodeBoolean>(kOpAnd);
                    conjunction->AddOperand(std::move(moved));
                    moved = std::move(conjunction);
                }
                moved->AddOperand(std::move(taken));
            }
        }
        if (Root->OperandCount() == 0) Clear();
    } else if (Root->CanBindTo(ao, outerAO, lookupFlag, cursor)) {
        moved = std::move(Root);
        Clear();
    }
    if (!moved) return;
    ao->AddCondition(std::make_unique<TVRDExpression>(std::move(moved)));
}

int32_t TVRDExpression::ExtractJoinEqualities(TVRDAO* ao, TVRDAO* secondAO, TVRDFields& first, TVRDFields& second) {
    if (!Root) return 0;
    auto addPair = [&](const TVRDExprNode& equality) {
        const auto* left = static_cast<const TVRDExprNodeField*>(equality.Operand(0));
        const auto* right = static_cast<const TVRDExprNodeField*>(equality.Operand(1));
        first.AddField(left->TableName, left->FieldName);
        second.AddField(right->TableName, right->FieldName);
    };
    if (!IsAndNode(Root.get())) {
        if (!Root->IsJoinEquality(ao, secondAO)) return 0;
        addPair(*Root);
        Clear();
        return 1;
    }
    // Every conjunct is judged before any leaves the condition.
    auto& operands = Root->Operands;
    std::vector<bool> taken(operands.size(), false);
    int32_t pairs = 0;
    for (size_t i = 0; i < operands.size(); ++i) {
        if (!operands[i] || !operands[i]->IsJoinEquality(ao, secondAO)) continue;
        addPair(*operands[i]);
        taken[i] = true;
        ++pairs;
    }
    for (size_t i = operands.size(); i-- > 0;)
        if (taken[i]) operands.erase(operands.begin() + static_cast<std::ptrdiff_t>(i));
    if (operands.empty()) Clear();
    return pairs;
}

bool TVRDExpression::UsesOnlyFields(std::string_view fieldNames) {
    if (!Root) return true;
    TStringList names;
    ParseFieldNameList(names, fieldNames);
    return Root->UsesOnlyFields(names);
}

void TVRDExpression::MergeWithAnd(TVRDExpression& other) {
    if (!other.Root) return;
    if (!Root) {
        Root = std::move(other.Root);
        other.Clear();
        prepared_ = false;
        return;
    }
    if (!IsAndNode(Root.get())) {
        auto conjunction = std::make_unique<TVRDExprNodeBoolean>(kOpAnd);
        conjunction->AddOperand(std::move(Root));
        Root = std::move(conjunction);
    }
    Root->AddOperand(std::move(other.Root));
    other.Clear();
    FlattenAnd();
    prepared_ = false;
}

}  // namespace vrd
