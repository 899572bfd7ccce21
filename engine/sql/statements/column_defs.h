#pragma once
// Column definitions as CREATE TABLE and ALTER TABLE ... ADD / MODIFY write
// them, and the index clauses of their column lists.
//
// Every attribute of a column carries a flag that says whether the statement
// wrote it: only written attributes are applied, so that MODIFY (C
// VARCHAR(80)) changes the type and size of C and keeps everything else it
// had. The parsed form is complete: a statement executes from it without
// going back to the text, any number of times.
//
// Applying them:
//  - ApplyColumnDef writes the written attributes of a column over an
//    advanced field definition (a new one for CREATE and ADD, the stored one
//    for MODIFY);
//  - FillIndexClauseDef turns an index clause into an advanced index
//    definition, naming unnamed clauses after their kind and columns
//    (C_PK$ID, C_Unique$A$B, i$NAME).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/data_types.h"

namespace vrd {

class TVRDVariant;
class TVRDAdvFieldDef;
struct TVRDAdvIndexDef;

struct TSQLFieldDef {
    TSQLFieldDef();
    ~TSQLFieldDef();
    TSQLFieldDef(const TSQLFieldDef&) = delete;
    TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

    std::string Name;
    bool IfNotExists = false;  // IF NOT EXISTS before the name (ALTER TABLE ... ADD)

    bool DataTypeGiven = false;
    vrd::DataType DataType = vrd::DataType::None;
    bool SizeGiven = false;
    uint32_t Size = 0;  // of string and byte-array types
    bool RequiredGiven = false;
    bool Required = false;  // NOT NULL (true) or NULL (false)

    bool IncrementGiven = false;
    int64_t Increment = 0;
    bool InitialValueGiven = false;
    int64_t InitialValue = 0;
    bool AutoincMinGiven = false;
    int64_t AutoincMin = 0;
    bool AutoincMaxGiven = false;
    int64_t AutoincMax = 0;
    bool CycledGiven = false;
    bool Cycled = false;

    bool BlobBlockSizeGiven = false;
    int32_t BlobBlockSize = 0;
    bool BlobAlgorithmGiven = false;
    uint8_t BlobAlgorithm = 0;
    bool BlobModeGiven = false;
    uint8_t BlobMode = 0;

    // Owned and never null; a null value when the attribute holds none
    // (DEFAULT NULL, NOMINVALUE).
    bool DefaultGiven = false;
    std::unique_ptr<TVRDVariant> DefaultValue;
    bool MinValueGiven = false;
    std::unique_ptr<TVRDVariant> MinValue;
    bool MaxValueGiven = false;
    std::unique_ptr<TVRDVariant> MaxValue;
};

class TSQLFieldDefs {
public:
    TSQLFieldDefs() = default;
    TSQLFieldDefs(const TSQLFieldDefs&) = delete;
    TSQLFieldDefs& operator=(const TSQLFieldDefs&) = delete;

    // A new definition with nothing written, appended.
    TSQLFieldDef* Add();
    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    TSQLFieldDef* Items(int32_t i) const { return items_.at(static_cast<size_t>(i)).get(); }

private:
    std::vector<std::unique_ptr<TSQLFieldDef>> items_;
};

// A column of an index as a statement names it.
struct TSQLIndexColumn {
    std::string Name;
    bool Descending = false;
    bool CaseInsensitive = false;
};

// A PRIMARY KEY, UNIQUE or INDEX clause of a column list.
struct TSQLIndexClause {
    std::string Name;  // empty when none was written
    bool Unique = false;
    bool Primary = false;
    std::vector<TSQLIndexColumn> Columns;
};

// The name, data type, size, requiredness, auto-increment settings, BLOB
// settings and copies of the three values, each only when written.
void ApplyColumnDef(TVRDAdvFieldDef& to, const TSQLFieldDef& from);

// The clause's name (or the one made from its kind and columns), its columns
// joined with ",", the descending and the case-insensitive ones likewise,
// and its options: 1 primary, 2 unique, 0 for a plain index.
void FillIndexClauseDef(TVRDAdvIndexDef& to, const TSQLIndexClause& from);

}  // namespace vrd
