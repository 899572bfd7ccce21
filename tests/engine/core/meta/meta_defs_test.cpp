/*
 * Checks the definitions of fields, indexes and constraints and the lists that hold them. Field
 * sizes follow from the data type, and CalculateOffsets then lays the fields out behind a null
 * bitmap. Index definitions are searched by column names, orders and case marks, with the field
 * definitions deciding how the case marks count, and key indexes are turned into constraints.
 * Copying a list checks names by the same case-insensitive key that lookups use. Failures are
 * compared by full message and native code, because the code tells similar checks apart.
 */
#include "engine/core/meta/meta_defs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/core/values/variant.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

using test::ErrorOf;

// A repeating cycle of field types with known sizes (memory / stored):
// STRING(10) 11/11, BLOB 10/6, INTEGER 4/4, WIDESTRING(5) 12/12, MEMO 10/6,
// LOGICAL 2/2, EXTENDED 10/10, DATETIME 8/8: 67 / 59 bytes per cycle.
void AddCycleFields(TVRDFieldDefs& defs, int count) {
    struct CycleField {
        DataType type;
        int32_t size;
    } const cycle[] = {{DataType::String, 10}, {DataType::Blob, 0},     {DataType::Integer, 0},
                       {DataType::WideString, 5}, {DataType::Memo, 0}, {DataType::Logical, 0},
                       {DataType::Extended, 0}, {DataType::DateTime, 0}};
    for (int i = 0; i < count; ++i) {
        TVRDFieldDef* f = defs.AddFieldDef();
        f->SetName("F" + std::to_string(i));
        f->SetDataType(cycle[i % 8].type, cycle[i % 8].size);
    }
    // Offsets are computed once all fields are in, because the bitmap in front of them grows with
    // the field count and shifts every field.
    defs.CalculateOffsets();
}

// The bitmap takes one byte for each started group of 8 fields. With 255 fields that is 32 bytes,
// followed by 31 full cycles and 7 more fields: in memory 32 + 31 * 67 + 59 = 2168, and stored 32
// + 31 * 59 + 51 = 1912. The last field is an EXTENDED of 10 bytes, so it starts at 2158 and 1902.
TEST(RecordLayout, BitmapOffsetsAndSizesForTablesOf1_8_9And255Fields) {
    struct Case {
        int fields;
        int32_t bitmap;
        int32_t memorySize;
        int32_t storedSize;
        int32_t lastMemoryOffset;
        int32_t lastStoredOffset;
    } const cases[] = {
        {0, 0, 0, 0, -1, -1},
        {1, 1, 12, 12, 1, 1},
        {8, 1, 68, 60, 60, 52},
        {9, 2, 80, 72, 69, 61},
        {255, 32, 2168, 1912, 2158, 1902},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        TVRDFieldDefs defs;
        AddCycleFields(defs, c.fields);
        EXPECT_EQ(defs.GetNullBitmapSize(), c.bitmap);
        EXPECT_EQ(defs.GetMemoryRecordSize(), c.memorySize);
        EXPECT_EQ(defs.GetStoredRecordSize(), c.storedSize);
        // An empty table has no last field, so the -1 offsets in its case are not compared with
        // anything.
        if (c.fields == 0) continue;
        // Packed without gaps: each field starts where the one before ends.
        int32_t memory = c.bitmap;
        int32_t stored = c.bitmap;
        for (int32_t i = 0; i < defs.GetCount(); ++i) {
            const TVRDFieldDef& f = *defs.GetFieldDef(i);
            EXPECT_EQ(f.MemoryOffset, memory) << i;
            EXPECT_EQ(f.StoredOffset, stored) << i;
            memory += f.MemorySize;
            stored += f.StoredSize;
        }
        EXPECT_EQ(defs.GetFieldDef(c.fields - 1)->MemoryOffset, c.lastMemoryOffset);
        EXPECT_EQ(defs.GetFieldDef(c.fields - 1)->StoredOffset, c.lastStoredOffset);
    }
}

// STRING and GUID take their length plus one byte, as in 20 to 21 and 38 to 39. WIDESTRING takes
// two bytes for each of length plus one characters, so 20 gives 42. The BLOB types ignore the
// length and differ between memory, 10 bytes, and storage, 6 bytes.
TEST(FieldDef, SizesFollowTheType) {
    struct Case {
        DataType type;
        int32_t size;
        BaseType base;
        int32_t memory;
        int32_t stored;
    } const cases[] = {
        {DataType::String, 20, BaseType::String, 21, 21},      {DataType::WideString, 20, BaseType::WideString, 42, 42},
        {DataType::Guid, 38, BaseType::Char, 39, 39},          {DataType::Blob, 0, BaseType::Blob, 10, 6},
        {DataType::Graphic, 0, BaseType::Blob, 10, 6},         {DataType::WideMemo, 0, BaseType::WideMemo, 10, 6},
        {DataType::AutoIncLargeInt, 0, BaseType::LargeInt, 8, 8}, {DataType::Logical, 0, BaseType::Logical, 2, 2},
    };
    for (const auto& c : cases) {
        TVRDFieldDef f;
        f.SetDataType(c.type, c.size);
        EXPECT_EQ(f.BaseType, c.base);
        EXPECT_EQ(f.MemorySize, c.memory);
        EXPECT_EQ(f.StoredSize, c.stored);
    }
}

TEST(FieldDef, UnsupportedDataTypeIsRefused) {
    TVRDFieldDef f;
    EXPECT_EQ(ErrorOf([&] { f.SetDataType(static_cast<DataType>(99), 0); }),
              "Unsupported data type 'Unknown' - Native error: 30007");
    // The refused type is still kept in the definition, while the base type stays None. A caller
    // that catches the error therefore holds a changed definition.
    EXPECT_EQ(static_cast<int>(f.DataType), 99);
    EXPECT_EQ(f.BaseType, BaseType::None);
}

TEST(FieldDef, NewDefinitionHasTheDocumentedDefaults) {
    TVRDFieldDef f;
    EXPECT_EQ(f.ObjectId, -1);
    // The default value is an object that exists from the start and holds null, whereas the
    // expression is absent altogether.
    EXPECT_TRUE(f.DefaultValue->IsNull());
    EXPECT_EQ(f.DefaultExpression, nullptr);
    EXPECT_EQ(f.BlobBlockSize, 102400);
    EXPECT_EQ(f.AutoincIncrement, 1);
    EXPECT_EQ(f.AutoincMaxValue, INT64_MAX);
    EXPECT_FALSE(f.AutoincCycled);
}

// The copy starts with a TableFieldNo of 0 and keeps it although the source has 9; the other
// properties set here, offsets and sizes included, are taken over.
TEST(FieldDef, AssignCopiesAllButTheCursorFieldNumber) {
    TVRDFieldDef a;
    a.SetName("Price");
    a.ObjectId = 7;
    a.SetDataType(DataType::Currency, 0);
    a.MemoryOffset = 3;
    a.StoredOffset = 4;
    a.TableFieldNo = 9;
    a.DefaultValue->SetAsDouble(1.5);
    a.AutoincMinValue = -3;
    TVRDFieldDef b;
    b.Assign(a);
    EXPECT_EQ(b.Name(), "Price");
    EXPECT_EQ(b.ObjectId, 7);
    EXPECT_EQ(b.DataType, DataType::Currency);
    EXPECT_EQ(b.MemorySize, 8);
    EXPECT_EQ(b.MemoryOffset, 3);
    EXPECT_EQ(b.StoredOffset, 4);
    EXPECT_EQ(b.TableFieldNo, 0);
    EXPECT_EQ(b.AutoincMinValue, -3);
    EXPECT_EQ(b.DefaultValue->GetAsDouble(), 1.5);
    a.DefaultValue->SetAsDouble(2.5);  // a copy, not a reference
    EXPECT_EQ(b.DefaultValue->GetAsDouble(), 1.5);
}

// A stand-in for the expression parser: defaults starting with "=" are expressions.
struct FakeExpression : TVRDDefaultExpression {
    // Keeps the text the hook was given, so the test can tell which default was parsed.
    std::string text;
};

TEST(FieldDef, DefaultExpressionExistsExactlyWhenTheHookSaysSo) {
    TDefaultExpressionHook hook;
    hook.IsDefaultValueExpression = [](const TVRDVariant& v) {
        // Null is ruled out before the text is read. Searching backwards from position 0 can match
        // only at the start, so this is a prefix test for the equals sign.
        return !v.IsNull() && v.GetAsString().rfind("=", 0) == 0;
    };
    hook.TryParseValueText = [](const std::string& text) -> std::unique_ptr<TVRDDefaultExpression> {
        auto e = std::make_unique<FakeExpression>();
        e->text = text;
        return e;
    };
    // The hook is global state that UpdateDefaultExpression and Assign consult, so it must be
    // installed before either is called and taken out again at the end.
    SetDefaultExpressionHook(hook);
    TVRDFieldDef f;
    f.SetDataType(DataType::String, 20);
    f.DefaultValue->SetAsString("=NOW()");
    // Changing the default value does not touch the expression by itself; this call brings the two
    // into line, and it is needed again after the value becomes plain text below.
    f.UpdateDefaultExpression();
    ASSERT_NE(f.DefaultExpression, nullptr);
    EXPECT_EQ(static_cast<FakeExpression&>(*f.DefaultExpression).text, "=NOW()");
    TVRDFieldDef copy;
    copy.Assign(f);
    EXPECT_NE(copy.DefaultExpression, nullptr);  // rebuilt, not shared
    f.DefaultValue->SetAsString("plain");
    f.UpdateDefaultExpression();
    EXPECT_EQ(f.DefaultExpression, nullptr);
    SetDefaultExpressionHook({});
    // The copy still has its default starting with an equals sign, but without a hook nothing
    // recognises it as an expression, so the update removes the one it had.
    copy.UpdateDefaultExpression();
    EXPECT_EQ(copy.DefaultExpression, nullptr);
}

TEST(IndexDef, SetColumnsTakesNamesOrdersAndCases) {
    TVRDIndexDef ix;
    EXPECT_EQ(ix.RootPageNo, -1);
    EXPECT_EQ(ix.SessionId, -1);
    // The three lists run in parallel, one entry for each column. Marks count only in their exact
    // upper-case spelling: lower-case desc leaves column 1 ascending and no_case leaves column 2
    // case-sensitive.
    ix.SetColumns({"A", "B", "C"}, {"DESC", "desc", "ASC"}, {"NO_CASE", "CASE", "no_case"});
    ASSERT_EQ(ix.GetColumnCount(), 3);
    EXPECT_TRUE(ix.GetColumn(0)->Descending);
    EXPECT_FALSE(ix.GetColumn(1)->Descending);  // compared exactly
    EXPECT_TRUE(ix.GetColumn(0)->CaseInsensitive);
    EXPECT_FALSE(ix.GetColumn(2)->CaseInsensitive);
    EXPECT_EQ(ix.GetColumn(2)->MaxIndexedSize, 20);
    // Both messages show the same lengths, so only the code tells which list was short: 10278 for
    // the orders and 10279 for the case marks.
    EXPECT_EQ(ErrorOf([&] { ix.SetColumns({"A"}, {}, {""}); }),
              "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10278");
    EXPECT_EQ(ErrorOf([&] { ix.SetColumns({"A"}, {""}, {}); }),
              "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10279");
    // Shrinking the list drops columns from the end, so the first one survives.
    ix.SetColumnCount(1);
    EXPECT_EQ(ix.GetColumnCount(), 1);
    EXPECT_EQ(ix.GetColumn(0)->FieldName(), "A");
}

class FindIndexForFields : public ::testing::Test {
protected:
    // One text field and one number are enough, because case marks are treated differently for the
    // two kinds.
    void SetUp() override {
        TVRDFieldDef* name = fields.AddFieldDef();
        name->SetName("Name");
        name->SetDataType(DataType::String, 30);
        TVRDFieldDef* code = fields.AddFieldDef();
        code->SetName("Code");
        code->SetDataType(DataType::Integer, 0);
    }

    // The object id is set by the caller because a search answers with that id, not with the
    // position in the list; an only index with id 5 is reported as 5.
    TVRDIndexDef* AddIndex(int32_t id, const TStringList& names, const TStringList& orders, const TStringList& cases) {
        TVRDIndexDef* ix = indexes.AddIndexDef();
        ix->ObjectId = id;
        ix->SetName("IX" + std::to_string(id));
        ix->SetColumns(names, orders, cases);
        return ix;
    }

    // Wraps the pointer interface for the usual searches. The session matters only to tests with
    // temporary indexes, so it defaults to 1.
    int32_t Find(const TStringList& names, const TStringList& orders, const TStringList& cases, int32_t session = 1) {
        return indexes.FindIndexForFields(&names, &orders, &fields, session, &cases);
    }

    TVRDFieldDefs fields;
    TVRDIndexDefs indexes;
};

// An ascending index does not serve a search for DESC. The two-column index does, since the wanted
// names need only match its first columns. A search for three names finds nothing because no index
// is that long, and Code alone fails because it leads no index.
TEST_F(FindIndexForFields, MatchesLeadingColumnsWithOrderMarks) {
    AddIndex(1, {"Name"}, {"ASC"}, {""});
    EXPECT_EQ(Find({"NAME"}, {"DESC"}, {""}), -1);
    AddIndex(2, {"Name", "Code"}, {"DESC", "ASC"}, {"", ""});
    EXPECT_EQ(Find({"NAME"}, {"DESC"}, {""}), 2);
    EXPECT_EQ(Find({"name"}, {""}, {""}), 1);  // no preference: the first index fits
    EXPECT_EQ(Find({"Name", "Code", "X"}, {"", "", ""}, {"", "", ""}), -1);
    const TStringList code{"Code"}, blank{""};
    EXPECT_FALSE(indexes.HasIndexForFields(&code, &blank, &fields, 1, &blank));
}

// A NO_CASE search insists on a case-insensitive column even for the integer Code, so it passes
// over index 1. A CASE search insists on a case-sensitive column only for text, which is why Name
// finds nothing while its sole index ignores case.
TEST_F(FindIndexForFields, CaseMarks) {
    AddIndex(1, {"Code"}, {""}, {"CASE"});
    AddIndex(2, {"Code"}, {""}, {"NO_CASE"});
    AddIndex(3, {"Name"}, {""}, {"NO_CASE"});
    EXPECT_EQ(Find({"Code"}, {""}, {"NO_CASE"}), 2);  // any type: only a case-insensitive column
    EXPECT_EQ(Find({"Code"}, {""}, {"CASE"}), 1);
    EXPECT_EQ(Find({"Name"}, {""}, {"CASE"}), -1);  // a text field must match its case mark
    EXPECT_EQ(Find({"Name"}, {""}, {"NO_CASE"}), 3);
    // Both Code indexes now ignore case, and the CASE search still returns the first of them.
    indexes.GetIndexDef(0)->GetColumn(0)->CaseInsensitive = true;
    EXPECT_EQ(Find({"Code"}, {""}, {"CASE"}), 1);  // "CASE" asks nothing of a number
}

// The index belongs to session 7. Session 8 gets no match although the columns fit, and the owner
// finds it by its id.
TEST_F(FindIndexForFields, TemporaryIndexesOfOtherSessionsAreNeverFound) {
    TVRDIndexDef* temp = AddIndex(5, {"Code"}, {""}, {""});
    temp->Temporary = true;
    temp->SessionId = 7;
    EXPECT_EQ(Find({"Code"}, {""}, {""}, 8), -1);
    EXPECT_EQ(Find({"Code"}, {""}, {""}, 7), 5);
}

// Each list has its own code, in the order names, orders, case marks for a missing list: 10389,
// 10390, 10391. Unequal lengths give 10276 for the orders and 10277 for the case marks.
TEST_F(FindIndexForFields, MissingOrUnequalListsAreRefused) {
    TStringList one{"Code"};
    TStringList none;
    EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields(nullptr, &one, &fields, 1, &one); }),
              "Nil pointer occured - Native error: 10389");
    EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields(&one, nullptr, &fields, 1, &one); }),
              "Nil pointer occured - Native error: 10390");
    EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields(&one, &one, &fields, 1, nullptr); }),
              "Nil pointer occured - Native error: 10391");
    EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields(&one, &none, &fields, 1, &one); }),
              "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10276");
    EXPECT_EQ(ErrorOf([&] { indexes.FindIndexForFields(&one, &one, &fields, 1, &none); }),
              "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10277");
}

TEST(MetaObjectDefs, AssignRefusesNamesThatDifferOnlyInCase) {
    TVRDFieldDefs source;
    source.AddFieldDef()->SetName("Code");
    source.AddFieldDef()->SetName("CODE");
    TVRDFieldDefs target;
    // The source could hold both spellings because naming a field in a list makes no check for
    // duplicates; the check comes with the copy.
    EXPECT_EQ(ErrorOf([&] { target.Assign(source); }), "Duplicate field name CODE - Native error: 10424");

    source.GetFieldDef(1)->SetName("A\xE7\xE3o");  // Windows-1252
    // The same target is used again after the refused copy, and ending with exactly two fields
    // shows that Assign does not append to what it held.
    target.Assign(source);
    ASSERT_EQ(target.GetCount(), 2);
    EXPECT_EQ(target.IndexOf("A\xC7\xC3O"), 1);  // the locale's upper-casing, not ASCII only
    EXPECT_EQ(target.FindFieldDef("code"), target.GetFieldDef(0));
}

// A copy refuses a name exactly when IndexOf finds its key among the names
// copied before it: every pair of bytes at the same place of two names, and
// names of the same letters but another length.
TEST(MetaObjectDefs, AssignRefusesExactlyTheNamesIndexOfFindsBeforeThem) {
    // Byte 0 is left out and 1 to 255 are tried on both sides, which makes 65025 pairs and reaches
    // every letter of the code page above ASCII.
    for (int a = 1; a < 256; ++a) {
        TVRDFieldDefs first;
        const std::string one = std::string("F_") + static_cast<char>(a) + "x";
        first.AddFieldDef()->SetName(one);
        for (int b = 1; b < 256; ++b) {
            // The last letter is X here and x in the first name, so the two are never equal byte
            // for byte. Even with a equal to b they match only through case folding.
            const std::string other = std::string("F_") + static_cast<char>(b) + "X";
            // IndexOf on a list with just the first name supplies the expected answer, so the test
            // ties the copy's check to the lookup rather than to a table of letters.
            const bool same = first.IndexOf(other) == 0;
            TVRDFieldDefs source;
            // A leading unrelated name puts the possible duplicate at the second place, so
            // comparing with the first name alone would not be enough.
            source.AddFieldDef()->SetName("Lead");
            source.AddFieldDef()->SetName(one);
            source.AddFieldDef()->SetName(other);
            TVRDFieldDefs target;
            bool refused = false;
            try {
                target.Assign(source);
            } catch (const EVRDException&) {
                refused = true;
            }
            ASSERT_EQ(refused, same) << a << " " << b;
            // A refused copy holds the names before the refused one.
            ASSERT_EQ(target.GetCount(), same ? 2 : 3) << a << " " << b;
        }
    }
    TVRDFieldDefs source;
    // The second and third names are one character shorter and longer than the first, and the
    // fourth has the same length but other letters. Only the fifth repeats a key, so four names
    // are copied before the refusal.
    for (const char* name : {"ENT_CODENTRADA", "ENT_CODENTRAD", "ent_codentradaa", "ENT_CODRESERVA", "Ent_CodEntrada"})
        source.AddFieldDef()->SetName(name);
    TVRDFieldDefs target;
    EXPECT_EQ(ErrorOf([&] { target.Assign(source); }), "Duplicate field name Ent_CodEntrada - Native error: 10424");
    EXPECT_EQ(target.GetCount(), 4);
}

// Names are found whatever their case, the first of equal keys winning;
// names of another length or other letters are not found.
TEST(MetaObjectDefs, IndexOfFindsTheFirstNameOfTheSameKey) {
    TVRDFieldDefs list;
    // Cat and CAT share a key, so even the exact spelling CAT gives position 1 instead of 3. The
    // empty name is an ordinary key, found at 5.
    for (const char* name : {"ID", "Cat", "NOME", "CAT", "A\xE7\xE3o", ""}) list.AddFieldDef()->SetName(name);
    const std::pair<const char*, int32_t> cases[] = {
        {"ID", 0},  {"id", 0},    {"cat", 1},         {"CAT", 1}, {"Cat", 1},  {"NOME", 2},
        {"NOM", -1}, {"NOMES", -1}, {"A\xC7\xC3O", 4}, {"ACAO", -1}, {"", 5}, {"IE", -1},
    };
    for (const auto& [name, index] : cases) EXPECT_EQ(list.IndexOf(name), index) << "'" << name << "'";
}

TEST(MetaObjectDefs, ListOperations) {
    TVRDIndexDefs list;
    for (int i = 0; i < 3; ++i) {
        TVRDIndexDef* d = list.AddIndexDef();
        d->SetName(std::string(1, static_cast<char>('A' + i)));
        d->ObjectId = 10 + i;
    }
    // The list starts as A, B, C with ids 10, 11, 12. Moving the first to place 2 gives B, C, A,
    // and deleting the first then leaves C, A.
    list.Move(0, 2);
    EXPECT_EQ(list.GetItem(2)->Name(), "A");
    EXPECT_EQ(list.IndexOfObjectId(10), 2);
    EXPECT_EQ(list.FindByObjectId(99), nullptr);
    list.Delete(0);
    EXPECT_EQ(list.GetItem(0)->Name(), "C");
    list.Insert(0, std::make_unique<TVRDIndexDef>());
    EXPECT_EQ(list.GetCount(), 3);
    list.SetIndexDef(0, std::make_unique<TVRDIndexDef>());
    EXPECT_THROW(list.GetItem(3), rtl::ERangeError);
    // The index list takes the general definition type at this call, so a field definition is
    // rejected only at run time, by the failing cast.
    EXPECT_THROW(list.Insert(0, std::make_unique<TVRDFieldDef>()), std::bad_cast);

    TVRDMetaObjectDefs base;
    // The base list can't create an element because it has no concrete type for one; derived lists
    // supply that.
    EXPECT_EQ(ErrorOf([&] { base.InternalAddCreated(); }),
              "The method 'InternalAddCreated' not overrided in class 'TVRDMetaObjectDefs' - Native error: 30339");
}

TEST(ConstraintDefs, KeyIndexesGiveTheirConstraint) {
    TVRDConstraintDefs constraints;
    TVRDIndexDef plain;
    plain.SetColumns({"A"}, {""}, {""});
    // An index that is neither primary nor unique gives no constraint and leaves the list as it
    // was.
    EXPECT_EQ(IndexDefToConstraintDef(plain, constraints), nullptr);
    EXPECT_EQ(constraints.GetCount(), 0);

    TVRDIndexDef pk;
    pk.SetName("PK");
    pk.ObjectId = 12;
    pk.Primary = true;
    pk.Unique = true;
    pk.SetColumns({"A", "B"}, {"", ""}, {"", ""});
    TVRDConstraintDef* c = IndexDefToConstraintDef(pk, constraints);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Kind, ckPrimaryKey);
    // The name is built from C_, the index name and each column name behind a dollar sign, so PK
    // over A and B gives C_PK$A$B.
    EXPECT_EQ(c->Name(), "C_PK$A$B");
    EXPECT_EQ(c->TargetName(), "PK");
    EXPECT_EQ(c->TargetId, 12);
    EXPECT_EQ(c->ObjectId, -1);
    // A primary key keeps its columns in the same structure as a unique constraint, which is what
    // makes this cast valid.
    const auto& cols = static_cast<TVRDConstraintDefUnique&>(*c).Columns;
    ASSERT_EQ(cols.size(), 2u);
    EXPECT_EQ(cols[1].FieldName(), "B");

    TVRDIndexDef wide;
    wide.Unique = true;
    wide.SetColumns({std::string(200, 'X'), std::string(200, 'Y')}, {"", ""}, {"", ""});
    TVRDConstraintDef* u = IndexDefToConstraintDef(wide, constraints);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Kind, ckUnique);
    // An index without a name contributes Unique instead. The full name would have 9 + 200 + 1 +
    // 200 = 410 characters and is cut to 255.
    EXPECT_EQ(u->Name().size(), 255u);
    EXPECT_EQ(u->Name().substr(0, 10), "C_Unique$X");
    EXPECT_EQ(constraints.GetCount(), 2);
}

// The copy has to recreate each constraint in its own class and in the same order, since the casts
// below rely on position 1 being a check and position 2 a unique constraint.
TEST(ConstraintDefs, AssignCopiesEveryKind) {
    TVRDConstraintDefs a;
    a.AddNotNull()->SetTargetName("F");
    TVRDConstraintDefCheck* check = a.AddCheck();
    check->MinValue->SetAsInteger(3);
    TVRDConstraintDefUnique* unique = a.AddUnique();
    unique->Columns.resize(1);
    unique->Columns[0].SetFieldName("U");
    a.AddPrimaryKey()->SetName("P");
    TVRDConstraintDefs b;
    b.Assign(a);
    ASSERT_EQ(b.GetCount(), 4);
    EXPECT_EQ(b.GetConstraintDef(0)->TargetName(), "F");
    EXPECT_EQ(static_cast<TVRDConstraintDefCheck&>(*b.GetConstraintDef(1)).MinValue->GetAsInteger(), 3);
    EXPECT_EQ(static_cast<TVRDConstraintDefUnique&>(*b.GetConstraintDef(2)).Columns[0].FieldName(), "U");
    EXPECT_EQ(b.GetConstraintDef(3)->Kind, ckPrimaryKey);
    EXPECT_EQ(b.GetConstraintDef(3)->Name(), "P");
}

}  // namespace
}  // namespace vrd
