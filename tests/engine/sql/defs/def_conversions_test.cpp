/*
 * Tests the conversions between framework, advanced and engine definitions, one rule at a time.
 * Indexes are converted first, because the field conversion reads the finished engine indexes to
 * build primary-key and unique constraints, while NOT NULL and check constraints come from the
 * advanced fields themselves. In the other direction constraints reach their fields through object
 * ids, so the tests set ObjectId and TargetId in pairs. Refusals are checked by both native error
 * code and message text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/defs/def_conversions.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

// Framework definitions of a small guest table.
void GuestFields(data::TFieldDefs& defs) {
    defs.Clear();
    defs.Add("CODIGO", rtl::ftAutoInc);
    defs.Add("NOME", rtl::ftString, 60);
    defs.Add("CPF", rtl::ftString, 14);
    defs.Add("IDADE", rtl::ftInteger);
}

// Keeps the list order, so comparing the result checks the order of the constraints along with
// their names.
std::vector<std::string> ConstraintNames(const TVRDConstraintDefs& defs) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < defs.GetCount(); ++i) names.push_back(defs.GetConstraintDef(i)->Name());
    return names;
}

TEST(IndexConversions, PrimaryAndUniqueIndexesGiveTheirConstraints) {
    data::TFieldDefs fields;
    GuestFields(fields);
    TVRDAdvIndexDefs adv;
    *adv.Add() = {"PK_GUEST", "CODIGO", "", "", data::ixPrimary | data::ixUnique, "", false};
    *adv.Add() = {"UQ_NOME_CPF", "NOME;CPF", "", "", data::ixUnique, "", false};
    *adv.Add() = {"BY_AGE", "IDADE", "", "", 0, "", false};
    TVRDIndexDefs indexes;
    // The framework fields are needed here as well, since the type of a column decides whether an
    // indexed length applies to it.
    AdvIndexDefsToEngineIndexDefs(adv, indexes, fields);

    TVRDAdvFieldDefs advFields;
    FieldDefsToAdvFieldDefs(fields, advFields);
    TVRDFieldDefs engineFields;
    TVRDConstraintDefs constraints;
    // BY_AGE is neither primary nor unique, so three indexes give only two constraints.
    AdvFieldDefsToEngineDefs(advFields, engineFields, indexes, false, constraints);
    // A name is made of the kind and the column names joined by "$": the unique index over
    // NOME;CPF gives C_Unique$NOME$CPF. The name of the index plays no part in it.
    EXPECT_EQ(ConstraintNames(constraints), (std::vector<std::string>{"C_PK$CODIGO", "C_Unique$NOME$CPF"}));
    const auto& unique = static_cast<const TVRDConstraintDefUnique&>(*constraints.GetConstraintDef(1));
    // The index name is kept as the target, which is how the constraint still leads back to its
    // index.
    EXPECT_EQ(unique.TargetName(), "UQ_NOME_CPF");
    ASSERT_EQ(unique.Columns.size(), 2u);
    EXPECT_EQ(unique.Columns[1].FieldName(), "CPF");
}

TEST(IndexConversions, ColumnListsAndIndexedLengths) {
    data::TFieldDefs fields;
    GuestFields(fields);
    struct Case {
        const char* fields;
        const char* sizes;
        const char* desc;
        const char* caseIns;
        uint8_t options;
        // One expected entry per column in the three vectors. For "30;4;" NOME gets 30, the 4 is
        // ignored because IDADE is an integer, and the empty third entry leaves CPF at 20.
        std::vector<int32_t> lengths;
        std::vector<bool> descending;
        std::vector<bool> caseless;
    } cases[] = {
        // "," and ";" separate alike; no lengths: 20 each.
        {"NOME,CPF", "", "", "", 0, {20, 20}, {false, false}, {false, false}},
        {"NOME; CPF", "", "", "", 0, {20, 20}, {false, false}, {false, false}},
        // Lengths count for texts only; an empty entry is 20.
        {"NOME;IDADE;CPF", "30;4;", "", "", 0, {30, 20, 20}, {false, false, false}, {false, false, false}},
        // Listed columns, or every column when the list is empty and the option says so.
        {"NOME;CPF", "", "cpf", "NOME", 0, {20, 20}, {false, true}, {true, false}},
        {"NOME;CPF", "", "", "", data::ixDescending | data::ixCaseInsensitive, {20, 20}, {true, true}, {true, true}},
    };
    for (const Case& c : cases) {
        TVRDIndexDef def;
        // The case-insensitive list goes before the descending one here, the reverse of their
        // order in Case.
        FillEngineIndexDef(def, "IX", c.fields, fields, c.sizes, c.caseIns, c.desc, false, c.options);
        // Stops the test on a wrong column count, since the loop below uses the column number to
        // index the expected vectors.
        ASSERT_EQ(def.GetColumnCount(), static_cast<int32_t>(c.lengths.size())) << c.fields;
        for (int32_t i = 0; i < def.GetColumnCount(); ++i) {
            SCOPED_TRACE(std::string(c.fields) + " column " + std::to_string(i));
            EXPECT_EQ(def.GetColumn(i)->MaxIndexedSize, c.lengths[static_cast<size_t>(i)]);
            EXPECT_EQ(def.GetColumn(i)->Descending, c.descending[static_cast<size_t>(i)]);
            EXPECT_EQ(def.GetColumn(i)->CaseInsensitive, c.caseless[static_cast<size_t>(i)]);
        }
    }
}

TEST(FieldConversions, BlobBlockSizeZeroBecomesTheDefault) {
    TVRDAdvFieldDefs adv;
    TVRDAdvFieldDef* blob = adv.Add();
    blob->Name = "FOTO";
    blob->DataType = DataType::Blob;
    blob->BlobBlockSize = 0;
    TVRDAdvFieldDef* memo = adv.Add();
    memo->Name = "OBS";
    memo->DataType = DataType::Memo;
    // A size other than zero must pass through unchanged, which shows that the default replaces
    // zero only.
    memo->BlobBlockSize = 4096;
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);
    EXPECT_EQ(fields.GetFieldDef(0)->BlobBlockSize, kDefaultBlobBlockSize);
    EXPECT_EQ(fields.GetFieldDef(1)->BlobBlockSize, 4096);
}

TEST(FieldConversions, NotNullMakesTheFrameworkFieldRequiredUnlessTheEngineFillsIt) {
    struct Case {
        DataType type;
        bool required;
    } cases[] = {
        {DataType::Integer, true},         {DataType::String, true},          {DataType::AutoInc, false},
        {DataType::AutoIncLargeInt, false}, {DataType::AutoIncWord, false}, {DataType::LargeInt, true},
    };
    for (const Case& c : cases) {
        TVRDFieldDefs fields;
        TVRDFieldDef* f = fields.AddFieldDef();
        f->SetName("F");
        // Only the text type is declared with a length; the other types here take 0.
        f->SetDataType(c.type, c.type == DataType::String ? 10 : 0);
        f->ObjectId = 7;
        TVRDConstraintDefs constraints;
        // The constraint finds its field by object id, so TargetId must repeat the 7 given above.
        // The constraint is there for the auto-increment types too, and the framework field still
        // must not become required, as the engine supplies the value.
        constraints.AddNotNull()->TargetId = 7;
        data::TFieldDefs framework;
        EngineDefsToFieldDefs(fields, constraints, framework);
        EXPECT_EQ(framework[0].Required, c.required) << DataTypeToName(c.type);
    }
    // The temporary result tables of the engine get no constraints of their fields.
    TVRDAdvFieldDefs adv;
    TVRDAdvFieldDef* a = adv.Add();
    a->Name = "N";
    a->DataType = DataType::Integer;
    a->Required = true;
    a->MinValue->SetAsInteger(0);
    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
    TVRDConstraintDefs constraints;
    // The fourth argument is what marks a temporary result table; the input is the same in both
    // calls.
    AdvFieldDefsToEngineDefs(adv, fields, indexes, true, constraints);
    EXPECT_EQ(constraints.GetCount(), 0);
    AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);
    // One NOT NULL from Required and one check from MinValue; a limit of 0 counts as a limit,
    // because only null means none.
    EXPECT_EQ(constraints.GetCount(), 2);
}

// A constraint kind the conversions do not know.
class OtherConstraint : public TVRDConstraintDef {
public:
    OtherConstraint() : TVRDConstraintDef(1) {}
};

TEST(Conversions, RefusalsKeepTheirCodes) {
    data::TFieldDefs fields;
    GuestFields(fields);
    TVRDFieldDefs engine;
    TVRDFieldDef* f = engine.AddFieldDef();
    f->SetName("N");
    f->SetDataType(DataType::Integer, 0);
    f->ObjectId = 1;
    // Runs the conversion with a single constraint against a table whose one field has object id
    // 1, so a target of 9 matches nothing. The lists are created anew on each call, which keeps
    // the cases independent.
    const auto toAdv = [&](const std::function<void(TVRDConstraintDefs&)>& add) {
        TVRDConstraintDefs constraints;
        add(constraints);
        TVRDAdvFieldDefs adv;
        EngineDefsToAdvFieldDefs(engine, engine, constraints, adv);
    };
    // Leaves lengths, column lists and options empty, so that a refusal can come only from the
    // name or the field list.
    const auto index = [&](const char* name, const char* list) {
        TVRDIndexDef def;
        FillEngineIndexDef(def, name, list, fields, "", "", "", false, 0);
    };
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t code;
        const char* message;
    } cases[] = {
        {"index without a name", [&] { index("", "NOME"); }, 20048, "Invalid index name ''"},
        {"index without fields", [&] { index("IX", ""); }, 20049, "Cannot find index field ''"},
        {"index over a missing field", [&] { index("IX", "NOME,FONE"); }, 20050, "Cannot find index field 'FONE'"},
        {"check of a missing field", [&] { toAdv([](TVRDConstraintDefs& c) { c.AddCheck()->TargetId = 9; }); }, 30031,
         "Field #9 not found"},
        {"not null of a missing field",
         [&] { toAdv([](TVRDConstraintDefs& c) { c.AddNotNull()->TargetId = 9; }); }, 30032, "Field #9 not found"},
        {"another kind of constraint",
         [&] { toAdv([](TVRDConstraintDefs& c) { c.InternalAdd(std::make_unique<OtherConstraint>()); }); }, 30039,
         "Not implemented yet"},
    };
    for (const Case& c : cases) {
        std::string message;
        EXPECT_EQ(test::NativeErrorOf(c.call, &message), c.code) << c.what;
        // The thrown text carries the code as a suffix, as in "Field #9 not found - Native error:
        // 30031". The two missing-field cases share their text and differ only in the code.
        EXPECT_EQ(message, std::string(c.message) + " - Native error: " + std::to_string(c.code)) << c.what;
    }
    // Unique and primary-key constraints are the indexes' business: skipped.
    EXPECT_EQ(test::NativeErrorOf([&] { toAdv([](TVRDConstraintDefs& c) { c.AddUnique(); }); }), 0);
}

TEST(FieldConversions, TheDatasetOrderDecidesWhichAdvancedFieldAConstraintReaches) {
    TVRDFieldDefs table;
    for (const char* name : {"A", "B", "C"}) {
        TVRDFieldDef* f = table.AddFieldDef();
        f->SetName(name);
        f->SetDataType(DataType::Integer, 0);
        // The character code serves as object id, so 'A' is 65 and cannot be mistaken for a
        // position in either list.
        f->ObjectId = name[0];
    }
    // The dataset shows C and A, in that order.
    TVRDFieldDefs shown;
    for (int32_t t : {2, 0}) {
        TVRDFieldDef* f = shown.AddFieldDef();
        f->Assign(*table.GetFieldDef(t));
        // Set after Assign so that the position in the table is the value that stands: C is shown
        // at 0 but sits at 2 in the table, A is shown at 1 and sits at 0.
        f->TableFieldNo = t;
    }
    TVRDConstraintDefs constraints;
    constraints.AddNotNull()->TargetId = 'A';
    // Unlike the missing fields in the refusals above, B exists in the table and is merely absent
    // from the dataset, so no error is raised.
    constraints.AddNotNull()->TargetId = 'B';  // not shown: skipped
    TVRDConstraintDefCheck* check = constraints.AddCheck();
    check->TargetId = 'C';
    check->MaxValue->SetAsInteger(5);
    TVRDAdvFieldDefs adv;
    // A is first in the table but second in the dataset, so its NOT NULL must land on Items(1).
    // Using the table position directly would make C required instead.
    EngineDefsToAdvFieldDefs(shown, table, constraints, adv);
    ASSERT_EQ(adv.Count(), 2);
    EXPECT_EQ(adv.Items(0)->Name, "C");
    EXPECT_FALSE(adv.Items(0)->Required);
    EXPECT_EQ(adv.Items(0)->MaxValue->GetAsInteger(), 5);
    EXPECT_TRUE(adv.Items(1)->Required);
    EXPECT_EQ(adv.Items(1)->FieldId, 'A');
}

}  // namespace
}  // namespace vrd
