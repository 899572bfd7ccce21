// Definitions of one object: the common head, fields and indexes.

#include "engine/core/meta/meta_defs.h"

#include <mutex>

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_stream.h"
#include "engine/core/values/variant.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/collation.h"

namespace vrd {

using namespace meta;

namespace {

// The largest declared size whose value size, (n + 1) * 2 for wide text,
// still fits an int32. A larger size read from a stream cannot be real.
constexpr int32_t kMaxDeclaredSize = INT32_MAX / 2 - 1;

// Guards both function pointers of the hook together, so a reader cannot get one from an old hook
// and the other from a new one.
std::mutex hookMutex;
TDefaultExpressionHook defaultExpressionHook;

}  // namespace

std::string ToShortName(std::string_view text) {
    // Shorter text is returned whole, and empty text stays empty, since substr from position 0
    // does not throw. The limit counts bytes of the string.
    return std::string(text.substr(0, kMaxShortNameLength));
}

std::string MetaNameKey(std::string_view name) { return rtl::AnsiUpperCase(name); }

// ---------------------------------------------------------------- common head

void TVRDMetaObjectDef::Assign(const TVRDMetaObjectDef& source) {
    // Copied without another cut, because the source's name is already a short name. The object id
    // is copied too, so the copy carries the same id as its source.
    name_ = source.name_;
    ObjectId = source.ObjectId;
}

void TVRDMetaObjectDef::LoadFromStream(rtl::TStream& stream) {
    name_ = ReadShortString(stream, 10166, 10167);
    ObjectId = ReadI32(stream, 10169);
}

void TVRDMetaObjectDef::SaveToStream(rtl::TStream& stream) const {
    WriteShortString(stream, name_, 10164, 10165);
    WriteI32(stream, ObjectId, 10168);
}

// ---------------------------------------------------------------- fields

void SetDefaultExpressionHook(const TDefaultExpressionHook& hook) {
    std::lock_guard lock(hookMutex);
    defaultExpressionHook = hook;
}

// Returns a copy, so callers run the hook's functions after the lock is released.
TDefaultExpressionHook GetDefaultExpressionHook() {
    std::lock_guard lock(hookMutex);
    return defaultExpressionHook;
}

TVRDFieldDef::TVRDFieldDef() : DefaultValue(std::make_unique<TVRDVariant>(vrd::BaseType::None)) {}

TVRDFieldDef::~TVRDFieldDef() = default;

void TVRDFieldDef::SetDataType(vrd::DataType dataType, int32_t size) {
    DataType = dataType;
    // The base type must be set before CalculateSizes, which derives both sizes from it and from
    // Size.
    BaseType = DataTypeToBaseType(dataType);
    if (BaseType == vrd::BaseType::None)
        throw EVRDException(30007, "Unsupported data type '%s'", {DataTypeToName(dataType)});
    Size = size;
    CalculateSizes();
}

void TVRDFieldDef::CalculateSizes() {
    // StoredSize depends on MemorySize for every type except BLOBs, so the memory size is computed
    // first. Offsets are not touched here; a changed size makes those of the following fields
    // stale until the owner recalculates them.
    MemorySize = GetValueSize(BaseType, Size);
    // A BLOB field keeps only the storage engine's reference in a stored record.
    StoredSize = IsBlobBaseType(BaseType) ? 6 : MemorySize;
}

// Drops the old expression first, so no early return can leave one that belongs to a previous
// default value. Has to be called again after each change of DefaultValue.
void TVRDFieldDef::UpdateDefaultExpression() {
    DefaultExpression.reset();
    const TDefaultExpressionHook hook = GetDefaultExpressionHook();
    // Both functions are needed: one to recognise an expression, the other to parse it. With
    // either missing, the default counts as a literal.
    if (hook.IsDefaultValueExpression == nullptr || hook.TryParseValueText == nullptr) return;
    if (!hook.IsDefaultValueExpression(*DefaultValue)) return;
    // The result may still be null, when the text does not parse.
    DefaultExpression = hook.TryParseValueText(rtl::WideToAnsi(DefaultValue->GetAsWideString()));
}

void TVRDFieldDef::Assign(const TVRDMetaObjectDef& source) {
    const auto& src = dynamic_cast<const TVRDFieldDef&>(source);
    TVRDMetaObjectDef::Assign(src);
    BaseType = src.BaseType;
    DataType = src.DataType;
    Size = src.Size;
    StoredSize = src.StoredSize;
    MemorySize = src.MemorySize;
    StoredOffset = src.StoredOffset;
    MemoryOffset = src.MemoryOffset;
    DefaultValue->Assign(*src.DefaultValue, true);
    // Must follow the assignment of DefaultValue, which it reads. The expression is parsed anew
    // because the source solely owns its own.
    UpdateDefaultExpression();
    BlobCompressionAlgorithm = src.BlobCompressionAlgorithm;
    BlobCompressionMode = src.BlobCompressionMode;
    BlobBlockSize = src.BlobBlockSize;
    AutoincIncrement = src.AutoincIncrement;
    AutoincInitialValue = src.AutoincInitialValue;
    AutoincMinValue = src.AutoincMinValue;
    AutoincMaxValue = src.AutoincMaxValue;
    AutoincCycled = src.AutoincCycled;
}

void TVRDFieldDef::LoadFromStream(rtl::TStream& stream) {
    TVRDMetaObjectDef::LoadFromStream(stream);
    BaseType = static_cast<vrd::BaseType>(ReadU8(stream, 10187));
    DataType = static_cast<vrd::DataType>(ReadU8(stream, 10188));
    Size = ReadI32(stream, 10189);
    DefaultValue->SetNull();
    // The limit is 1073741822: (1073741822 + 1) * 2 = 2147483646 still fits an int32, while one
    // more would give 2147483648. Checking here keeps CalculateSizes below from overflowing on
    // wide text.
    if (Size < 0 || Size > kMaxDeclaredSize) RaiseImpossible(stream, 10189, Size);
    // These three values are in the stream for BLOB types only, so the condition must match the
    // one in SaveToStream or all later reads shift. For other types the members keep their current
    // values.
    if (IsBlobBaseType(BaseType)) {
        BlobCompressionAlgorithm = ReadU8(stream, 10192);
        BlobCompressionMode = ReadU8(stream, 10193);
        BlobBlockSize = ReadI32(stream, 10194);
    }
    AutoincIncrement = ReadI64(stream, 30407);
    AutoincInitialValue = ReadI64(stream, 30408);
    AutoincMinValue = ReadI64(stream, 30409);
    AutoincMaxValue = ReadI64(stream, 30410);
    AutoincCycled = ReadBool(stream, 30411);
    DefaultValue->LoadFromStream(stream);
    // Both derived parts are rebuilt last, once their inputs have been read: the expression from
    // DefaultValue, the sizes from BaseType and Size.
    UpdateDefaultExpression();
    CalculateSizes();
}

// Sizes, offsets and the parsed expression are not written; only the values they derive from are.
void TVRDFieldDef::SaveToStream(rtl::TStream& stream) const {
    TVRDMetaObjectDef::SaveToStream(stream);
    WriteU8(stream, static_cast<uint8_t>(BaseType), 10170);
    WriteU8(stream, static_cast<uint8_t>(DataType), 10171);
    WriteI32(stream, Size, 10172);
    if (IsBlobBaseType(BaseType)) {
        WriteU8(stream, BlobCompressionAlgorithm, 10175);
        WriteU8(stream, BlobCompressionMode, 10176);
        WriteI32(stream, BlobBlockSize, 10177);
    }
    WriteI64(stream, AutoincIncrement, 30412);
    WriteI64(stream, AutoincInitialValue, 30413);
    WriteI64(stream, AutoincMinValue, 30414);
    WriteI64(stream, AutoincMaxValue, 30415);
    WriteBool(stream, AutoincCycled, 30416);
    DefaultValue->SaveToStream(stream);
}

// ---------------------------------------------------------------- indexes

namespace {

// Throws where ToShortName would cut: 255 characters pass, 256 are refused.
void CheckIndexColumnName(std::string_view name) {
    if (name.size() > static_cast<size_t>(kMaxShortNameLength))
        throw EVRDException(kErrIndexColumnNameTooLong, {std::string(name), kMaxShortNameLength});
}

}  // namespace

void TVRDIndexColumn::SetFieldName(std::string_view name) {
    CheckIndexColumnName(name);
    fieldName_ = name;
}

TVRDIndexDef::TVRDIndexDef() = default;
TVRDIndexDef::~TVRDIndexDef() = default;

// The columns are allocated singly, so a returned pointer survives growth of the list and becomes
// invalid only when its column is removed. The index definition keeps ownership.
TVRDIndexColumn* TVRDIndexDef::GetColumn(int32_t i) const {
    if (i < 0 || i >= GetColumnCount()) throw rtl::ERangeError("List index out of bounds (" + std::to_string(i) + ")");
    return columns_[static_cast<size_t>(i)].get();
}

// A negative count is treated as zero. Columns that remain keep their contents, so callers that
// want fresh values must overwrite them.
void TVRDIndexDef::SetColumnCount(int32_t n) {
    if (n < 0) n = 0;
    while (GetColumnCount() > n) columns_.pop_back();
    while (GetColumnCount() < n) columns_.push_back(std::make_unique<TVRDIndexColumn>());
}

void TVRDIndexDef::SetColumns(const TStringList& names, const TStringList& orders, const TStringList& cases) {
    const char* kLengths = "Error - different list lengths. L1 = %d, L2 = %d";
    if (names.size() != orders.size()) throw EVRDException(10278, kLengths, {names.size(), orders.size()});
    if (names.size() != cases.size()) throw EVRDException(10279, kLengths, {names.size(), cases.size()});
    // All names are checked before the first change, so a name that is too long leaves the
    // existing columns as they were.
    for (const auto& name : names) CheckIndexColumnName(name);  // all or nothing
    SetColumnCount(static_cast<int32_t>(names.size()));
    for (size_t i = 0; i < names.size(); ++i) {
        TVRDIndexColumn& column = *columns_[i];
        column.SetFieldName(names[i]);
        // The comparison is exact: only "DESC" gives a descending column, and any other text,
        // "desc" included, gives an ascending one. The case mark below works the same way.
        column.Descending = orders[i] == "DESC";
        column.CaseInsensitive = cases[i] == "NO_CASE";
        column.MaxIndexedSize = kDefaultMaxIndexedSize;
    }
}

void TVRDIndexDef::Assign(const TVRDMetaObjectDef& source) {
    const auto& src = dynamic_cast<const TVRDIndexDef&>(source);
    TVRDMetaObjectDef::Assign(src);
    Reserved = src.Reserved;
    Unique = src.Unique;
    Primary = src.Primary;
    RootPageNo = src.RootPageNo;
    Temporary = src.Temporary;
    SessionId = src.SessionId;
    ChangeCount = src.ChangeCount;
    SetColumnCount(src.GetColumnCount());
    // The column count was made equal just before, so both lists can be walked with one index. The
    // contents are copied, not the pointers, and each definition keeps its own columns.
    for (size_t i = 0; i < columns_.size(); ++i) *columns_[i] = *src.columns_[i];
}

void TVRDIndexDef::LoadFromStream(rtl::TStream& stream) {
    TVRDMetaObjectDef::LoadFromStream(stream);
    Reserved = ReadU8(stream, 10349);
    Unique = ReadBool(stream, 10350);
    Primary = ReadBool(stream, 10351);
    const int32_t count = ReadI32(stream, 10352);
    // The root page number, then per column at least a name length, two flags
    // and the indexed size.
    const int64_t needed = 4 + int64_t{count} * 7;
    // Guards the allocation of columns. A count of 3 needs 4 + 3 * 7 = 25 remaining bytes; the 4
    // is included because the root page number has not been read yet.
    if (count < 0 || needed > Remaining(stream)) RaiseImpossible(stream, 10352, needed);
    RootPageNo = ReadI32(stream, 10353);
    // The stream holds no such flag, so it is reset in case this object described a temporary
    // index before.
    Temporary = false;
    SetColumnCount(count);
    for (auto& column : columns_) {
        column->SetFieldName(ReadShortString(stream, 10358, 10359));
        column->Descending = ReadBool(stream, 10360);
        column->CaseInsensitive = ReadBool(stream, 10361);
        column->MaxIndexedSize = ReadI32(stream, 20168);
        if (column->MaxIndexedSize < 0) RaiseImpossible(stream, 20168, column->MaxIndexedSize);
    }
}

void TVRDIndexDef::SaveToStream(rtl::TStream& stream) const {
    TVRDMetaObjectDef::SaveToStream(stream);
    WriteU8(stream, Reserved, 10344);
    WriteBool(stream, Unique, 10345);
    WriteBool(stream, Primary, 10346);
    // The column count goes before the root page number, and LoadFromStream relies on that order.
    WriteI32(stream, GetColumnCount(), 10347);
    WriteI32(stream, RootPageNo, 10348);
    for (const auto& column : columns_) {
        WriteShortString(stream, column->FieldName(), 10354, 10355);
        WriteBool(stream, column->Descending, 10356);
        WriteBool(stream, column->CaseInsensitive, 10357);
        WriteI32(stream, column->MaxIndexedSize, 20169);
    }
}

}  // namespace vrd
