/*
 * Supplies the shared helpers of expression evaluation, the default behaviour of an expression
 * tree, and its two leaf kinds, constants and field references. The tree-wide calls pass from a
 * node to its operands until they reach a field, which alone holds a binding: either to a cursor,
 * read from a record buffer, or to an AO, asked for its value. A field must be bound through
 * AssignCursor or AssignAO before GetValue can succeed, and AssignRecordBuffer then moves a
 * cursor-bound field from record to record. Results are returned by reference to the node's own
 * Value, so the next evaluation of the same node overwrites them.
 */
#include "engine/core/expr/expr_node.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/base/exception.h"
#include "engine/core/base/streams.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/table/cursor.h"
#include "engine/core/table/field_manager.h"
#include "engine/core/table/table_data.h"
#include "engine/core/values/stored_bytes.h"
#include "platform/rtl/errors.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

// Indexed by operator code, so an entry's position is its meaning: 15 is LIKE, 21 is +, 39 is
// COUNT(*). The nullptr entries hold the places of codes without a name here; dropping one would
// shift the names after it.
const char* const kOperatorNames[] = {
    nullptr, "=",  "<>",    ">",     "<",     ">=",    "<=",  "NOT",      "AND",  "OR",  // 0..9
    nullptr, nullptr, nullptr, nullptr, nullptr, "LIKE", "NOT LIKE", "IS NULL", "IS NOT NULL",  // 10..18
    nullptr, nullptr, "+", "-", "*", "/", "||", "UPPER", "LOWER", "TRIM", "LTRIM", "RTRIM",  // 19..30
    nullptr, nullptr, nullptr, "SUM", "AVG", "MIN", "MAX", "COUNT", "COUNT(*)",  // 31..39
};

}  // namespace

// A code beyond the table and a nullptr entry inside it both give "unknown"; the range test has to
// come first, as it guards the array access.
std::string OperatorName(uint8_t op) {
    if (op < std::size(kOperatorNames) && kOperatorNames[op] != nullptr) return kOperatorNames[op];
    return "unknown";
}

// ---------------------------------------------------------------- helpers

void SetInteger(TVRDVariant& value, int32_t v) {
    // Clear is what gives the value its type here, so it is called only when the type has to
    // change.
    if (value.BaseType() != B::Integer) value.Clear(B::Integer);
    value.SetAsInteger(v);
}

void SetLargeInt(TVRDVariant& value, int64_t v) {
    if (value.BaseType() != B::LargeInt) value.Clear(B::LargeInt);
    value.SetAsLargeInt(v);
}

void SetFloat(TVRDVariant& value, double v) {
    if (value.BaseType() != B::Float) value.Clear(B::Float);
    value.SetAsDouble(v);
}

void SetLogical(TVRDVariant& value, bool v) {
    // Conditions are evaluated once per record: the value's own block is
    // written in place.
    const int16_t truth = v ? -1 : 0;
    // Writing in place is allowed only into a block of the right size that the value owns: a
    // referenced one may be a record buffer, which must not be changed. A null value also takes
    // the slower path, because copying bytes would not make it non-null.
    if (value.BaseType() == B::Logical && !value.IsNull() && !value.DataReferenced() && value.Size() == sizeof truth) {
        std::memcpy(value.Data(), &truth, sizeof truth);
        return;
    }
    if (value.BaseType() != B::Logical) value.Clear(B::Logical);
    value.SetData(&truth, sizeof truth, true, B::Logical);
}

// Any non-zero 16-bit value counts as true, not just the -1 that SetLogical writes. Null has to be
// dealt with before the call, as Truth does.
bool TruthOf(const TVRDVariant& value) {
    if (value.BaseType() == B::Logical && !value.IsNull() && value.Size() == 2) {
        int16_t truth;
        std::memcpy(&truth, value.Data(), sizeof truth);
        return truth != 0;
    }
    return value.GetAsBoolean();
}

int32_t ReadInt32(const TVRDVariant& value) {
    value.CheckNotNull();
    switch (value.BaseType()) {
        case B::Single:
        case B::Float:
        case B::Extended:
        case B::Currency: {
            // The fraction is cut off towards zero before the range test, so 2147483647.9 still
            // gives 2147483647, while 2147483648.0 raises. The test is written as a negation so
            // that NaN, for which both comparisons are false, raises too.
            const long double v = std::trunc(value.GetAsExtended());
            if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
                throw rtl::EIntOverflow();
            return static_cast<int32_t>(v);
        }
        case B::LargeInt:
        case B::Cardinal: {
            // Both types are widened to 64 bits before the range test. A Cardinal of 3000000000
            // therefore raises instead of wrapping to a negative number.
            const int64_t v = value.BaseType() == B::LargeInt ? value.GetAsLargeInt() : value.GetAsCardinal();
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                throw rtl::EIntOverflow();
            return static_cast<int32_t>(v);
        }
        default: return value.GetAsInteger();
    }
}

DataType CommonDataType(DataType left, DataType right) { return ResultDataType(left, right, false); }

// ---------------------------------------------------------------- base

TVRDExprNode::~TVRDExprNode() = default;

// The node takes ownership of the operand. The pointer returned is to the operand itself, so it
// stays good when Operands grows and moves its elements.
TVRDExprNode* TVRDExprNode::AddOperand(TVRDExprNodePtr operand) {
    Operands.push_back(std::move(operand));
    return Operands.back().get();
}

// Default three-valued answer for nodes whose result is an ordinary value; null is sorted out
// first because TruthOf only tells true from false. Comparison and Boolean nodes override this.
int TVRDExprNode::Truth() {
    const TVRDVariant& v = GetValue();
    if (v.IsNull()) return kTruthNull;
    return TruthOf(v) ? kTruthTrue : kTruthFalse;
}

void TVRDExprNode::Prepare() {
    for (auto& o : Operands)
        if (o) o->Prepare();
}

// True as soon as one operand at any depth says so; a node without operands is not aggregated
// unless its class overrides this.
bool TVRDExprNode::IsAggregated() {
    for (auto& o : Operands)
        if (o && o->IsAggregated()) return true;
    return false;
}

void TVRDExprNode::InitAggregate() {
    for (auto& o : Operands)
        if (o) o->InitAggregate();
}

void TVRDExprNode::Accumulate() {
    for (auto& o : Operands)
        if (o) o->Accumulate();
}

void TVRDExprNode::AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor) {
    for (auto& o : Operands)
        if (o) o->AssignAO(ao, secondAO, cursor);
}

void TVRDExprNode::AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) {
    for (auto& o : Operands)
        if (o) o->AssignCursor(cursor, ao, secondCursor);
}

// One call reaches the whole tree, but a field takes the buffer only if its own IsOuter agrees
// with outer. A tree that mixes inner and outer fields thus needs a call for each side.
void TVRDExprNode::AssignRecordBuffer(uint8_t* recordBuffer, bool outer) {
    for (auto& o : Operands)
        if (o) o->AssignRecordBuffer(recordBuffer, outer);
}

// Folds the operand types from left to right. The first one seeds the result, so that the initial
// None never enters CommonDataType; a node with no operands keeps None and raises.
DataType TVRDExprNode::GetDataType() {
    DataType type = DataType::None;
    for (size_t i = 0; i < Operands.size(); ++i) {
        const DataType t = Operands[i]->GetDataType();
        type = i == 0 ? t : CommonDataType(type, t);
    }
    if (type == DataType::None) throw EVRDException(30283, "Cannot determine expression type");
    return type;
}

// Only +, || and CAST with a text result report a size, the sum over their operands: sizes 10 and
// 20 give 30. Everything else reports 0.
int32_t TVRDExprNode::GetDataSize() {
    if (Operator != kOpSum && Operator != kOpConcat && Operator != kOpCast) return 0;
    if (!IsStringDataType(GetDataType())) return 0;
    int32_t size = 0;
    for (auto& o : Operands) size += o->GetDataSize();
    return size;
}

void TVRDExprNode::ResetForExecution() {
    for (auto& o : Operands)
        if (o) o->ResetForExecution();
}

// The part of Clone that the node classes share: a derived Clone calls this and then copies its
// own members. Operands are cloned in depth, and an empty slot stays an empty slot, so operand
// positions are kept.
void TVRDExprNode::CopyBaseInto(TVRDExprNode& copy) const {
    copy.Operator = Operator;
    copy.CaseInsensitive = CaseInsensitive;
    copy.PartialCompare = PartialCompare;
    copy.Value.Assign(Value, true);
    copy.Operands.clear();
    copy.Operands.reserve(Operands.size());
    for (const auto& o : Operands) copy.Operands.push_back(o ? o->Clone() : nullptr);
}

// ---------------------------------------------------------------- constant

DataType TVRDExprNodeConst::GetDataType() { return BaseTypeToDataType(Value.BaseType()); }

// The size is in bytes, so a wide text counts double: a length of 5 gives 10. Null, and a value
// that reports a negative length, give 0.
int32_t TVRDExprNodeConst::GetDataSize() {
    if (Value.IsNull()) return 0;
    const int32_t length = Value.GetStringLength();
    if (length < 0) return 0;
    return Value.IsWideString() ? length * 2 : length;
}

TVRDExprNodePtr TVRDExprNodeConst::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeConst>();
    CopyBaseInto(*copy);
    return copy;
}

// ---------------------------------------------------------------- field reference

TVRDExprNodeField::TVRDExprNodeField(TVRDCursor* cursor, std::string tableName, std::string fieldName)
    : TVRDExprNode(kOpNone), TableName(std::move(tableName)), FieldName(std::move(fieldName)) {
    // Binding at once means that an unknown field name raises from the constructor. With a null
    // cursor the node stays unbound until a later Assign call.
    if (cursor != nullptr) AssignCursor(cursor, nullptr, nullptr);
}

// The copy takes over the binding as it stands and can be read without being assigned again.
// Cursor, AO and RecordBuffer are copied as plain pointers, so both nodes look at the same record
// until one is rebound.
TVRDExprNodePtr TVRDExprNodeField::Clone() const {
    auto copy = std::unique_ptr<TVRDExprNodeField>(new TVRDExprNodeField());
    CopyBaseInto(*copy);
    copy->Cursor = Cursor;
    copy->AO = AO;
    copy->RecordBuffer = RecordBuffer;
    copy->FieldNo = FieldNo;
    copy->Offset = Offset;
    copy->DataType = DataType;
    copy->BaseType = BaseType;
    copy->Size = Size;
    copy->Precision = Precision;
    copy->TableName = TableName;
    copy->FieldName = FieldName;
    copy->AOFieldName = AOFieldName;
    copy->IsOuter = IsOuter;
    copy->LookupFlag = LookupFlag;
    copy->valueSize_ = valueSize_;
    return copy;
}

// Gives an index into the cursor's FieldDefs, or a negative number. The table's own fields come
// first, then the visible ones, whose index is translated through TableFieldNo, and last the name
// that an earlier AO binding recorded. The final lookup returns a visible index untranslated,
// which is why AssignCursor checks the range.
int32_t TVRDExprNodeField::FindInCursor(const TVRDCursor* cursor) const {
    if (cursor == nullptr) return -1;
    int32_t i = cursor->FieldDefs.IndexOf(FieldName);
    if (i >= 0) return i;
    i = cursor->VisibleFieldDefs.IndexOf(FieldName);
    if (i >= 0) return cursor->VisibleFieldDefs.GetFieldDef(i)->TableFieldNo;
    if (AOFieldName.empty()) return -1;
    i = cursor->FieldDefs.IndexOf(AOFieldName);
    if (i >= 0) return i;
    return cursor->VisibleFieldDefs.IndexOf(AOFieldName);
}

// On success the node is bound to ao and AOFieldName keeps the name the AO uses, by which
// FindInCursor can find the field later. Offset and valueSize_ are zeroed because such a field is
// not read from a record layout. On failure the node is left unchanged.
bool TVRDExprNodeField::FindInAO(TVRDAO* ao, TVRDQualifierPass pass) {
    if (ao == nullptr) return false;
    std::vector<int32_t> found;
    if (ao->FindFieldsInPass(pass, FieldName, TableName, LookupFlag != 0, false, &found, false) < 1 || found.empty())
        return false;
    AO = ao;
    FieldNo = found.front();
    AOFieldName = ao->GetFieldName(FieldNo);
    DataType = ao->GetFieldDataType(FieldNo);
    BaseType = DataTypeToBaseType(DataType);
    Size = ao->GetFieldSize(FieldNo);
    Precision = ao->GetFieldPrecision(FieldNo);
    Offset = 0;
    valueSize_ = 0;
    return true;
}

void TVRDExprNodeField::BindToCursor(TVRDCursor* cursor, int32_t fieldNo) {
    const TVRDFieldDef* def = cursor->FieldDefs.GetFieldDef(fieldNo);
    Cursor = cursor;
    FieldNo = fieldNo;
    Offset = def->MemoryOffset;
    DataType = def->DataType;
    BaseType = DataTypeToBaseType(DataType);
    Size = def->Size;
    Precision = 0;
    valueSize_ = def->MemorySize;
    // Passing the node's own outer flag makes the test in AssignRecordBuffer succeed. The buffer
    // is the cursor's current one at this moment; a later change of buffer has to be handed on by
    // another AssignRecordBuffer call.
    AssignRecordBuffer(cursor->CurrentBuffer, IsOuter != 0);
}

void TVRDExprNodeField::AssignCursor(TVRDCursor* cursor, TVRDAO* ao, TVRDCursor* secondCursor) {
    if (cursor == nullptr) throw EVRDException(30202, "Value is Null");
    // For an outer field an old binding is dropped only where this call brings a possible
    // replacement, so an inner rebinding with neither ao nor secondCursor leaves it intact.
    if (ao != nullptr) AO = nullptr;
    if (secondCursor != nullptr) Cursor = nullptr;
    int32_t fieldNo = -1;
    TVRDCursor* bindTo = nullptr;
    TVRDAO* scope = nullptr;
    TVRDCursor* scopeCursor = nullptr;
    if (IsOuter != 0 && TVRDOuterScope::Find(FieldName, TableName, scope, scopeCursor)) {
        // The enclosing query that names the table, however far out: its
        // cursor's current row, or its operator's.
        fieldNo = FindInCursor(scopeCursor);
        // If the scope's cursor lacks the field, FindInAO binds the node to the scope's operator
        // and bindTo stays null; the checks at the end accept this because AO is set.
        if (fieldNo >= 0) {
            bindTo = scopeCursor;
        } else if (!FindInAO(scope, QualifierPassFor({scope}, FieldName, TableName, LookupFlag != 0))) {
            throw EVRDException(30115, "Field '%s' not found", {FieldName});
        }
    } else if (IsOuter != 0) {
        fieldNo = FindInCursor(secondCursor);
        if (fieldNo >= 0) {
            bindTo = secondCursor;
        } else if (!FindInAO(ao, QualifierPassFor({ao}, FieldName, TableName, LookupFlag != 0))) {
            // An outer field that neither source knows is not an error at this point: it is left
            // for a later call to bind.
            return;
        }
    } else {
        // An inner field forgets both old sources first, so that the test at the end sees only
        // what this call has found.
        AO = nullptr;
        Cursor = nullptr;
        fieldNo = FindInCursor(cursor);
        if (fieldNo >= 0) {
            bindTo = cursor;
        } else {
            fieldNo = FindInCursor(secondCursor);
            if (fieldNo >= 0) bindTo = secondCursor;
        }
    }
    if (bindTo == nullptr && AO == nullptr) throw EVRDException(30115, "Field '%s' not found", {FieldName});
    if (bindTo != nullptr) {
        // The number must name a table field: a shown field's own number is
        // used untranslated only as the last resort, and may lie beyond.
        if (fieldNo >= bindTo->FieldDefs.GetCount())
            throw EVRDException(30115, "Field '%s' not found", {FieldName});
        BindToCursor(bindTo, fieldNo);
    }
}

// Clearing RecordBuffer matters as much as clearing Cursor: GetValue prefers a buffer to the AO
// and would go on reading the old record. An outer field found in neither AO falls back to
// AssignCursor, with secondAO and cursor as its enclosing sources.
void TVRDExprNodeField::AssignAO(TVRDAO* ao, TVRDAO* secondAO, TVRDCursor* cursor) {
    Cursor = nullptr;
    RecordBuffer = nullptr;
    AO = nullptr;
    if (TableName.empty()) TVRDLevelScope::CheckUnambiguous(FieldName);
    // The pass is chosen once from both AOs together, so that the two searches below follow the
    // same matching rule.
    const TVRDQualifierPass pass = QualifierPassFor({ao, secondAO}, FieldName, TableName, LookupFlag != 0);
    if (FindInAO(ao, pass) || FindInAO(secondAO, pass)) return;
    if (IsOuter != 0) {
        AssignCursor(cursor, secondAO, cursor);
        return;
    }
    throw EVRDException(30197, "Field '%s' not found", {TableName + "." + FieldName});
}

void TVRDExprNodeField::AssignRecordBuffer(uint8_t* recordBuffer, bool outer) {
    if (outer == (IsOuter != 0)) RecordBuffer = recordBuffer;
}

vrd::DataType TVRDExprNodeField::GetDataType() {
    if (DataType == vrd::DataType::None) throw EVRDException(30284, "Cannot determine expression type");
    return DataType;
}

void TVRDExprNodeField::ReadBlob() {
    // The cursor reads the BLOB of its current record buffer: lend it ours
    // for the time of opening the stream.
    uint8_t* const saved = Cursor->CurrentBuffer;
    std::unique_ptr<TVRDStream> stream;
    Cursor->CurrentBuffer = RecordBuffer;
    try {
        stream = Cursor->OpenBlob(FieldNo, 1);
    } catch (...) {
        // The cursor must get its own buffer back on failure too, or it would go on working with
        // this node's record.
        Cursor->CurrentBuffer = saved;
        throw;
    }
    Cursor->CurrentBuffer = saved;
    // Declared once the stream has been opened, so that its destructor runs on every way out from
    // here, early returns and exceptions included.
    struct Release {
        TVRDCursor* cursor;
        uint8_t* buffer;
        ~Release() {
            try {
                if (cursor->TableData != nullptr) cursor->TableData->ReleaseRecordBuffer(buffer);
            } catch (...) {
                // Only cached BLOB data is let go here; a failure to do so
                // loses nothing.
            }
        }
    } release{Cursor, RecordBuffer};
    if (stream == nullptr) return;
    const int64_t size = stream->GetSize();
    if (size <= 0) return;
    // Checked before allocating, because the value's size is passed on as a 32-bit integer.
    if (size > std::numeric_limits<int32_t>::max() - 2) throw rtl::EOutOfMemory();
    std::string bytes(static_cast<size_t>(size), '\0');
    stream->SetPosition(0);
    const int64_t got = stream->Read(bytes.data(), size);
    // The stream may deliver less than it announced; the text is cut to what was read, and a
    // negative count is taken as nothing.
    bytes.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    // WIDEMEMO holds UTF-16 text: only whole code units count.
    if (BaseType == B::WideMemo) bytes.resize(bytes.size() & ~size_t{1});
    if (bytes.empty()) return;
    Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, BaseType);
}

namespace {

// Whether a field of the type is read as its record bytes, as they stand.
bool IsReadAsStored(B type) {
    // The types listed need work before they become a value: text ends at a terminator, memos are
    // read through a stream, and byte fields are decoded. The default is true, so a new type whose
    // record form differs from its value has to be added here.
    switch (type) {
        case B::Char:
        case B::String:
        case B::WideChar:
        case B::WideString:
        case B::Memo:
        case B::WideMemo:
        case B::Bytes:
        case B::VarBytes:
        case B::None: return false;
        default: return true;
    }
}

}  // namespace

TVRDVariant& TVRDExprNodeField::GetValue() {
    // The common case of a number or date read record after record: the
    // bytes go into the block the value already owns.
    if (RecordBuffer != nullptr && IsReadAsStored(BaseType) && Value.BaseType() == BaseType && !Value.IsNull() &&
        !Value.DataReferenced() && Value.Size() == valueSize_ && !IsFieldNull(RecordBuffer, FieldNo)) {
        const uint8_t* p = RecordBuffer + Offset;
        // The fixed sizes 4 and 8 let the compiler turn the copy into a plain load and store.
        switch (valueSize_) {
            case 4: std::memcpy(Value.Data(), p, 4); break;
            case 8: std::memcpy(Value.Data(), p, 8); break;
            default: std::memcpy(Value.Data(), p, static_cast<size_t>(valueSize_)); break;
        }
        return Value;
    }
    // Reached for the first read, after a null, and for types not read as stored. The value is
    // made null up front, so the early returns below need only return it.
    if (Value.BaseType() != BaseType) Value.Clear(BaseType);
    Value.SetNull();
    if (RecordBuffer == nullptr) {
        if (AO == nullptr || FieldNo == -1) throw EVRDException(30196, "Dataset and AO not assigned");
        AO->GetFieldValue(Value, FieldNo);
        return Value;
    }
    if (IsFieldNull(RecordBuffer, FieldNo)) return Value;
    const uint8_t* p = RecordBuffer + Offset;
    switch (BaseType) {
        case B::Memo:
        case B::WideMemo:
            if (Cursor == nullptr) throw EVRDException(30196, "Dataset and AO not assigned");
            Value.Clear(BaseType);
            ReadBlob();
            return Value;
        case B::Char:
        case B::String: {
            // The text up to its terminator, the value's size its length as
            // for any other text value. A text whose terminator is in place
            // is referred to where it stands (no copy per record); the value
            // then lasts as long as the record buffer holds the record.
            const size_t length = strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(valueSize_ - 1));
            // An empty text is returned as null. With valueSize_ 11, at most 10 characters are
            // scanned, so p[length] is still inside the field: "abc" gives length 3 and a 4-byte
            // value, referred to in place.
            if (length == 0) return Value;
            const bool terminated = p[length] == 0;
            Value.SetData(p, static_cast<int32_t>(length + 1), !terminated, BaseType);
            // A text that fills the field without a terminator was copied just above, so the zero
            // goes into the value's own block and not into the record.
            if (!terminated) static_cast<uint8_t*>(Value.Data())[length] = 0;
            return Value;
        }
        case B::WideChar:
        case B::WideString: {
            // One unit is kept back for the terminator: 22 bytes give 10 units. A unit ends the
            // text only if both its bytes are zero, since a Latin letter has one zero byte of its
            // own.
            const int32_t units = valueSize_ / 2 - 1;
            int32_t length = 0;
            while (length < units && (p[2 * length] != 0 || p[2 * length + 1] != 0)) ++length;
            if (length == 0) return Value;
            const bool terminated = p[2 * length] == 0 && p[2 * length + 1] == 0;
            Value.SetData(p, (length + 1) * 2, !terminated, BaseType);
            if (!terminated) {
                auto* out = static_cast<uint8_t*>(Value.Data());
                out[2 * length] = out[2 * length + 1] = 0;
            }
            return Value;
        }
        case B::Bytes:
        case B::VarBytes: {
            // The value itself, not the record's layout of it.
            const std::string bytes = ReadStoredBytes(BaseType, p, Size);
            if (!bytes.empty()) Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, BaseType);
            return Value;
        }
        // Copied and not referred to, which gives the value a block of its own; the fast path at
        // the top can then reuse it for the next record.
        default: Value.SetData(p, valueSize_, true, BaseType); return Value;
    }
}

}  // namespace vrd
