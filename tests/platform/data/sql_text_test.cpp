/*
 * Checks the helpers that work from SQL text: finding a statement's table, turning an order by
 * into an index definition, and, next to them, picking index definitions by kind and filling a
 * parameter from a field. The first two tests walk a table of statements with expected answers and
 * print the statement when a row fails. The third builds its definitions and a one-row dataset by
 * hand.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/data/sql_text.h"
#include "tests/platform/data/fake_dataset.h"

namespace vrd::data::test {
namespace {

TEST(SqlText, TableNameOfAStatementOverOneTable) {
    struct Case {
        const char* sql;
        // Empty when the statement has no single table: a list, a join, a derived table, a create
        // table. A from inside a subquery, comment or string literal is passed over, and only the
        // first statement counts, so the row with two gives Z, not W.
        const char* table;
    } cases[] = {
        {"select * from HOSPEDE", "HOSPEDE"},
        {"SELECT a, (select max(x) from B) FROM \"Quarto Livre\" q WHERE a = 1", "Quarto Livre"},
        {"select * from [T 1] as x order by a", "T 1"},
        {"select * from MEMORY OCUPADO", "OCUPADO"},
        {"select * -- from X\n from /* from Y */ Z;  select * from W", "Z"},
        {"select 'from Q' from R", "R"},
        {"insert into ENTRAHOSPEDE (A) values (1)", "ENTRAHOSPEDE"},
        {"update APARTAMENTO set SITUACAO = 'LIVRE'", "APARTAMENTO"},
        {"delete from REDEMSG where ID = 2", "REDEMSG"},
        {"select * from A, B", ""},
        {"select * from A x, B y", ""},
        {"select * from A left outer join B on A.x = B.x", ""},
        {"select * from (select * from A) d", ""},
        {"create table T (A integer)", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(GetTableNameFromSQL(c.sql), c.table) << c.sql;
}

TEST(SqlText, IndexForTheOrderByOfTheSelect) {
    FakeDataSet d(nullptr, {{"ID", rtl::ftInteger}, {"NOME", rtl::ftString, 10}});
    d.Open();
    struct Case {
        const char* sql;
        const char* fields;  // null: no index
        // The descending part of fields. Numbers are one-based positions in the dataset, so "2, 1
        // DESC" gives NOME;ID with ID descending, while 3 lies past its two fields.
        const char* desc;
    } cases[] = {
        {"select * from T order by NOME", "NOME", ""},
        {"select * from T order by t.NOME desc, ID Asc", "NOME;ID", "NOME"},
        {"select * from T order by 2, 1 DESC", "NOME;ID", "ID"},
        {"select * from (select * from U order by Z) order by \"A B\"", "A B", ""},
        {"select * from T order by NOME into MEMORY X", "NOME", ""},
        {"select * from T", nullptr, nullptr},
        {"select * from T order by 3", nullptr, nullptr},
        {"select * from T order by upper(NOME)", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TIndexDef> def = GetIndexForOrderBy(c.sql, d);
        if (c.fields == nullptr) {
            EXPECT_EQ(def, nullptr) << c.sql;
            continue;
        }
        ASSERT_NE(def, nullptr) << c.sql;
        EXPECT_EQ(def->Fields, c.fields) << c.sql;
        EXPECT_EQ(def->DescFields, c.desc) << c.sql;
    }
}

TEST(SqlText, IndexDefsOfSomeKindsAndParametersFromFields) {
    TIndexDefs defs;
    defs.Add("PK", "ID", ixPrimary | ixUnique);
    defs.Add("UQ", "CPF", ixUnique);
    defs.Add("NOME", "NOME", ixCaseInsensitive);
    // PK carries ixUnique as well, so it counts beside UQ; a filter of 0 keeps all three.
    EXPECT_EQ(GetIndexDefs(defs, ixUnique)->Count(), 2);
    EXPECT_EQ(GetIndexDefs(defs, ixPrimary)->operator[](0).Name, "PK");
    EXPECT_EQ(GetIndexDefs(defs, 0)->Count(), 3);

    FakeDataSet d(nullptr, {{"ID", rtl::ftInteger}, {"NOME", rtl::ftString, 10}});
    d.AddRow({rtl::TVariant::Integer(7), rtl::TVariant()});
    d.Open();
    TParam p("ID", rtl::ftUnknown);
    p.AssignField(d.FieldByName("ID"));
    EXPECT_EQ(p.DataType(), rtl::ftInteger);
    EXPECT_EQ(p.AsInteger(), 7);
    // Taking a field's type and value does not mark the parameter as bound.
    EXPECT_FALSE(p.Bound());
    p.AssignField(d.FieldByName("NOME"));
    EXPECT_TRUE(p.IsNull());
    EXPECT_EQ(p.DataType(), rtl::ftString);
}

}  // namespace
}  // namespace vrd::data::test
