#pragma once
// Operator trees built by hand over fixture tables, in a database file on
// disk or in "MEMORY" (the test's parameter), a table dataset per leaf as a
// statement prepares it.
//
//   T1: CODIGO Integer (primary index PK), NOME String 20, B Integer
//       (1, "Ana", 5) (2, "bruno", 3) (3, "Carla", 5) (4, "ana", 1)
//       (5, null, null)
//   T2: CODIGO Integer, VALOR Integer: (1, 10) (3, 30) (3, 31)
//   T3: CODIGO Integer: (1)
//   VAZIA: CODIGO Integer, no rows

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/expr/expression.h"
#include "engine/core/expr/select_list.h"
#include "engine/core/sqltext/lexer.h"
#include "engine/core/values/variant.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/relational_ao.h"
#include "engine/sql/operators/table_ao.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/component.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"
#include "tests/support/dataset/test_dataset.h"
#include "tests/support/table_fixture.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

using OptInt = std::optional<int32_t>;
using OptText = std::optional<std::string>;

// Two inputs side by side, as a join lays out its columns: every column of
// the left input, then every column of the right one, named uniquely.
class PairAO : public TVRDRelationalAO {
public:
    PairAO(std::unique_ptr<TVRDRelationalAO> left, std::unique_ptr<TVRDRelationalAO> right)
        : TVRDRelationalAO(std::move(left), std::move(right), "", "") {
        for (TVRDRelationalAO* input : {Left.get(), Right.get()}) {
            for (int32_t i = 0; i < input->FieldCount(); ++i) {
                const TVRDFieldLink& from = input->Field(i);
                TVRDFieldLink c;
                c.SourceAO = input;
                c.SourceFieldNo = i;
                c.Name = from.Name;
                c.DataType = from.DataType;
                c.Size = from.Size;
                c.Hidden = from.Hidden;
                Fields.push_back(std::move(c));
            }
        }
        MakeUniqueFieldNames();
        Materialised = false;
    }
};

// Passes its input's rows and columns through.
class PassAO : public TVRDRelationalAO {
public:
    explicit PassAO(std::unique_ptr<TVRDRelationalAO> input) : TVRDRelationalAO(std::move(input), nullptr, "", "") {
        for (int32_t i = 0; i < Left->FieldCount(); ++i) AddChildColumn(i, true);
        Materialised = false;
    }
    void InternalFirst() override { Left->First(); }
    void InternalNext() override { Left->Next(); }
    bool InternalEof() override { return Left->Eof(); }
};

class OperatorTest : public HotelDatabaseTest {
protected:
    void SetUp() override {
        HotelDatabaseTest::SetUp();
        MakeTable("T1", {{"CODIGO", DataType::Integer}, {"NOME", DataType::String, 20}, {"B", DataType::Integer}},
                  true);
        MakeTable("T2", {{"CODIGO", DataType::Integer}, {"VALOR", DataType::Integer}}, false);
        MakeTable("T3", {{"CODIGO", DataType::Integer}}, false);
        MakeTable("VAZIA", {{"CODIGO", DataType::Integer}}, false);
        Fill("T1", {{1, "Ana", 5}, {2, "bruno", 3}, {3, "Carla", 5}, {4, "ana", 1}, {5, std::nullopt, std::nullopt}});
        Fill("T2", {{1, std::nullopt, 10}, {3, std::nullopt, 30}, {3, std::nullopt, 31}});
        Fill("T3", {{1, std::nullopt, std::nullopt}});
    }
    void TearDown() override {
        // Every result table went with its tree.
        EXPECT_EQ(TempTableCount(), 0u) << "tables left in TEMP";
        HotelDatabaseTest::TearDown();
    }

    // How many tables "TEMP" holds (result tables among them).
    static size_t TempTableCount() {
        TVRDDatabase* temp = DefaultSession()->OpenDatabase("TEMP");
        std::vector<std::string> tables;
        temp->GetTableNames(tables);
        DefaultSession()->CloseDatabase(temp);
        return tables.size();
    }

    std::unique_ptr<TVRDTable> Dataset(const std::string& table) {
        auto t = std::make_unique<TVRDTable>(nullptr);
        t->SetDatabaseName(DatabaseName());
        t->SetTableName(table);
        return t;
    }
    std::unique_ptr<TVRDAOTable> Leaf(const std::string& table, const std::string& alias = "") {
        return std::make_unique<TVRDAOTable>(table, Dataset(table), database_, alias);
    }

    // A condition parsed as a statement's WHERE.
    static std::unique_ptr<TVRDExpression> Condition(const std::string& text) {
        TVRDLexer lexer(text, true, nullptr);
        lexer.NextCommand();
        auto e = std::make_unique<TVRDExpression>();
        e->ParseCondition(nullptr, &lexer);
        return e;
    }
    struct Item {
        std::string table;
        std::string field;  // "*" for every field
        std::string alias;
        std::string expression;  // parsed instead of the field when set
    };
    static TVRDFields SelectList(const std::vector<Item>& items) {
        TVRDFields list;
        for (const Item& i : items) {
            TVRDSelectListItem item;
            item.TableName = i.table;
            item.FieldName = i.field;
            item.AllFields = i.field == "*";
            item.Alias = i.alias;
            if (!i.expression.empty()) {
                TVRDLexer lexer(i.expression, true, nullptr);
                lexer.NextCommand();
                item.Expression = std::make_unique<TVRDExpression>();
                item.Expression->ParseValueExpression(nullptr, &lexer);
                item.IsExpression = true;
            }
            list.Add(std::move(item));
        }
        return list;
    }

    // Every row of the operator from the first, the visible columns as
    // text joined by ",", rows by ";" (null as "null").
    static std::string Rows(TVRDRelationalAO& op) {
        std::string out;
        TVRDVariant v;
        const int32_t columns =
            op.VisibleColumns.empty() ? op.FieldCount() : static_cast<int32_t>(op.VisibleColumns.size());
        for (op.First(); !op.Eof(); op.Next()) {
            if (!out.empty()) out += ";";
            for (int32_t c = 0; c < columns; ++c) {
                if (c > 0) out += ",";
                op.GetFieldValue(v, op.GetVisibleFieldNo(c), true);
                out += v.IsNull() ? std::string("null") : v.GetAsString();
            }
        }
        return out;
    }

private:
    void MakeTable(const std::string& name, const std::vector<FieldSpec>& fields, bool primary) {
        TVRDFieldDefs defs;
        TVRDIndexDefs indexes;
        TVRDConstraintDefs constraints;
        AddFields(defs, fields);
        if (primary) AddIndexDef(indexes, "PK", "CODIGO", true);
        CreateTable(*database_, name, defs, indexes, constraints);
    }
    void Fill(const std::string& table, const std::vector<std::tuple<int32_t, OptText, OptInt>>& rows) {
        std::unique_ptr<TVRDTable> t = Dataset(table);
        t->Open();
        for (const auto& [codigo, text, number] : rows) {
            t->Append();
            t->Fields(0).SetAsInteger(codigo);
            if (t->FieldCount() == 2 && number) t->Fields(1).SetAsInteger(*number);
            if (t->FieldCount() == 3) {
                if (text) t->Fields(1).SetAsString(*text);
                if (number) t->Fields(2).SetAsInteger(*number);
            }
            t->Post();
        }
        t->Close();
    }
};

}  // namespace vrd::test
