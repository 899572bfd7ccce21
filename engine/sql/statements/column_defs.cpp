/*
 * Carries parsed column attributes and index clauses over into the advanced definitions that
 * tables are made and altered from.
 */
#include "engine/sql/statements/column_defs.h"

#include "engine/core/values/variant.h"
#include "engine/sql/defs/adv_defs.h"

namespace vrd {

TSQLFieldDef::TSQLFieldDef()
    : DefaultValue(std::make_unique<TVRDVariant>()),
      MinValue(std::make_unique<TVRDVariant>()),
      MaxValue(std::make_unique<TVRDVariant>()) {}

// Defined here because the header only declares TVRDVariant, and unique_ptr needs the complete
// type to delete it.
TSQLFieldDef::~TSQLFieldDef() = default;

TSQLFieldDef* TSQLFieldDefs::Add() {
    items_.push_back(std::make_unique<TSQLFieldDef>());
    // Stays valid as more definitions are added: the vector moves its unique_ptrs, not the
    // definitions they own.
    return items_.back().get();
}

void ApplyColumnDef(TVRDAdvFieldDef& to, const TSQLFieldDef& from) {
    to.Name = from.Name;
    if (from.DataTypeGiven) to.DataType = from.DataType;
    if (from.SizeGiven) to.Size = static_cast<int32_t>(from.Size);
    if (from.RequiredGiven) to.Required = from.Required;
    if (from.IncrementGiven) to.AutoincIncrement = from.Increment;
    if (from.InitialValueGiven) to.AutoincInitialValue = from.InitialValue;
    if (from.AutoincMinGiven) to.AutoincMinValue = from.AutoincMin;
    if (from.AutoincMaxGiven) to.AutoincMaxValue = from.AutoincMax;
    if (from.CycledGiven) to.AutoincCycled = from.Cycled;
    if (from.BlobBlockSizeGiven) to.BlobBlockSize = from.BlobBlockSize;
    if (from.BlobAlgorithmGiven) to.BlobCompressionAlgorithm = from.BlobAlgorithm;
    if (from.BlobModeGiven) to.BlobCompressionMode = from.BlobMode;
    // The flag, not the value, decides: a written DEFAULT NULL replaces a stored default with
    // null, while a missing DEFAULT leaves it alone.
    if (from.DefaultGiven) to.DefaultValue->Assign(*from.DefaultValue, true);
    if (from.MinValueGiven) to.MinValue->Assign(*from.MinValue, true);
    if (from.MaxValueGiven) to.MaxValue->Assign(*from.MaxValue, true);
}

void FillIndexClauseDef(TVRDAdvIndexDef& to, const TSQLIndexClause& from) {
    std::string name = from.Name;
    if (name.empty()) {
        name = from.Primary ? "C_PK" : from.Unique ? "C_Unique" : "i";
        for (const TSQLIndexColumn& column : from.Columns) name += "$" + column.Name;
    }
    // Keeps the clause's column order and puts commas only between chosen columns. For A, B
    // descending and C descending, Fields is "A,B,C" and DescFields "B,C"; when no column
    // qualifies the text is empty.
    auto join = [&](auto wanted) {
        std::string text;
        bool first = true;
        for (const TSQLIndexColumn& column : from.Columns) {
            if (!wanted(column)) continue;
            if (!first) text += ",";
            text += column.Name;
            first = false;
        }
        return text;
    };
    to.Name = name;
    to.Fields = join([](const TSQLIndexColumn&) { return true; });
    to.DescFields = join([](const TSQLIndexColumn& c) { return c.Descending; });
    to.CaseInsFields = join([](const TSQLIndexColumn& c) { return c.CaseInsensitive; });
    to.Options = from.Unique ? 2 : from.Primary ? 1 : 0;
}

}  // namespace vrd
