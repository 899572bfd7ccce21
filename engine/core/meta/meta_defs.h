#pragma once
// Table metadata definitions: the fields, indexes and constraints that
// describe a table, the record layout that follows from the fields, and the
// stream form in which the three lists are kept in a table's metadata (its
// byte layout is drawn in meta_stream.h).
//
// Invariants:
//  - every short name (a definition's Name, a constraint's three names and its
//    columns' names) holds at most 255 characters: longer text is cut when it
//    is assigned;
//  - a NOT NULL or CHECK constraint stores its three names with a one-byte
//    count of length + 1, so names of 255 characters are refused when such a
//    constraint is given one (10160), and an index column refuses a field name
//    over 255 characters (10161): nothing that cannot be written back is ever
//    held;
//  - a field definition's MemorySize and StoredSize always follow from its
//    BaseType and Size (CalculateSizes); offsets are recomputed by the owner
//    (CalculateOffsets) after any change of the list;
//  - a list owns its definitions; a field's position in its list is its
//    field number.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/base/data_types.h"

namespace vrd {

namespace rtl {
class TStream;
}
class TVRDVariant;

inline constexpr int32_t kMaxShortNameLength = 255;
inline constexpr int32_t kDefaultBlobBlockSize = 102400;
inline constexpr int32_t kDefaultMaxIndexedSize = 20;

// Native codes of the two names the stream form cannot hold.

// Text cut to its first 255 characters, as every short name is.
std::string ToShortName(std::string_view text);

// A name compared as the definitions compare names: upper-cased with the
// locale's upper-casing.
std::string MetaNameKey(std::string_view name);

class TVRDMetaObjectDef {
public:
    TVRDMetaObjectDef() = default;
    virtual ~TVRDMetaObjectDef() = default;
    TVRDMetaObjectDef(const TVRDMetaObjectDef&) = delete;
    TVRDMetaObjectDef& operator=(const TVRDMetaObjectDef&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string_view name) { name_ = ToShortName(name); }

    int32_t ObjectId = -1;

    // Copies the members the kind defines from source, which must be of the
    // same kind.
    virtual void Assign(const TVRDMetaObjectDef& source);
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;

private:
    std::string name_;
};

// ---------------------------------------------------------------- fields

// The parsed form of a default value that is an expression (a function call
// such as the current date rather than a literal). The expression parser sits
// above the definitions: it derives its parsed default from this class and
// installs itself with SetDefaultExpressionHook.
class TVRDDefaultExpression {
public:
    virtual ~TVRDDefaultExpression() = default;
};

struct TDefaultExpressionHook {
    // Whether a default value is an expression rather than a literal.
    bool (*IsDefaultValueExpression)(const TVRDVariant& value) = nullptr;
    // Parses the default's text; null when the text does not parse.
    std::unique_ptr<TVRDDefaultExpression> (*TryParseValueText)(const std::string& text) = nullptr;
};

// Process-wide; without a hook no default value counts as an expression.
void SetDefaultExpressionHook(const TDefaultExpressionHook& hook);
TDefaultExpressionHook GetDefaultExpressionHook();

class TVRDFieldDef : public TVRDMetaObjectDef {
public:
    TVRDFieldDef();
    ~TVRDFieldDef() override;

    vrd::BaseType BaseType = vrd::BaseType::None;
    vrd::DataType DataType = vrd::DataType::None;
    int32_t Size = 0;
    int32_t StoredSize = 0;
    int32_t MemorySize = 0;
    int32_t StoredOffset = 0;
    int32_t MemoryOffset = 0;
    int32_t TableFieldNo = 0;  // set by a cursor for the fields it shows; never stored or copied
    std::unique_ptr<TVRDVariant> DefaultValue;  // never null; a null value when there is no default
    std::unique_ptr<TVRDDefaultExpression> DefaultExpression;  // present exactly when the default is an expression
    uint8_t BlobCompressionAlgorithm = 0;
    uint8_t BlobCompressionMode = 0;
    int32_t BlobBlockSize = kDefaultBlobBlockSize;
    int64_t AutoincIncrement = 1;
    int64_t AutoincInitialValue = 0;
    int64_t AutoincMinValue = 0;
    int64_t AutoincMaxValue = INT64_MAX;
    bool AutoincCycled = false;

    // Sets the engine data type and its base type, then the size and the
    // sizes that follow. An engine type without a base type raises 30007.
    void SetDataType(vrd::DataType dataType, int32_t size);
    void CalculateSizes();
    void UpdateDefaultExpression();

    void Assign(const TVRDMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
};

// ---------------------------------------------------------------- indexes

class TVRDIndexColumn {
public:
    const std::string& FieldName() const { return fieldName_; }
    // Refuses a name over 255 characters (10161): its length is stored in one byte.
    void SetFieldName(std::string_view name);

    bool Descending = false;
    bool CaseInsensitive = false;
    int32_t MaxIndexedSize = 0;

private:
    std::string fieldName_;
};

using TStringList = std::vector<std::string>;

class TVRDIndexDef : public TVRDMetaObjectDef {
public:
    TVRDIndexDef();
    ~TVRDIndexDef() override;

    uint8_t Reserved = 0;
    bool Unique = false;
    bool Primary = false;
    int32_t RootPageNo = -1;
    bool Temporary = false;  // one session's index; never stored
    int32_t SessionId = -1;
    int32_t ChangeCount = 0;  // kept by the index manager; not stored

    TVRDIndexColumn* GetColumn(int32_t i) const;
    int32_t GetColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    // New empty columns at the end, or surplus ones freed.
    void SetColumnCount(int32_t n);
    // names, orders ("DESC" descending) and cases ("NO_CASE" insensitive) of
    // equal length; every column gets MaxIndexedSize 20.
    void SetColumns(const TStringList& names, const TStringList& orders, const TStringList& cases);

    void Assign(const TVRDMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

private:
    std::vector<std::unique_ptr<TVRDIndexColumn>> columns_;
};

// ---------------------------------------------------------------- constraints

enum TVRDConstraintKind : uint8_t {
    ckPrimaryKey = 0,
    ckUnique = 2,
    ckNotNull = 3,
    ckCheck = 4,
};

struct TConstraintNameCodes;

class TVRDConstraintDef : public TVRDMetaObjectDef {
public:
    const uint8_t Kind;

    const std::string& AuxName() const { return auxName_; }
    const std::string& TableName() const { return tableName_; }
    const std::string& TargetName() const { return targetName_; }
    // Each cut to 255 characters; a NOT NULL or CHECK constraint refuses a
    // name that is still 255 characters long (10160).
    void SetAuxName(std::string_view name) { SetPairName(auxName_, name); }
    void SetTableName(std::string_view name) { SetPairName(tableName_, name); }
    void SetTargetName(std::string_view name) { SetPairName(targetName_, name); }

    int32_t AuxId = 0;
    int32_t TableId = 0;
    int32_t TargetId = 0;  // the constrained field's or the enforcing index's object id

    // The longest pair name this kind can store.
    int32_t MaxPairNameLength() const;

    void Assign(const TVRDMetaObjectDef& source) override;

protected:
    explicit TVRDConstraintDef(uint8_t kind) : Kind(kind) {}

    // The three ids and the three names in the form of NOT NULL and CHECK
    // (one-byte counts) or of UNIQUE and PRIMARY KEY (four-byte counts).
    void LoadPairs(rtl::TStream& stream, const TConstraintNameCodes& codes);
    void SavePairs(rtl::TStream& stream, const TConstraintNameCodes& codes) const;

private:
    void SetPairName(std::string& member, std::string_view name);

    std::string auxName_;
    std::string tableName_;
    std::string targetName_;
};

class TVRDConstraintDefNotNull : public TVRDConstraintDef {
public:
    TVRDConstraintDefNotNull() : TVRDConstraintDef(ckNotNull) {}
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
};

class TVRDConstraintDefCheck : public TVRDConstraintDef {
public:
    TVRDConstraintDefCheck();
    ~TVRDConstraintDefCheck() override;

    std::unique_ptr<TVRDVariant> MinValue;  // never null; a null value: no bound
    std::unique_ptr<TVRDVariant> MaxValue;

    void Assign(const TVRDMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;
};

struct TVRDConstraintColumn {
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string_view name) { fieldName_ = ToShortName(name); }
    int32_t FieldId = 0;

private:
    std::string fieldName_;
};

class TVRDConstraintDefUnique : public TVRDConstraintDef {
public:
    TVRDConstraintDefUnique() : TVRDConstraintDef(ckUnique) {}

    std::vector<TVRDConstraintColumn> Columns;

    void Assign(const TVRDMetaObjectDef& source) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

protected:
    explicit TVRDConstraintDefUnique(uint8_t kind) : TVRDConstraintDef(kind) {}
};

class TVRDConstraintDefPrimary : public TVRDConstraintDefUnique {
public:
    TVRDConstraintDefPrimary() : TVRDConstraintDefUnique(ckPrimaryKey) {}
};

// ---------------------------------------------------------------- lists

class TVRDMetaObjectDefs {
public:
    TVRDMetaObjectDefs() = default;
    virtual ~TVRDMetaObjectDefs();
    TVRDMetaObjectDefs(const TVRDMetaObjectDefs&) = delete;
    TVRDMetaObjectDefs& operator=(const TVRDMetaObjectDefs&) = delete;

    virtual int32_t GetCount() const { return static_cast<int32_t>(items_.size()); }
    // Appends def and returns its position.
    virtual int32_t InternalAdd(std::unique_ptr<TVRDMetaObjectDef> def);
    // Creates an item of the list's class and appends it (30339 in the base).
    virtual TVRDMetaObjectDef* InternalAddCreated();
    virtual void LoadFromStream(rtl::TStream& stream);
    virtual void SaveToStream(rtl::TStream& stream) const;
    // Copies every item of other; a repeated name raises 10424.
    virtual void Assign(const TVRDMetaObjectDefs& other);
    virtual void Delete(int32_t i);
    virtual void Insert(int32_t i, std::unique_ptr<TVRDMetaObjectDef> def);
    virtual void Move(int32_t from, int32_t to);
    virtual void Clear();

    // Inline: every field write and every key change of a row reads it.
    TVRDMetaObjectDef* GetItem(int32_t i) const {
        if (static_cast<uint32_t>(i) >= items_.size()) RaiseOutOfBounds(i);
        return items_[static_cast<size_t>(i)].get();
    }
    // Every item in order, for a walk over the whole list without GetItem's
    // bounds check on each step (the list must not change during the walk).
    std::span<const std::unique_ptr<TVRDMetaObjectDef>> Items() const { return items_; }
    // Frees the item at i and puts def there.
    void SetItem(int32_t i, std::unique_ptr<TVRDMetaObjectDef> def);
    int32_t IndexOf(std::string_view name) const;
    TVRDMetaObjectDef* Find(std::string_view name) const;
    int32_t IndexOfObjectId(int32_t id) const;
    TVRDMetaObjectDef* FindByObjectId(int32_t id) const;

protected:
    virtual const char* ClassName() const { return "TVRDMetaObjectDefs"; }
    // Refuses an item of another kind than the list holds.
    virtual void CheckItem(const TVRDMetaObjectDef& def) const {}
    void CheckIndex(int32_t i, int32_t limit) const;
    [[noreturn]] static void RaiseOutOfBounds(int32_t i);
    // The fewest bytes one item takes in the stream.
    virtual int64_t MinItemStreamSize() const;
    // Reads a list count and checks that count items of at least minItemBytes
    // each can be present.
    static int32_t ReadCount(rtl::TStream& stream, int64_t minItemBytes);

    std::vector<std::unique_ptr<TVRDMetaObjectDef>> items_;
};

class TVRDFieldDefs : public TVRDMetaObjectDefs {
public:
    TVRDMetaObjectDef* InternalAddCreated() override;
    void LoadFromStream(rtl::TStream& stream) override;

    TVRDFieldDef* GetFieldDef(int32_t i) const { return static_cast<TVRDFieldDef*>(GetItem(i)); }
    TVRDFieldDef* AddFieldDef();
    TVRDFieldDef* FindFieldDef(std::string_view name) const { return static_cast<TVRDFieldDef*>(Find(name)); }

    // Bytes of the null bitmap: one bit per field.
    int32_t GetNullBitmapSize() const { return (GetCount() + 7) / 8; }
    void CalculateOffsets();
    int32_t GetMemoryRecordSize() const;
    int32_t GetStoredRecordSize() const;

protected:
    const char* ClassName() const override { return "TVRDFieldDefs"; }
    void CheckItem(const TVRDMetaObjectDef& def) const override;
};

class TVRDIndexDefs : public TVRDMetaObjectDefs {
public:
    TVRDMetaObjectDef* InternalAddCreated() override;
    void SaveToStream(rtl::TStream& stream) const override;  // non-temporary definitions only
    virtual TVRDIndexDef* GetIndexDef(int32_t i) const { return static_cast<TVRDIndexDef*>(GetItem(i)); }
    virtual void SetIndexDef(int32_t i, std::unique_ptr<TVRDIndexDef> def) { SetItem(i, std::move(def)); }

    TVRDIndexDef* AddIndexDef();
    TVRDIndexDef* FindIndexDef(std::string_view name) const { return static_cast<TVRDIndexDef*>(Find(name)); }

    // The object id of the first index whose leading columns fit the names
    // with their order and case marks, or -1. A null list raises 10389-10391.
    int32_t FindIndexForFields(const TStringList* names, const TStringList* orders, const TVRDFieldDefs* fieldDefs,
                               int32_t sessionId, const TStringList* cases) const;
    bool HasIndexForFields(const TStringList* names, const TStringList* orders, const TVRDFieldDefs* fieldDefs,
                           int32_t sessionId, const TStringList* cases) const {
        return FindIndexForFields(names, orders, fieldDefs, sessionId, cases) != -1;
    }

protected:
    const char* ClassName() const override { return "TVRDIndexDefs"; }
    int64_t MinItemStreamSize() const override;
    void CheckItem(const TVRDMetaObjectDef& def) const override;
};

class TVRDConstraintDefs : public TVRDMetaObjectDefs {
public:
    TVRDConstraintDefNotNull* AddNotNull();
    TVRDConstraintDefCheck* AddCheck();
    TVRDConstraintDefPrimary* AddPrimaryKey();
    TVRDConstraintDefUnique* AddUnique();
    TVRDConstraintDef* GetConstraintDef(int32_t i) const { return static_cast<TVRDConstraintDef*>(GetItem(i)); }

    void Assign(const TVRDMetaObjectDefs& other) override;
    void LoadFromStream(rtl::TStream& stream) override;
    void SaveToStream(rtl::TStream& stream) const override;

protected:
    const char* ClassName() const override { return "TVRDConstraintDefs"; }
    void CheckItem(const TVRDMetaObjectDef& def) const override;

private:
    // A new constraint of that kind, appended; null for a kind that does not exist.
    TVRDConstraintDef* AddOfKind(uint8_t kind);
};

// The constraint that enforces a primary or unique index, appended to
// constraintDefs: "C_PK" or "C_Unique" followed by "$" and each column name
// (kept within 255 characters), naming the index as its target. Null for any
// other index.
TVRDConstraintDef* IndexDefToConstraintDef(const TVRDIndexDef& indexDef, TVRDConstraintDefs& constraintDefs);

}  // namespace vrd
