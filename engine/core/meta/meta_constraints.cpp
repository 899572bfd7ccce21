// Constraint definitions and the constraint that enforces a key index.

#include "engine/core/base/exception.h"
#include "engine/core/meta/meta_defs.h"
#include "engine/core/meta/meta_stream.h"
#include "engine/core/values/variant.h"

namespace vrd {

using namespace meta;

// Native codes of the three ids and three names, in stream order, for one
// direction of one constraint form.
struct TConstraintNameCodes {
    bool wideCount;  // four-byte name counts (UNIQUE, PRIMARY KEY) or one-byte ones
    int32_t ids[3];
    int32_t names[3][2];  // count, then bytes
};

namespace {

// The read and write tables of one form must keep the same wideCount, because it selects the width
// of the name counts in the stream; if they differed, a saved constraint could not be read back.
// The numbers are passed along with each read or write and do not change the layout.
constexpr TConstraintNameCodes kNotNullRead{false, {10249, 10250, 10251}, {{10252, 10253}, {10254, 10255}, {10256, 10257}}};
constexpr TConstraintNameCodes kNotNullWrite{false, {10240, 10241, 10242}, {{10243, 10244}, {10245, 10246}, {10247, 10248}}};
constexpr TConstraintNameCodes kCheckRead{false, {10230, 10231, 10232}, {{10233, 10234}, {10235, 10236}, {10237, 10238}}};
constexpr TConstraintNameCodes kCheckWrite{false, {10227, 10228, 10229}, {{10221, 10222}, {10223, 10224}, {10225, 10226}}};
constexpr TConstraintNameCodes kUniqueRead{true, {30303, 30304, 30317}, {{30305, 30306}, {30307, 30308}, {30321, 30322}}};
constexpr TConstraintNameCodes kUniqueWrite{true, {30313, 30314, 30318}, {{30315, 30316}, {30317, 30318}, {30323, 30324}}};

}  // namespace

// The stored count is length + 1, so 254 characters give 255, the largest value one byte holds,
// while 255 would give 256.
int32_t TVRDConstraintDef::MaxPairNameLength() const {
    // NOT NULL and CHECK count a name with its length byte in one byte.
    return Kind == ckNotNull || Kind == ckCheck ? kMaxShortNameLength - 1 : kMaxShortNameLength;
}

// Cutting comes before the check, so only NOT NULL and CHECK can throw here. A name of 300
// characters is cut to 255: a UNIQUE constraint keeps it, a CHECK constraint refuses it because
// 255 > 254. The member is replaced only after the check and keeps its old name when this throws.
void TVRDConstraintDef::SetPairName(std::string& member, std::string_view name) {
    std::string cut = ToShortName(name);
    if (static_cast<int32_t>(cut.size()) > MaxPairNameLength())
        throw EVRDException(kErrConstraintNameTooLong, {cut, MaxPairNameLength()});
    member = std::move(cut);
}

void TVRDConstraintDef::Assign(const TVRDMetaObjectDef& source) {
    // A source that is not a constraint makes the reference cast throw std::bad_cast before
    // anything is changed.
    const auto& src = dynamic_cast<const TVRDConstraintDef&>(source);
    TVRDMetaObjectDef::Assign(src);
    // Copying goes through the setters because the source may be of a kind with a longer limit;
    // each name is checked again against this object's Kind, which is const and not copied.
    SetAuxName(src.auxName_);
    SetTableName(src.tableName_);
    SetTargetName(src.targetName_);
    AuxId = src.AuxId;
    TableId = src.TableId;
    TargetId = src.TargetId;
}

// Reads the three ids, then the three names, in exactly the order SavePairs writes them. Any
// change of order has to be made in both.
void TVRDConstraintDef::LoadPairs(rtl::TStream& stream, const TConstraintNameCodes& codes) {
    AuxId = ReadI32(stream, codes.ids[0]);
    TableId = ReadI32(stream, codes.ids[1]);
    TargetId = ReadI32(stream, codes.ids[2]);
    // Position i in this array must match position i in codes.names and in the array of SavePairs.
    std::string* names[3] = {&auxName_, &tableName_, &targetName_};
    for (int i = 0; i < 3; ++i)
        *names[i] = ReadCountedString(stream, codes.wideCount, codes.names[i][0], codes.names[i][1]);
}

void TVRDConstraintDef::SavePairs(rtl::TStream& stream, const TConstraintNameCodes& codes) const {
    WriteI32(stream, AuxId, codes.ids[0]);
    WriteI32(stream, TableId, codes.ids[1]);
    WriteI32(stream, TargetId, codes.ids[2]);
    const std::string* names[3] = {&auxName_, &tableName_, &targetName_};
    for (int i = 0; i < 3; ++i)
        WriteCountedString(stream, *names[i], codes.wideCount, codes.names[i][0], codes.names[i][1]);
}

void TVRDConstraintDefNotNull::LoadFromStream(rtl::TStream& stream) {
    // The common head comes first in the stream, then the pairs; SaveToStream keeps the same
    // order.
    TVRDMetaObjectDef::LoadFromStream(stream);
    LoadPairs(stream, kNotNullRead);
}

void TVRDConstraintDefNotNull::SaveToStream(rtl::TStream& stream) const {
    TVRDMetaObjectDef::SaveToStream(stream);
    SavePairs(stream, kNotNullWrite);
}

// Both bounds exist from construction on, since Assign, LoadFromStream and SaveToStream
// dereference them without a null check.
TVRDConstraintDefCheck::TVRDConstraintDefCheck()
    : TVRDConstraintDef(ckCheck),
      MinValue(std::make_unique<TVRDVariant>(vrd::BaseType::None)),
      MaxValue(std::make_unique<TVRDVariant>(vrd::BaseType::None)) {}

// Defined here because the header only forward-declares TVRDVariant, and unique_ptr needs the
// complete type to delete it.
TVRDConstraintDefCheck::~TVRDConstraintDefCheck() = default;

void TVRDConstraintDefCheck::Assign(const TVRDMetaObjectDef& source) {
    const auto& src = dynamic_cast<const TVRDConstraintDefCheck&>(source);
    TVRDConstraintDef::Assign(src);
    // Assigns to the variants themselves, not to the pointers, so source and copy keep separate
    // bound objects.
    MinValue->Assign(*src.MinValue, true);
    MaxValue->Assign(*src.MaxValue, true);
}

void TVRDConstraintDefCheck::LoadFromStream(rtl::TStream& stream) {
    TVRDMetaObjectDef::LoadFromStream(stream);
    LoadPairs(stream, kCheckRead);
    MinValue->LoadFromStream(stream);
    MaxValue->LoadFromStream(stream);
}

void TVRDConstraintDefCheck::SaveToStream(rtl::TStream& stream) const {
    TVRDMetaObjectDef::SaveToStream(stream);
    SavePairs(stream, kCheckWrite);
    MinValue->SaveToStream(stream);
    MaxValue->SaveToStream(stream);
}

void TVRDConstraintDefUnique::Assign(const TVRDMetaObjectDef& source) {
    const auto& src = dynamic_cast<const TVRDConstraintDefUnique&>(source);
    TVRDConstraintDef::Assign(src);
    Columns = src.Columns;
}

// PRIMARY KEY inherits this form, so both kinds share one layout: head, pairs, column count, then
// an id and a name per column.
void TVRDConstraintDefUnique::LoadFromStream(rtl::TStream& stream) {
    TVRDMetaObjectDef::LoadFromStream(stream);
    LoadPairs(stream, kUniqueRead);
    const int32_t count = ReadI32(stream, 30309);
    // Per column at least its id, a name count and the name's length byte.
    const int64_t needed = int64_t{count} * 9;
    // Checked before the resize, so a damaged count cannot cause a huge allocation. A count of 10
    // needs at least 90 remaining bytes; the product is 64-bit because 2147483647 * 9 would
    // overflow an int32.
    if (count < 0 || needed > Remaining(stream)) RaiseImpossible(stream, 30309, needed);
    Columns.clear();
    Columns.resize(static_cast<size_t>(count));
    for (auto& column : Columns) {
        column.FieldId = ReadI32(stream, 30310);
        column.SetFieldName(ReadCountedString(stream, true, 30311, 30312));
    }
}

void TVRDConstraintDefUnique::SaveToStream(rtl::TStream& stream) const {
    TVRDMetaObjectDef::SaveToStream(stream);
    SavePairs(stream, kUniqueWrite);
    WriteI32(stream, static_cast<int32_t>(Columns.size()), 30319);
    for (const auto& column : Columns) {
        WriteI32(stream, column.FieldId, 30320);
        WriteCountedString(stream, column.FieldName(), true, 30321, 30322);
    }
}

TVRDConstraintDef* IndexDefToConstraintDef(const TVRDIndexDef& indexDef, TVRDConstraintDefs& constraintDefs) {
    TVRDConstraintDefUnique* constraint = nullptr;
    std::string name;
    // Primary is tested first, so an index marked both primary and unique becomes a primary key.
    if (indexDef.Primary) {
        constraint = constraintDefs.AddPrimaryKey();
        name = "C_PK";
    } else if (indexDef.Unique) {
        constraint = constraintDefs.AddUnique();
        name = "C_Unique";
    } else {
        // Returns before anything has been appended, so constraintDefs stays unchanged for a plain
        // index.
        return nullptr;
    }
    constraint->SetTargetName(indexDef.Name());
    constraint->TargetId = indexDef.ObjectId;
    // Builds the column list and the name in one pass: a unique index over A and B ends as
    // "C_Unique$A$B". The order of the index columns is kept in both.
    for (int32_t i = 0; i < indexDef.GetColumnCount(); ++i) {
        const std::string& fieldName = indexDef.GetColumn(i)->FieldName();
        TVRDConstraintColumn column;
        column.SetFieldName(fieldName);
        constraint->Columns.push_back(std::move(column));
        name += '$';
        name += fieldName;
    }
    constraint->SetName(name);  // kept within 255 characters
    // The list owns the constraint; the caller gets a borrowed pointer and must not free it.
    return constraint;
}

}  // namespace vrd
