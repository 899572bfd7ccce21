/*
 * Evaluates the SQL text, date, system and BLOB functions as nodes of an expression tree. A node
 * pulls its operands' values through their GetValue, builds the result in its own Value and
 * returns a reference to it, so the next evaluation of the same node overwrites what the caller
 * holds. GetDataType and GetDataSize describe the result column, and for a concatenation
 * GetDataSize also rewrites operands of the tree. Some nodes need setting up before evaluation:
 * SetFormat for TODATE and TOSTRING, OpenTable for LASTAUTOINC to have a table to read. ROWNUM
 * carries state from row to row, which ResetForExecution sets back.
 */
#include "engine/core/expr/expr_functions.h"

#include <algorithm>
#include <cmath>

#include "engine/core/base/exception.h"
#include "engine/core/base/mime64.h"
#include "engine/core/expr/expr_arith.h"
#include "engine/core/expr/sql_services.h"
#include "engine/core/values/wide_text.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/collation.h"
#include "platform/rtl/date_time.h"

namespace vrd {

namespace {

using B = vrd::BaseType;

// Cuts every character up to code 32, so tabs and line breaks go as well as spaces. A text of
// nothing else becomes empty: begin stops at end, and the second loop has nothing left to do.
template <typename S>
S Trimmed(const S& text, bool left, bool right) {
    size_t begin = 0, end = text.size();
    if (left)
        while (begin < end && static_cast<uint32_t>(text[begin]) <= 32) ++begin;
    if (right)
        while (end > begin && static_cast<uint32_t>(text[end - 1]) <= 32) --end;
    return text.substr(begin, end - begin);
}

// The platform's copy: a start below 1 counts as 1; past the end, or a count
// of 0 or less, nothing.
template <typename S>
S Copied(const S& text, int64_t start, int64_t count) {
    // Raising the start does not shorten the count: start 0 with count 2 on "abc" gives "ab". A
    // count past the end is cut by substr, so start 5 with count 10 on "abcdef" gives "ef".
    if (start < 1) start = 1;
    if (count <= 0 || start > static_cast<int64_t>(text.size())) return S();
    return text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count));
}

// Positions count from 1, leaving 0 free for "not found": "cd" in "abcdef" is found at index 2 and
// gives 3. An empty text on either side also gives 0, where find alone would report an empty
// searched text at the start.
template <typename S>
int32_t PositionOf(const S& searched, const S& text) {
    if (searched.empty() || text.empty()) return 0;
    const size_t at = text.find(searched);
    return at == S::npos ? 0 : static_cast<int32_t>(at) + 1;
}

// Sets a text of the value's own kind (byte or wide).
void SetText(TVRDVariant& value, B type, const std::string& text) {
    // Clearing comes first because it gives the value its type. The text must therefore not live
    // inside the value; the callers pass a string of their own.
    value.Clear(type);
    value.SetAsString(text);
}

void SetWideText(TVRDVariant& value, B type, const std::u16string& text) {
    value.Clear(type);
    value.SetAsWideString(text);
}

// The code tells the two callers apart: 30130 comes from GetValue, 30287 from GetDataType. Since
// it never returns, their default cases need no value to return.
[[noreturn]] void UnknownDateOperator(int32_t code, uint8_t op) {
    if (code == 30130) throw EVRDException(30130, "Unknown operator: '%s'", {OperatorName(op)});
    throw EVRDException(30287, "Unknown operator: '%s'", {OperatorName(op)});
}

}  // namespace

// ---------------------------------------------------------------- text

TVRDExprNodePtr TVRDExprNodeStringFunction::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeStringFunction>(Operator);
    CopyBaseInto(*copy);
    return copy;
}

// Converts in the caller's variant, which is the node's own Value or scratch_. Afterwards the text
// is byte or wide, and callers choose their branch by IsWideString.
void TVRDExprNodeStringFunction::ReadText(size_t i, TVRDVariant& text) {
    text.Assign(Operand(i)->GetValue(), true);
    // WIDEMEMO text stays wide, as the function's type says: a STRING would
    // lose every character outside the code page.
    if (!text.IsString()) text.ConvertTo(text.BaseType() == B::WideMemo ? B::WideString : B::String);
}

TVRDVariant& TVRDExprNodeStringFunction::GetValue() {
    // Relies on the text operators having consecutive codes from kOpConcat to kOpSubstring. An
    // operator put in between would pass this check and, without a branch of its own, end up in
    // the trimming default below.
    if (Operator < kOpConcat || Operator > kOpSubstring)
        throw EVRDException(30131, "Unknown operator: '%s'", {OperatorName(Operator)});
    if (Operator == kOpSubstring) {
        // Start and length are read first: a null one raises whatever the text.
        const int32_t start = ReadInt32(Operand(1)->GetValue());
        // Without a length the size of the whole text serves as the count, which reaches the end
        // from any start.
        const bool hasLength = OperandCount() > 2;
        const int32_t length = hasLength ? ReadInt32(Operand(2)->GetValue()) : 0;
        ReadText(0, Value);
        if (Value.IsNull()) return Value;
        // Type and text are both taken out of Value before it is cleared and refilled with the
        // part.
        const B type = Value.BaseType();
        if (Value.IsWideString()) {
            const std::u16string text = Value.GetAsWideString();
            SetWideText(Value, type, Copied(text, start, hasLength ? length : static_cast<int64_t>(text.size())));
        } else {
            const std::string text = Value.GetAsString();
            SetText(Value, type, Copied(text, start, hasLength ? length : static_cast<int64_t>(text.size())));
        }
        return Value;
    }
    // Both texts are needed at once, so the searched-for one goes to scratch_ and the other to
    // Value. A null on either side gives position 0, not a null.
    if (Operator == kOpPos) {
        ReadText(0, scratch_);
        ReadText(1, Value);
        int32_t position = 0;
        if (!scratch_.IsNull() && !Value.IsNull()) {
            // The searched-for text takes the kind of the text searched in.
            if (Value.IsWideString())
                position = PositionOf(scratch_.GetAsWideString(), Value.GetAsWideString());
            else
                position = PositionOf(scratch_.GetAsString(), Value.GetAsString());
        }
        SetInteger(Value, position);
        return Value;
    }
    ReadText(0, Value);
    if (Operator == kOpConcat) {
        // Value is already a text here, even if the first operand was a number, so the remaining
        // operands are added to a text.
        for (size_t i = 1; i < OperandCount(); ++i) Value.Add(Operand(i)->GetValue());
        return Value;
    }
    if (Operator == kOpLength) {
        // A null text has length 0, not null. Wide text is counted in UTF-16 units, so a surrogate
        // pair counts as 2; other text is counted in bytes.
        int32_t length = 0;
        if (!Value.IsNull())
            length = static_cast<int32_t>(Value.IsWideString() ? Value.GetAsWideString().size()
                                                               : Value.GetAsString().size());
        SetInteger(Value, length);
        return Value;
    }
    if (Value.IsNull()) return Value;
    const B type = Value.BaseType();
    // TRIM is neither RTRIM nor LTRIM, so both flags are true; LTRIM leaves only left true, RTRIM
    // only right. The flags matter only in the default cases below, which the three trims alone
    // reach.
    const bool left = Operator != kOpRTrim, right = Operator != kOpLTrim;
    if (Value.IsWideString()) {
        const std::u16string text = Value.GetAsWideString();
        switch (Operator) {
            case kOpUpper: SetWideText(Value, type, WideToUpper(text)); break;
            case kOpLower: SetWideText(Value, type, WideToLower(text)); break;
            default: SetWideText(Value, type, Trimmed(text, left, right)); break;
        }
    } else {
        const std::string text = Value.GetAsString();
        switch (Operator) {
            case kOpUpper: SetText(Value, type, rtl::AnsiUpperCase(text)); break;
            case kOpLower: SetText(Value, type, rtl::AnsiLowerCase(text)); break;
            default: SetText(Value, type, Trimmed(text, left, right)); break;
        }
    }
    return Value;
}

DataType TVRDExprNodeStringFunction::GetDataType() {
    switch (Operator) {
        case kOpConcat: return TVRDExprNode::GetDataType();
        case kOpLength:
        case kOpPos: return DataType::Integer;
        case kOpUpper:
        case kOpLower:
        case kOpTrim:
        case kOpLTrim:
        case kOpRTrim:
        case kOpSubstring: {
            const DataType type = Operand(0)->GetDataType();
            // The text of a MEMO changed whole stays a MEMO, of any length;
            // a part of it is a text of the part's length.
            if (Operator != kOpSubstring && (IsBlobDataType(type) && type != DataType::Blob &&
                                             type != DataType::Graphic))
                return type;
            // Only SUBSTRING gets here with one of these MEMO types, as the other functions have
            // returned above.
            if (type == DataType::Memo || type == DataType::FormattedMemo) return DataType::String;
            if (type == DataType::WideMemo) return DataType::WideString;
            return type;
        }
        default: throw EVRDException(30131, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

// For a concatenation this changes the tree: operands of another type are replaced by a CAST, and
// later evaluations go through it.
int32_t TVRDExprNodeStringFunction::GetDataSize() {
    switch (Operator) {
        case kOpConcat: {
            const DataType type = GetDataType();
            int32_t size = 0;
            for (size_t i = 0; i < OperandCount(); ++i) {
                TVRDExprNode* node = Operand(i);
                // An operand that is already a CAST is left alone whatever its type, so repeated
                // calls do not pile up wrappers. After wrapping, node is the CAST, and its size is
                // the one added.
                if (node->GetDataType() != type && dynamic_cast<TVRDExprNodeCast*>(node) == nullptr)
                    node = WrapOperandInCast(*this, i, type);
                size += node->GetDataSize();
            }
            return size;
        }
        case kOpSubstring: {
            const int32_t size = Operand(0)->GetDataSize();
            // A known operand size is kept, since a part is never longer than the whole. Size 0 on
            // a text result, as a MEMO operand may give, needs another bound.
            if (size != 0 || !IsStringDataType(GetDataType())) return size;
            // Evaluates the length operand while the column is being described, before any row is
            // asked for: a length of 30 gives size 30.
            if (OperandCount() > 2) return ReadInt32(Operand(2)->GetValue());
            return 4096;
        }
        case kOpLength:
        case kOpPos: return 0;
        default: return Operand(0)->GetDataSize();
    }
}

// ---------------------------------------------------------------- dates

void TVRDExprNodeDateFunction::SetFormat(const std::string& pattern) {
    // The pattern is kept beside the formatter because Clone builds the copy's own formatter from
    // it; the unique_ptr cannot be shared.
    FormatText = pattern;
    Formatter = std::make_unique<TDateFormater>(pattern);
}

TVRDExprNodePtr TVRDExprNodeDateFunction::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeDateFunction>(Operator);
    CopyBaseInto(*copy);
    if (Formatter) copy->SetFormat(FormatText);
    copy->DatePart = DatePart;
    return copy;
}

// The clock is read at every evaluation, so two rows, or two such nodes in one row, can get
// different moments. TODATE and TOSTRING use Formatter unchecked for any argument that is not
// null, so SetFormat must have run.
TVRDVariant& TVRDExprNodeDateFunction::GetValue() {
    switch (Operator) {
        case kOpCurrentTimestamp:
            Value.Clear(B::DateTime);
            Value.SetAsDateTime(rtl::Now());
            return Value;
        case kOpCurrentDate:
            Value.Clear(B::Date);
            Value.SetAsDate(rtl::Now());
            return Value;
        case kOpCurrentTime:
            Value.Clear(B::Time);
            Value.SetAsTime(rtl::Now());
            return Value;
        case kOpToDate: {
            const TVRDVariant& argument = Operand(0)->GetValue();
            if (argument.IsNull()) {
                Value.Clear(B::DateTime);
                return Value;
            }
            const rtl::TDateTime when = Formatter->ParseDateTime(argument.GetAsString());
            // A text without a date gives a TIME, one without a time a DATE.
            const bool noDay = std::trunc(when) == 0;
            // The whole part of a TDateTime is the day and the fraction the time of day: 45000.0
            // becomes a DATE, 0.25 (06:00) a TIME, 45000.25 a DATETIME. The value 0 passes both
            // tests, and as noTime is asked first it becomes a DATE.
            const bool noTime = when - std::trunc(when) == 0;
            if (noTime) {
                Value.Clear(B::Date);
                Value.SetAsDate(when);
            } else if (noDay) {
                Value.Clear(B::Time);
                Value.SetAsTime(when);
            } else {
                Value.Clear(B::DateTime);
                Value.SetAsDateTime(when);
            }
            return Value;
        }
        case kOpToString: {
            const TVRDVariant& argument = Operand(0)->GetValue();
            if (argument.IsNull()) {
                Value.Clear(B::String);
                return Value;
            }
            const std::string text = Formatter->FormatDateTime(argument.GetAsDateTime());
            Value.Clear(B::String);
            Value.SetAsString(text);
            return Value;
        }
        case kOpExtract: {
            const TVRDVariant& argument = Operand(0)->GetValue();
            if (argument.IsNull()) {
                Value.Clear(B::Word);
                return Value;
            }
            uint16_t parts[3] = {0, 0, 0}, msec = 0;
            if (DatePart >= kHour)
                rtl::DecodeTime(argument.GetAsTime(), parts[0], parts[1], parts[2], msec);
            else
                rtl::DecodeDate(argument.GetAsDate(), parts[0], parts[1], parts[2]);
            Value.Clear(B::Word);
            // Depends on the order of the DatePart enum: year, month, day are 0 to 2 and hour,
            // minute, second 3 to 5, so both triples fall on the same slots. kMinute is 4, and 4 %
            // 3 = 1 picks the minutes DecodeTime stored in parts[1].
            Value.SetAsWord(parts[DatePart % 3]);
            return Value;
        }
        default: UnknownDateOperator(30130, Operator);
    }
}

DataType TVRDExprNodeDateFunction::GetDataType() {
    switch (Operator) {
        case kOpCurrentTimestamp: return DataType::DateTime;
        case kOpCurrentDate: return DataType::Date;
        case kOpCurrentTime: return DataType::Time;
        // No text is parsed here, so the type comes from the formatter alone; GetValue picks its
        // type from the parsed moment.
        case kOpToDate: return Formatter->GetResultType();
        case kOpToString: return DataType::String;
        case kOpExtract: return DataType::Word;
        default: UnknownDateOperator(30287, Operator);
    }
}

int32_t TVRDExprNodeDateFunction::GetDataSize() {
    return Operator == kOpToString && Formatter ? Formatter->GetMaxLength() : 0;
}

// ---------------------------------------------------------------- system

void TVRDExprNodeSystem::OpenTable(const std::string& sessionName, const std::string& databaseName) {
    // The unique_ptr owns the dataset only until the shared_ptr takes it over. Should that
    // construction throw, the shared_ptr runs the deleter itself, so the table is not leaked.
    std::unique_ptr<TVRDBaseTable> created = CreateTableDataset();
    // The table is closed whenever the last copy of the node lets it go;
    // a failure to close loses nothing that was read.
    std::shared_ptr<TVRDBaseTable> table(created.release(), [](TVRDBaseTable* t) {
        // The deleter runs while a shared_ptr is being destroyed, where an escaping exception
        // would end the program.
        try {
            t->Close();
        } catch (...) {
        }
        delete t;
    });
    table->SetSessionName(sessionName);
    table->SetDatabaseName(databaseName);
    table->SetTableName(TableName);
    table->SetInMemory(InMemory != 0);
    table->SetReadOnly(true);
    table->Open();
    // If the field is missing, the throw drops the local pointer, which closes the table again;
    // table_ and FieldDataType keep what they held before.
    const DataType type = table->FindFieldDataType(FieldName);
    if (type == DataType::None) throw EVRDException(30337, "Field '%s' not found", {FieldName});
    FieldDataType = type;
    table_ = std::move(table);
}

// The copy shares the open table instead of opening it again, but counts rows on its own from the
// present count: cloned at 5, it gives 6 next unless reset.
TVRDExprNodePtr TVRDExprNodeSystem::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeSystem>(Operator);
    CopyBaseInto(*copy);
    copy->TableName = TableName;
    copy->FieldName = FieldName;
    copy->InMemory = InMemory;
    copy->FieldDataType = FieldDataType;
    copy->RowCounter = RowCounter;
    copy->table_ = table_;
    return copy;
}

TVRDVariant& TVRDExprNodeSystem::GetValue() {
    switch (Operator) {
        case kOpLastAutoinc:
            Value.Clear(B::LargeInt);
            // Asked of the table at each evaluation rather than remembered from OpenTable.
            if (table_) Value.SetAsLargeInt(table_->GetLastAutoincValue(FieldName));
            return Value;
        case kOpRownum:
            // A counter of 2^31 rows would wrap: it raises instead.
            if (RowCounter == INT32_MAX) throw rtl::EIntOverflow();
            // The count moves with each evaluation, not with each record, so the node must be
            // evaluated exactly once per numbered row. After a reset the first row gets 1;
            // 2147483647 is still given, and the evaluation after it raises.
            SetInteger(Value, ++RowCounter);
            return Value;
        default: throw EVRDException(30338, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

DataType TVRDExprNodeSystem::GetDataType() {
    switch (Operator) {
        case kOpLastAutoinc: return FieldDataType;
        case kOpRownum: return DataType::Integer;
        default: throw EVRDException(30338, "Unknown operator: '%s'", {OperatorName(Operator)});
    }
}

// ---------------------------------------------------------------- BLOB

TVRDExprNodePtr TVRDExprNodeBlob::Clone() const {
    auto copy = std::make_unique<TVRDExprNodeBlob>();
    CopyBaseInto(*copy);
    return copy;
}

TVRDVariant& TVRDExprNodeBlob::GetValue() {
    const TVRDVariant& text = Operand(0)->GetValue();
    Value.Clear(B::Blob);
    if (text.IsNull()) return Value;
    std::string bytes = Mime64Decode(text.GetAsString());
    // A text that decodes to nothing gives the same cleared BLOB as a null one, with no extra
    // byte.
    if (bytes.empty()) return Value;
    // A BLOB value carries one byte past its data, as a text its terminator.
    bytes.push_back('\0');
    // The size passed includes the added byte: 3 decoded bytes are stored with size 4.
    Value.SetData(bytes.data(), static_cast<int32_t>(bytes.size()), true, B::Blob);
    return Value;
}

}  // namespace vrd
