// A table with one field of every catalogue type goes engine → advanced →
// engine and framework → advanced → framework, and comes back whole (as far
// as each form can hold it).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/defs/def_conversions.h"

namespace vrd {
namespace {

struct Row {
    DataType type;
    int32_t size;  // as the engine declares it
};

// Walks the DataType values 1 to 36 by number, so a type added beyond 36 stays untested until the
// bound is raised. The position in the result is the value less one, and the tests use that
// position to decide which settings a field gets.
std::vector<Row> EveryCatalogueType() {
    std::vector<Row> rows;
    for (int t = 1; t <= 36; ++t) {
        const auto type = static_cast<DataType>(t);
        int32_t size = 0;
        // The length grows with the type number, so two text types never share one by accident and
        // a mixed-up size shows. Guid takes 38 instead.
        if (IsStringDataType(type)) size = type == DataType::Guid ? 38 : 10 + t;
        if (IsBytesDataType(type)) size = 16;
        rows.push_back({type, size});
    }
    return rows;
}

// Gives each type its own field name. The index columns below, such as F_INTEGER, are spelled out
// by hand and depend on what DataTypeToName returns.
std::string NameOf(const Row& r) { return "F_" + DataTypeToName(r.type); }

// Null equals only null. Other values are compared as text, so a value may change its type on the
// way and still match: the text "7" equals the integer 7.
bool SameValue(const TVRDVariant& a, const TVRDVariant& b) {
    if (a.IsNull() || b.IsNull()) return a.IsNull() == b.IsNull();
    return a.GetAsString() == b.GetAsString();
}

// The engine table: every field with a default, the odd ones NOT NULL,
// numbers with limits, auto-increment and BLOB settings; a primary index, a
// unique index over a text and a number with their indexed lengths.
struct EngineTable {
    TVRDFieldDefs fields;
    TVRDConstraintDefs constraints;
    TVRDIndexDefs indexes;

    // The order of the steps matters, because the test compares constraints by position. Field by
    // field, NOT NULL comes before the check, and the constraints of the indexes follow after all
    // the fields, which is the order the conversion back must produce.
    EngineTable() {
        const std::vector<Row> rows = EveryCatalogueType();
        for (size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            TVRDFieldDef* f = fields.AddFieldDef();
            f->SetName(NameOf(r));
            f->SetDataType(r.type, r.size);
            // Starts at 100 so that an object id never equals a position, and taking one for the
            // other would show.
            f->ObjectId = 100 + static_cast<int32_t>(i);
            f->DefaultValue->SetAsString("7");
            if (IsAutoincDataType(r.type)) {
                // These values differ from the defaults of a new advanced definition, such as
                // increment 1 and maximum INT64_MAX, so a setting lost on the way cannot pass for
                // one that was kept.
                f->AutoincIncrement = 5;
                f->AutoincInitialValue = 10;
                f->AutoincMinValue = 2;
                f->AutoincMaxValue = 1000;
                f->AutoincCycled = true;
            }
            if (IsBlobDataType(r.type)) {
                // Cycles through 1, 2 and 3, so BLOB fields next to each other carry different
                // algorithms.
                f->BlobCompressionAlgorithm = static_cast<uint8_t>(1 + i % 3);
                f->BlobCompressionMode = 6;
                // Must not be 0, which the conversion would replace by the default block size.
                f->BlobBlockSize = 4096;
            }
            if (i % 2 == 1) {
                TVRDConstraintDef* nn = constraints.AddNotNull();
                // Both links are needed: the conversions find the field by id, while the test
                // compares the target name, since object ids do not come back.
                nn->SetTargetName(f->Name());
                nn->TargetId = f->ObjectId;
            }
            // Asks for the base type, so types stored as numbers count too, whatever their
            // declared type.
            if (IsNumericBaseType(f->BaseType)) {
                TVRDConstraintDefCheck* check = constraints.AddCheck();
                check->SetTargetName(f->Name());
                check->TargetId = f->ObjectId;
                check->MinValue->SetAsInteger(1);
                // Positions 0, 3, 6 and so on keep a null maximum, which must come back as null
                // and not as some number.
                if (i % 3 != 0) check->MaxValue->SetAsInteger(100);  // some with a minimum only
            }
        }
        // Runs once the field list is complete, because the offset of a field depends on the
        // fields before it. The test compares MemoryOffset with what the conversion works out for
        // itself.
        fields.CalculateOffsets();
        TVRDIndexDef* pk = indexes.AddIndexDef();
        pk->SetName("PK");
        pk->Primary = pk->Unique = true;
        pk->SetColumnCount(1);
        pk->GetColumn(0)->SetFieldName("F_INTEGER");
        // A number has no indexed length of its own and comes back with 20, so it must be declared
        // as 20 here to compare equal. The same goes for F_DATE below; the 8 of F_STRING is the
        // length that really has to survive.
        pk->GetColumn(0)->MaxIndexedSize = 20;
        TVRDIndexDef* uq = indexes.AddIndexDef();
        uq->SetName("UQ");
        uq->Unique = true;
        uq->SetColumnCount(2);
        uq->GetColumn(0)->SetFieldName("F_STRING");
        uq->GetColumn(0)->MaxIndexedSize = 8;
        // Case-insensitive is set on the first column only and descending on the second only, so a
        // flag applied to the whole index would show.
        uq->GetColumn(0)->CaseInsensitive = true;
        uq->GetColumn(1)->SetFieldName("F_DATE");
        uq->GetColumn(1)->MaxIndexedSize = 20;
        uq->GetColumn(1)->Descending = true;
        // Comes last so that the primary and unique constraints stand behind those of the fields.
        for (int32_t i = 0; i < indexes.GetCount(); ++i) IndexDefToConstraintDef(*indexes.GetIndexDef(i), constraints);
    }
};

TEST(DefinitionRoundTrips, EveryCatalogueTypeComesBackWhole) {
    const std::vector<Row> rows = EveryCatalogueType();
    const EngineTable table;

    // engine → advanced → engine
    TVRDAdvFieldDefs adv;
    // The table serves as its own dataset, so both arguments are the same list and no field is
    // left out or moved.
    EngineDefsToAdvFieldDefs(table.fields, table.fields, table.constraints, adv);
    TVRDAdvIndexDefs advIndexes;
    EngineIndexDefsToAdvIndexDefs(table.indexes, advIndexes);
    data::TFieldDefs framework;
    // The framework fields must exist before the indexes are converted back, since they tell which
    // columns are texts.
    EngineDefsToFieldDefs(table.fields, table.constraints, framework);
    TVRDIndexDefs indexes;
    AdvIndexDefsToEngineIndexDefs(advIndexes, indexes, framework);
    TVRDFieldDefs fields;
    TVRDConstraintDefs constraints;
    // Takes the indexes just rebuilt, because the primary and unique constraints are derived from
    // them and would otherwise be absent from the result.
    AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);

    // framework → advanced → framework
    data::TFieldDefs frameworkBack;
    TVRDAdvFieldDefs viaFramework;
    FieldDefsToAdvFieldDefs(framework, viaFramework);
    AdvFieldDefsToFieldDefs(viaFramework, frameworkBack);

    // The counts must match before the loop below reads the lists by position.
    ASSERT_EQ(fields.GetCount(), static_cast<int32_t>(rows.size()));
    ASSERT_EQ(frameworkBack.Count(), static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const TVRDFieldDef& a = *table.fields.GetFieldDef(static_cast<int32_t>(i));
        const TVRDFieldDef& b = *fields.GetFieldDef(static_cast<int32_t>(i));
        SCOPED_TRACE(a.Name());
        // Every attribute but the object id, which the storage gives.
        EXPECT_EQ(b.Name(), a.Name());
        EXPECT_EQ(b.DataType, a.DataType);
        EXPECT_EQ(b.BaseType, a.BaseType);
        EXPECT_EQ(b.Size, a.Size);
        EXPECT_EQ(b.MemorySize, a.MemorySize);
        EXPECT_EQ(b.MemoryOffset, a.MemoryOffset);
        EXPECT_TRUE(SameValue(*b.DefaultValue, *a.DefaultValue));
        EXPECT_EQ(b.BlobCompressionAlgorithm, a.BlobCompressionAlgorithm);
        EXPECT_EQ(b.BlobCompressionMode, a.BlobCompressionMode);
        EXPECT_EQ(b.BlobBlockSize, a.BlobBlockSize);
        EXPECT_EQ(b.AutoincIncrement, a.AutoincIncrement);
        EXPECT_EQ(b.AutoincInitialValue, a.AutoincInitialValue);
        EXPECT_EQ(b.AutoincMinValue, a.AutoincMinValue);
        EXPECT_EQ(b.AutoincMaxValue, a.AutoincMaxValue);
        EXPECT_EQ(b.AutoincCycled, a.AutoincCycled);
        // The object id does survive the first step, as FieldId of the advanced definition; only
        // the rebuilt engine field is left out of the comparison.
        EXPECT_EQ(adv.Items(static_cast<int32_t>(i))->FieldId, a.ObjectId);

        // The framework keeps name, field type, size and required.
        EXPECT_EQ(frameworkBack[static_cast<int>(i)].Name, framework[static_cast<int>(i)].Name);
        EXPECT_EQ(frameworkBack[static_cast<int>(i)].DataType, framework[static_cast<int>(i)].DataType);
        EXPECT_EQ(frameworkBack[static_cast<int>(i)].Size, framework[static_cast<int>(i)].Size);
        EXPECT_EQ(frameworkBack[static_cast<int>(i)].Required, framework[static_cast<int>(i)].Required);
        // Odd positions have a NOT NULL constraint, but an auto-increment field stays optional in
        // the framework even with one.
        EXPECT_EQ(framework[static_cast<int>(i)].Required, i % 2 == 1 && !IsAutoincDataType(rows[i].type));
    }

    // The constraints: the same kinds over the same fields or indexes, with
    // the same limits, in the same order.
    ASSERT_EQ(constraints.GetCount(), table.constraints.GetCount());
    for (int32_t i = 0; i < constraints.GetCount(); ++i) {
        const TVRDConstraintDef& a = *table.constraints.GetConstraintDef(i);
        const TVRDConstraintDef& b = *constraints.GetConstraintDef(i);
        SCOPED_TRACE(a.TargetName());
        EXPECT_EQ(b.Kind, a.Kind);
        EXPECT_EQ(b.TargetName(), a.TargetName());
        EXPECT_EQ(b.Name(), a.Name());
        // Only checks carry limits, so the casts are limited to that kind.
        if (a.Kind == ckCheck) {
            const auto& ca = static_cast<const TVRDConstraintDefCheck&>(a);
            const auto& cb = static_cast<const TVRDConstraintDefCheck&>(b);
            EXPECT_TRUE(SameValue(*cb.MinValue, *ca.MinValue));
            EXPECT_TRUE(SameValue(*cb.MaxValue, *ca.MaxValue));
        }
    }

    // The indexes.
    ASSERT_EQ(indexes.GetCount(), table.indexes.GetCount());
    for (int32_t i = 0; i < indexes.GetCount(); ++i) {
        const TVRDIndexDef& a = *table.indexes.GetIndexDef(i);
        const TVRDIndexDef& b = *indexes.GetIndexDef(i);
        SCOPED_TRACE(a.Name());
        EXPECT_EQ(b.Name(), a.Name());
        EXPECT_EQ(b.Primary, a.Primary);
        EXPECT_EQ(b.Unique, a.Unique);
        EXPECT_EQ(b.Temporary, a.Temporary);
        // Guards the column loop, which reads both indexes by the same number.
        ASSERT_EQ(b.GetColumnCount(), a.GetColumnCount());
        for (int32_t c = 0; c < a.GetColumnCount(); ++c) {
            EXPECT_EQ(b.GetColumn(c)->FieldName(), a.GetColumn(c)->FieldName());
            EXPECT_EQ(b.GetColumn(c)->Descending, a.GetColumn(c)->Descending);
            EXPECT_EQ(b.GetColumn(c)->CaseInsensitive, a.GetColumn(c)->CaseInsensitive);
            EXPECT_EQ(b.GetColumn(c)->MaxIndexedSize, a.GetColumn(c)->MaxIndexedSize);
        }
    }
}

TEST(DefinitionRoundTrips, FrameworkIndexesComeBackWithTheirOptions) {
    data::TIndexDefs from;
    from.Add("PK", "ID", data::ixPrimary | data::ixUnique);
    // Each list names only one of the two columns, so neither option may appear on the way back
    // and Options must stay 0.
    data::TIndexDef& mixed = from.Add("MIXED", "NOME;CPF", 0);
    mixed.DescFields = "CPF";
    mixed.CaseInsFields = "NOME";
    data::TIndexDef& allDesc = from.Add("ALLDESC", "NOME;CPF", data::ixDescending | data::ixCaseInsensitive);
    // The lists are filled in along with the options, so the comparison covers both ways of saying
    // that every column is meant.
    allDesc.DescFields = "NOME;CPF";
    allDesc.CaseInsFields = "NOME;CPF";
    TVRDAdvIndexDefs adv;
    IndexDefsToAdvIndexDefs(from, adv);
    // A framework index has no indexed lengths and no temporary mark, so the advanced form gets an
    // empty list and false.
    EXPECT_EQ(adv.Items(1)->MaxIndexedSizes, "");
    EXPECT_FALSE(adv.Items(1)->Temporary);
    data::TIndexDefs back;
    AdvIndexDefsToIndexDefs(adv, back);
    ASSERT_EQ(back.Count(), from.Count());
    for (int i = 0; i < from.Count(); ++i) {
        SCOPED_TRACE(from[i].Name);
        EXPECT_EQ(back[i].Name, from[i].Name);
        EXPECT_EQ(back[i].Fields, from[i].Fields);
        EXPECT_EQ(back[i].DescFields, from[i].DescFields);
        EXPECT_EQ(back[i].CaseInsFields, from[i].CaseInsFields);
        EXPECT_EQ(back[i].Options, from[i].Options);
    }
    // Every column listed as descending gives the option, when it was missing.
    adv.Items(1)->DescFields = " nome;cpf ";
    // The list matches in spite of its lower case and the spaces around it. The call also refills
    // the list from before, so position 1 is still MIXED. NOME alone is case-insensitive, so that
    // option stays unset.
    AdvIndexDefsToIndexDefs(adv, back);
    EXPECT_EQ(back[1].Options, data::ixDescending);
}

}  // namespace
}  // namespace vrd
