/*
 * Tests the lists of advanced field and index definitions on their own, with no conversion
 * involved. Entries are filled through the pointer that Add returns and then read back by position
 * or name. The copy tests change the source afterwards, or count what arrives, to show what Assign
 * takes over.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/values/variant.h"
#include "engine/sql/defs/adv_defs.h"
#include "tests/support/engine_error.h"

namespace vrd {
namespace {

TEST(AdvFieldDefs, NewDefinitionsTakeTheDefaults) {
    TVRDAdvFieldDefs defs;
    const TVRDAdvFieldDef& d = *defs.Add();
    EXPECT_EQ(d.FieldId, -1);
    EXPECT_EQ(d.AutoincIncrement, 1);
    EXPECT_EQ(d.AutoincMaxValue, INT64_MAX);
    EXPECT_EQ(d.BlobBlockSize, 102400);
    EXPECT_TRUE(d.DefaultValue->IsNull() && d.MinValue->IsNull() && d.MaxValue->IsNull());
}

TEST(AdvFieldDefs, FindAndDeleteByNameInAnyCase) {
    TVRDAdvFieldDefs defs;
    defs.Add()->Name = "DESCRI\xC7\xC3O";  // DESCRIÇÃO
    defs.Add()->Name = "VALOR";
    // E7 E3 are the lower-case forms of C7 C3 in a single-byte Latin code page, so folding only A
    // to Z would miss this entry.
    EXPECT_EQ(defs.Find("descri\xE7\xE3o"), defs.Items(0));
    EXPECT_EQ(defs.Find("PRECO"), nullptr);
    std::string message;
    EXPECT_EQ(test::NativeErrorOf([&] { defs.Delete("PRECO"); }, &message), 30349);
    EXPECT_EQ(message, "Field 'PRECO' not found - Native error: 30349");
    defs.Delete("valor");
    EXPECT_EQ(defs.Count(), 1);
}

TEST(AdvFieldDefs, AssignCopiesTheValuesIntoItsOwn) {
    TVRDAdvFieldDefs from;
    TVRDAdvFieldDef& f = *from.Add();
    f.Name = "N";
    f.DataType = DataType::Integer;
    f.Required = true;
    f.MinValue->SetAsInteger(1);
    f.MaxValue->SetAsInteger(9);
    f.DefaultValue->SetAsString("5");
    f.AutoincCycled = true;
    f.BlobCompressionAlgorithm = 2;
    TVRDAdvFieldDefs to;
    to.Add()->Name = "OLD";
    to.Assign(from);
    // Changed after the copy on purpose: if Assign shared the value objects, the copy would now
    // read 100 and a null default.
    f.MinValue->SetAsInteger(100);
    f.DefaultValue->SetNull();
    // One entry, not two: Assign replaces "OLD" instead of appending to it.
    ASSERT_EQ(to.Count(), 1);
    const TVRDAdvFieldDef& t = *to.Items(0);
    EXPECT_EQ(t.Name, "N");
    EXPECT_TRUE(t.Required && t.AutoincCycled);
    EXPECT_EQ(t.MinValue->GetAsInteger(), 1);
    EXPECT_EQ(t.MaxValue->GetAsInteger(), 9);
    EXPECT_EQ(t.DefaultValue->GetAsString(), "5");
    EXPECT_EQ(t.BlobCompressionAlgorithm, 2);
}

TEST(AdvIndexDefs, CopyingWithSkipTemporaryLeavesTemporaryIndexesOut) {
    TVRDAdvIndexDefs from;
    from.Add()->Name = "PK";
    from.Add()->Name = "TEMPORARY_INDEX_{0123ABCD-00EF-A001-800A-FF0012345678}";
    from.Add()->Name = "old_temporary_copy";  // the name says so, in any case
    TVRDAdvIndexDef* marked = from.Add();
    marked->Name = "BYNAME";
    marked->Temporary = true;
    from.Add()->Name = "NOME";

    TVRDAdvIndexDefs all, kept;
    all.Assign(from, false);
    kept.Assign(from, true);
    EXPECT_EQ(all.Count(), 5);
    // Of the five, two drop out by name and BYNAME by its flag alone; the rest keep their order.
    ASSERT_EQ(kept.Count(), 2);
    EXPECT_EQ(kept.Items(0)->Name, "PK");
    EXPECT_EQ(kept.Items(1)->Name, "NOME");
}

}  // namespace
}  // namespace vrd
