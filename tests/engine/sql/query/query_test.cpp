// The query dataset end to end over one table: the text parsed and run by
// the processor, the operator tree built, locked and opened, the result
// shown as a dataset; on a database file and in "MEMORY".

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/operators/join_ao.h"
#include "engine/sql/operators/table_expr_ao.h"
#include "engine/sql/processor/sql_processor.h"
#include "engine/sql/query/query.h"
#include "engine/sql/statements/sql_union.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "platform/rtl/errors.h"
#include "tests/engine/sql/query/query_fixture.h"
#include "tests/support/engine_error.h"

namespace vrd::test {
namespace {

class QueryTest : public QueryFixture {
protected:
    static std::string FieldNames(TVRDQuery& q) {
        std::string out;
        for (int i = 0; i < q.FieldCount(); ++i) out += (i > 0 ? "," : "") + q.Fields(i).FieldName();
        return out;
    }
    // The native code of the engine error opening text raises; 0 for none.
    int32_t OpenError(const std::string& text) {
        query_->SetSQLText(text);
        try {
            query_->Open();
        } catch (const EVRDException& e) {
            EXPECT_FALSE(query_->Active());
            return e.NativeError;
        }
        query_->Close();
        return 0;
    }
    // Appends a row to T3 through a table dataset of its own.
    void AddToT3(int32_t codigo) {
        std::unique_ptr<TVRDTable> t = Dataset("T3");
        t->Open();
        t->Append();
        t->Fields(0).SetAsInteger(codigo);
        t->Post();
    }
    int32_t TableRows(const std::string& database, const std::string& table) {
        TVRDTable t(nullptr);
        t.SetDatabaseName(database);
        t.SetTableName(table);
        t.Open();
        const int32_t n = static_cast<int32_t>(t.RecordCount());
        t.Close();
        return n;
    }

    // A text, the field names it shows and its rows.
    struct Case {
        const char* text;
        const char* names;
        const char* rows;
    };
    void ExpectCases(std::initializer_list<Case> cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            query_->SetSQLText(c.text);
            try {
                query_->Open();
            } catch (const rtl::Exception& e) {
                ADD_FAILURE() << e.Message();
                continue;
            }
            EXPECT_EQ(FieldNames(*query_), c.names);
            EXPECT_EQ(Rows(*query_), c.rows);
            query_->Close();
        }
    }
};

TEST_P(QueryTest, SelectsColumnsRowsAndOrder) {
    ExpectCases({
        {"SELECT * FROM T1", "CODIGO,NOME,B", "1,Ana,5;2,bruno,3;3,Carla,5;4,ana,1;5,null,null"},
        {"select * from t1 where codigo < 3", "CODIGO,NOME,B", "1,Ana,5;2,bruno,3"},
        {"SELECT T1.* FROM T1 WHERE B = 5", "CODIGO,NOME,B", "1,Ana,5;3,Carla,5"},
        {"SELECT NOME, CODIGO FROM T1 WHERE B = 5", "NOME,CODIGO", "Ana,1;Carla,3"},
        {"SELECT NOME AS N, X.B FROM T1 X WHERE CODIGO = 2", "N,B", "bruno,3"},
        // An alias stands for its column in WHERE.
        {"SELECT B AS PESO, CODIGO FROM T1 WHERE PESO = 1", "PESO,CODIGO", "1,4"},
        {"SELECT CODIGO, B FROM T1 WHERE B IS NOT NULL ORDER BY B DESC, CODIGO DESC", "CODIGO,B",
         "3,5;1,5;2,3;4,1"},
        // A column named again in ORDER BY adds nothing, whatever its direction.
        {"SELECT CODIGO, B FROM T1 WHERE B IS NOT NULL ORDER BY B, B DESC, CODIGO DESC", "CODIGO,B",
         "4,1;2,3;3,5;1,5"},
        {"SELECT CODIGO, B FROM T1 WHERE B < 5 ORDER BY 2", "CODIGO,B", "4,1;2,3"},
        // A column the select list does not name still sorts.
        {"SELECT NOME FROM T1 WHERE CODIGO < 4 ORDER BY B, CODIGO DESC", "NOME", "bruno;Carla;Ana"},
        {"SELECT CODIGO FROM VAZIA", "CODIGO", ""},
    });
}

TEST_P(QueryTest, RefusesWhatNoColumnOrTableAnswers) {
    struct Case {
        const char* text;
        int32_t code;
    };
    const Case cases[] = {
        {"SELECT CODIGO, B FROM T1 ORDER BY 3", 20243},
        {"SELECT CODIGO FROM T1 ORDER BY NADA", 30195},
        {"SELECT * FROM NENHUMA", 10303},
        {"SELECT * FROM T1 WHERE X = 1 Y", 20260},
        {"SELECT NADA FROM T1", 10305},
        {"SELECT * FROM T1 WHERE T2.CODIGO = 1", 30144},
        {"SELECT B, COUNT(*) AS N FROM T1 GROUP BY B HAVING T2.CODIGO > 1", 20244},
        {"SELECT * FROM T1 JOIN T2 ON T1.CODIGO = T2.CODIGO AND T3.CODIGO = 1", 20270},
        {"SELECT A.CODIGO INTO X FROM T1 A UNION SELECT CODIGO FROM T2", 20272},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(OpenError(c.text), c.code);
    }
}

TEST_P(QueryTest, GroupsAndTop) {
    ExpectCases({
        {"SELECT COUNT(*) AS N FROM T1", "N", "5"},
        {"SELECT COUNT(*) AS N FROM T1 WHERE B = 5", "N", "2"},
        {"SELECT B, COUNT(*) AS N FROM T1 WHERE B IS NOT NULL GROUP BY B ORDER BY B", "B,N", "1,1;3,1;5,2"},
        {"SELECT B, SUM(CODIGO) AS S FROM T1 GROUP BY B HAVING SUM(CODIGO) > 3 ORDER BY B", "B,S",
         "null,5;1,4;5,4"},
        {"SELECT TOP 2 CODIGO FROM T1", "CODIGO", "1;2"},
        {"SELECT TOP 2, 3 CODIGO FROM T1", "CODIGO", "3;4"},
        {"SELECT TOP 2 CODIGO FROM T1 ORDER BY CODIGO DESC", "CODIGO", "5;4"},
        {"SELECT TOP 10 CODIGO FROM T1 WHERE B = 5", "CODIGO", "1;3"},
        // The first rows of an order no index serves: nulls first when
        // ascending, last when descending, ties in the table's order.
        {"SELECT TOP 3 CODIGO, B FROM T1 ORDER BY B", "CODIGO,B", "5,null;4,1;2,3"},
        {"SELECT TOP 2, 2 CODIGO, B FROM T1 ORDER BY B DESC", "CODIGO,B", "3,5;2,3"},
        {"SELECT TOP 9 B FROM T1 WHERE CODIGO > 1 ORDER BY B DESC", "B", "5;3;1;null"},
        {"SELECT TOP 2 CODIGO FROM T1 WHERE B IS NOT NULL ORDER BY B DESC, CODIGO DESC", "CODIGO", "3;1"},
        {"SELECT TOP 0 CODIGO FROM T1 ORDER BY B", "CODIGO", ""},
    });
    // TOP from a parameter; a TOP result is a copy even when asked live.
    query_->RequestLive = true;
    query_->SetSQLText("SELECT TOP :n CODIGO FROM T1");
    query_->Params()[0].SetAsInteger(3);
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1;2;3");
    EXPECT_TRUE(query_->ReadOnly());
    query_->Close();
    EXPECT_EQ(OpenError("SELECT TOP X CODIGO FROM T1"), 30158);
    EXPECT_EQ(OpenError("SELECT B FROM T1 GROUP BY 1"), 10409);
}

TEST_P(QueryTest, ComputesColumnsAndDropsRepeats) {
    ExpectCases({
        {"SELECT CODIGO + 1 AS C, NOME FROM T1 WHERE CODIGO < 3", "C,NOME", "2,Ana;3,bruno"},
        // An expression column before "*": "*" names it too.
        {"SELECT UPPER(NOME) AS U, * FROM T1 WHERE CODIGO = 1", "U,CODIGO,NOME,B,U_1", "ANA,1,Ana,5,ANA"},
        {"SELECT CODIGO, CODIGO FROM T1 WHERE CODIGO < 3", "CODIGO,CODIGO_1", "1,1;2,2"},
        {"SELECT T1.CODIGO, T1.CODIGO, T1.CODIGO FROM T1 WHERE CODIGO = 4", "CODIGO,CODIGO_1,CODIGO_2", "4,4,4"},
        {"SELECT DISTINCT B FROM T1 ORDER BY B", "B", "null;1;3;5"},
        {"SELECT DISTINCT UPPER(NOME) AS U FROM T1 WHERE NOME IS NOT NULL ORDER BY U", "U", "ANA;BRUNO;CARLA"},
        // GROUP BY finds a computed column by its alias.
        {"SELECT B + 1 AS S, COUNT(*) AS N FROM T1 WHERE B IS NOT NULL GROUP BY S ORDER BY S", "S,N",
         "2,1;4,1;6,2"},
        {"SELECT X.CODIGO FROM (SELECT CODIGO, B FROM T1 WHERE B = 5) X ORDER BY CODIGO DESC", "CODIGO", "3;1"},
        {"SELECT * FROM (SELECT CODIGO FROM T2) X WHERE CODIGO > 1", "CODIGO", "3;3"},
        {"SELECT COUNT(*) AS N FROM (SELECT DISTINCT CODIGO FROM T2) D", "N", "2"},
        {"SELECT D.C FROM (SELECT CODIGO * 2 AS C FROM T1 WHERE B = 5) D WHERE D.C > 2", "C", "6"},
    });
    // A computed or distinct result is a copy even when asked live.
    query_->RequestLive = true;
    for (const char* text : {"SELECT CODIGO + 1 AS C FROM T1", "SELECT DISTINCT B FROM T1"}) {
        SCOPED_TRACE(text);
        query_->SetSQLText(text);
        query_->Open();
        EXPECT_TRUE(query_->ReadOnly());
        query_->Close();
    }
}

TEST_P(QueryTest, JoinsOfEveryKind) {
    ExpectCases({
        // FROM entries joined on the WHERE's equalities, or crossed.
        {"SELECT T1.CODIGO, NOME, VALOR FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO ORDER BY VALOR", "CODIGO,NOME,VALOR",
         "1,Ana,10;3,Carla,30;3,Carla,31"},
        {"SELECT NOME, VALOR FROM T1, T2 WHERE T2.CODIGO = T1.CODIGO AND VALOR > 10 ORDER BY VALOR", "NOME,VALOR",
         "Carla,30;Carla,31"},
        {"SELECT T3.CODIGO, VALOR FROM T3, T2 ORDER BY VALOR", "CODIGO,VALOR", "1,10;1,30;1,31"},
        {"SELECT * FROM T3, T2 WHERE T3.CODIGO = T2.CODIGO", "CODIGO,CODIGO_1,VALOR", "1,1,10"},
        {"SELECT A.NOME, B.VALOR FROM T1 A INNER JOIN T2 B ON A.CODIGO = B.CODIGO ORDER BY VALOR", "NOME,VALOR",
         "Ana,10;Carla,30;Carla,31"},
        {"SELECT T1.CODIGO, VALOR FROM T1 LEFT OUTER JOIN T2 ON T1.CODIGO = T2.CODIGO ORDER BY T1.CODIGO, VALOR",
         "CODIGO,VALOR", "1,10;2,null;3,30;3,31;4,null;5,null"},
        // An OR in the ON of an outer join: no keys, the condition pairs.
        {"SELECT T1.CODIGO, VALOR FROM T1 LEFT JOIN T2 ON T1.CODIGO = T2.CODIGO OR T2.VALOR = 10 "
         "ORDER BY T1.CODIGO, VALOR",
         "CODIGO,VALOR", "1,10;2,10;3,10;3,30;3,31;4,10;5,10"},
        // A WHERE over an outer join filters the joined rows.
        {"SELECT T1.CODIGO FROM T1 LEFT JOIN T2 ON T1.CODIGO = T2.CODIGO WHERE VALOR IS NULL", "CODIGO",
         "2;4;5"},
        {"SELECT T3.CODIGO, VALOR FROM T3 RIGHT JOIN T2 ON T3.CODIGO = T2.CODIGO ORDER BY VALOR", "CODIGO,VALOR",
         "1,10;null,30;null,31"},
        {"SELECT T3.CODIGO, VALOR FROM T3 FULL OUTER JOIN T2 ON T3.CODIGO = T2.VALOR ORDER BY VALOR",
         "CODIGO,VALOR", "1,null;null,10;null,30;null,31"},
        {"SELECT VALOR FROM T1 JOIN T2 USING (CODIGO) WHERE B = 5 ORDER BY VALOR", "VALOR", "10;30;31"},
        // A table joined with itself keeps its sides apart by their aliases.
        {"SELECT A.NOME, B.B FROM T1 A JOIN T1 B USING (CODIGO) WHERE A.CODIGO = 2", "NOME,B", "bruno,3"},
        {"SELECT VALOR FROM T2 NATURAL JOIN T3", "VALOR", "10"},
        {"SELECT COUNT(*) AS N FROM T1 CROSS JOIN T2", "N", "15"},
        {"SELECT T3.CODIGO, NOME, VALOR FROM T1 JOIN T2 ON T1.CODIGO = T2.CODIGO JOIN T3 ON T2.CODIGO = T3.CODIGO",
         "CODIGO,NOME,VALOR", "1,Ana,10"},
        {"SELECT DISTINCT NOME FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO ORDER BY NOME", "NOME", "Ana;Carla"},
        {"SELECT X.CODIGO, VALOR FROM (SELECT CODIGO FROM T1 WHERE B = 5) X JOIN T2 ON X.CODIGO = T2.CODIGO "
         "ORDER BY VALOR",
         "CODIGO,VALOR", "1,10;3,30;3,31"},
        {"SELECT T1.CODIGO, COUNT(*) AS N FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO GROUP BY T1.CODIGO", "CODIGO,N",
         "1,1;3,2"},
        {"SELECT NOME FROM T1 JOIN VAZIA ON T1.CODIGO = VAZIA.CODIGO", "NOME", ""},
    });
}

// The application compares its LOGICAL columns with -1 and 0 as well as
// with TRUE and FALSE: a LOGICAL beside a number compares by truth.
TEST_P(QueryTest, LogicalColumnsCompareWithNumbersByTruth) {
    Exec("CREATE TABLE L (CODIGO INTEGER, VIP LOGICAL, N INTEGER)");
    Exec("INSERT INTO L VALUES (1, True, 2), (2, False, 0), (3, NULL, -1)");
    struct Case {
        const char* condition;
        const char* rows;
    };
    const Case cases[] = {
        {"VIP = -1", "1"},
        {"VIP = 1", "1"},
        {"-1 = VIP", "1"},
        {"VIP <> -1", "2"},
        {"VIP = 0", "2"},
        {"VIP <> 0", "1"},
        {"VIP = True", "1"},
        {"VIP <> True", "2"},
        {"VIP = False", "2"},
        {"VIP IN (-1, 5)", "1"},
        {"VIP > 0", "1"},
        {"VIP = :P", "1"},
        // A number column beside a LOGICAL value, and two columns.
        {"N = True", "1;3"},
        {"VIP = N", "1;2"},
        // A number beside a number, a text beside a LOGICAL: as before.
        {"N = -1", "3"},
        {"VIP = 'True'", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        query_->SetSQLText(std::string("SELECT CODIGO FROM L WHERE ") + c.condition + " ORDER BY CODIGO");
        if (query_->Params().Count() == 1) query_->Params()[0].SetAsInteger(-7);
        EXPECT_EQ(Reopen(), c.rows);
    }
}

// The trees the statement builds, before they run.
TEST_P(QueryTest, BuildsTheJoinTheTextAsksFor) {
    struct Built {
        explicit Built(TVRDQuery* query) : processor(query) {}
        TVRDSQLProcessor processor;
        std::unique_ptr<TVRDRelationalAO> root;
    };
    auto build = [&](const char* text, bool live = false) {
        auto b = std::make_unique<Built>(query_.get());
        auto& statement = Parsed<TVRDSQLUnion>(b->processor, text);
        b->root = statement.BuildAO(query_.get(), live, nullptr, nullptr, false);
        return b;
    };
    // What each join shape must look like; a field left empty is not checked.
    struct JoinCase {
        const char* trace;
        const char* text;
        TVRDAOJoinType kind;
        std::optional<size_t> joinColumns;
        std::optional<bool> condition, onCondition, rightLeafCondition;
    };
    const JoinCase joins[] = {
        {"FROM list with an equality: an inner join on it", "SELECT * FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO",
         JoinInner, 1, false, {}, {}},
        {"FROM list without one: a cross join, the condition on it", "SELECT * FROM T1, T2 WHERE T1.B > T2.VALOR",
         JoinCross, {}, true, {}, {}},
        {"an outer join keeps its ON", "SELECT * FROM T1 LEFT OUTER JOIN T2 ON T1.CODIGO = T2.CODIGO AND T2.VALOR > 10",
         JoinLeft, {}, {}, true, {}},
        {"an inner join's ON moves into the tree, VALOR > 10 down to T2's leaf",
         "SELECT * FROM T1 JOIN T2 ON T1.CODIGO = T2.CODIGO AND T2.VALOR > 10", JoinInner, {}, false, false, true},
    };
    for (const JoinCase& c : joins) {
        SCOPED_TRACE(c.trace);
        auto b = build(c.text);
        auto* join = dynamic_cast<TVRDAOJoin*>(b->root.get());
        ASSERT_NE(join, nullptr);
        EXPECT_EQ(join->JoinKind, c.kind);
        if (c.joinColumns) {
            EXPECT_EQ(join->LeftJoinColumns.size(), *c.joinColumns);
        }
        if (c.condition) {
            EXPECT_EQ(join->Condition != nullptr, *c.condition);
        }
        if (c.onCondition) {
            EXPECT_EQ(join->OnCondition != nullptr, *c.onCondition);
        }
        if (c.rightLeafCondition) {
            EXPECT_EQ(join->Right->Condition != nullptr, *c.rightLeafCondition);
        }
    }
    {
        SCOPED_TRACE("a result that is not live is a copy of the table");
        auto b = build("SELECT * FROM T1");
        EXPECT_NE(dynamic_cast<TVRDAOTableExpr*>(b->root.get()), nullptr);
        ASSERT_NE(b->root->Left, nullptr);
        EXPECT_TRUE(b->root->Left->IsTableLeaf);
    }
    {
        SCOPED_TRACE("a live result over one table is the table itself");
        auto b = build("SELECT * FROM T1 WHERE CODIGO > 1", true);
        EXPECT_TRUE(b->root->IsTableLeaf);
    }
}

// A condition of a join over another join reads columns of the inner one
// that the select list does not show.
TEST_P(QueryTest, AJoinOverAJoinReadsWhatItsConditionsName) {
    ExpectCases({
        {"SELECT T1.CODIGO, VALOR FROM (T1 CROSS JOIN T3) LEFT JOIN T2 ON T2.CODIGO = T1.CODIGO AND "
         "T2.VALOR > T1.B * 6 ORDER BY T1.CODIGO",
         "CODIGO,VALOR", "1,null;2,null;3,31;4,null;5,null"},
        {"SELECT VALOR FROM (T1 CROSS JOIN T3) FULL JOIN T2 ON T2.CODIGO = T3.CODIGO WHERE T1.B >= 5", "VALOR",
         "10;10"},
        {"SELECT T3.CODIGO FROM (T1 JOIN T2 ON T1.CODIGO = T2.CODIGO) JOIN T3 ON T2.VALOR > T3.CODIGO * 20 "
         "AND T1.NOME <> 'x'",
         "CODIGO", "1;1"},
        {"SELECT T3.CODIGO + T1.B AS S FROM (T1 JOIN T2 ON T1.CODIGO = T2.CODIGO) JOIN T3 ON T1.CODIGO = T3.CODIGO",
         "S", "6"},
    });
}

TEST_P(QueryTest, CombinesQueries) {
    ExpectCases({
        {"SELECT CODIGO FROM T2 UNION SELECT CODIGO FROM T3 ORDER BY 1", "CODIGO", "1;3"},
        {"SELECT CODIGO FROM T2 UNION ALL SELECT CODIGO FROM T3 ORDER BY 1", "CODIGO", "1;1;3;3"},
        // An ORDER BY after the last SELECT sorts the whole union.
        {"SELECT CODIGO FROM T3 UNION SELECT CODIGO FROM T2 ORDER BY CODIGO DESC", "CODIGO", "3;1"},
        {"SELECT CODIGO FROM T1 INTERSECT SELECT CODIGO FROM T2 ORDER BY 1", "CODIGO", "1;3"},
        {"SELECT CODIGO FROM T1 EXCEPT SELECT CODIGO FROM T2 ORDER BY 1", "CODIGO", "2;4;5"},
        {"SELECT CODIGO FROM T1 MINUS SELECT CODIGO FROM T2 ORDER BY 1", "CODIGO", "2;4;5"},
        // INTERSECT binds tighter; parentheses decide otherwise.
        {"SELECT CODIGO FROM T2 UNION SELECT CODIGO FROM T1 INTERSECT SELECT CODIGO FROM T3 ORDER BY 1", "CODIGO",
         "1;3"},
        {"(SELECT CODIGO FROM T2 UNION SELECT CODIGO FROM T1) INTERSECT SELECT CODIGO FROM T3", "CODIGO", "1"},
        {"SELECT CODIGO, B FROM T1 WHERE CODIGO = 2 UNION CORRESPONDING SELECT VALOR, CODIGO FROM T2 ORDER BY 1",
         "CODIGO", "1;2;3"},
        {"SELECT NOME AS N FROM T1 WHERE CODIGO = 1 UNION SELECT NOME FROM T1 WHERE CODIGO = 2 ORDER BY 1", "N",
         "Ana;bruno"},
        // Sorted by its own column, not by the field of that number in the
        // table the first input reads.
        {"SELECT NOME FROM T1 WHERE B = 5 UNION SELECT NOME FROM T1 WHERE B = 3 ORDER BY 1 DESC", "NOME",
         "Carla;bruno;Ana"},
        {"SELECT * FROM (SELECT CODIGO FROM T2 UNION SELECT CODIGO FROM T3) U WHERE CODIGO > 1", "CODIGO", "3"},
    });
    // A union's result is a copy even when asked live.
    query_->RequestLive = true;
    query_->SetSQLText("SELECT CODIGO FROM T2 UNION SELECT CODIGO FROM T3");
    query_->Open();
    EXPECT_TRUE(query_->ReadOnly());
    query_->Close();
}

// ROWNUM numbers the rows a query delivers, once each, from 1 at every Open.
TEST_P(QueryTest, RowNumbersCountDeliveredRows) {
    for (int run = 0; run < 2; ++run) {
        ExpectCases({
            {"SELECT CODIGO FROM T1 WHERE ROWNUM <= 2", "CODIGO", "1;2"},
            // Every row read is numbered, whether it qualifies or not.
            {"SELECT CODIGO FROM T1 WHERE ROWNUM > 3", "CODIGO", "4;5"},
            {"SELECT ROWNUM AS N, NOME FROM T1 WHERE CODIGO > 2", "N,NOME", "1,Carla;2,ana;3,null"},
            {"SELECT ROWNUM AS N, VALOR FROM T1, T2 WHERE T1.CODIGO = T2.CODIGO ORDER BY VALOR", "N,VALOR",
             "1,10;2,30;3,31"},
        });
    }
}

TEST_P(QueryTest, LiveOnlyWhenAskedFor) {
    query_->SetSQLText("SELECT * FROM T1 WHERE CODIGO = 2");
    query_->Open();
    EXPECT_TRUE(query_->ReadOnly());
    EXPECT_FALSE(query_->CanModify());
    query_->Close();

    query_->RequestLive = true;
    query_->Open();
    EXPECT_FALSE(query_->ReadOnly());
    query_->Edit();
    query_->FieldByName("NOME").SetAsString("Bruno");
    query_->Post();
    query_->Close();
    EXPECT_EQ(Select("SELECT NOME FROM T1 WHERE CODIGO = 2"), "Bruno");
}

// The processor holds one statement at a time: the first command's result
// table goes when the second command starts, and the query shows the last
// command's result.
TEST_P(QueryTest, SeveralCommandsShowTheLastResult) {
    query_->SetSQLText("SELECT * FROM T2; SELECT * FROM T3");
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1");
    EXPECT_EQ(TempTableCount(), 1u) << "the last command's result table alone";
    query_->Close();
}

TEST_P(QueryTest, EveryOpenRunsTheTextAgain) {
    query_->SetSQLText("SELECT CODIGO FROM T3");
    EXPECT_EQ(Reopen(), "1");
    AddToT3(7);
    EXPECT_EQ(Reopen(), "1;7");
}

TEST_P(QueryTest, RowsAffectedAndStates) {
    EXPECT_EQ(query_->RowsAffected(), -1);
    query_->SetSQLText("SELECT * FROM T1");
    query_->Open();
    // ExecSQL refuses an open query; changing the text closes it.
    EXPECT_THROW(query_->ExecSQL(), data::EDatabaseError);
    query_->SetSQLText("SELECT * FROM T2");
    EXPECT_FALSE(query_->Active());
    EXPECT_FALSE(query_->Prepared());

    // A list without lines and a text too short for a statement, opened and
    // run: the same text, a code each.
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"", "No SQL statement available - Native error: 20034"},
        {"S", "No SQL statement available - Native error: 30142"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        query_->SetSQLText(c.text);
        for (const bool open : {true, false}) {
            try {
                open ? query_->Open() : query_->ExecSQL();
                ADD_FAILURE() << "ran";
            } catch (const EVRDException& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
            EXPECT_FALSE(query_->Active());
            EXPECT_FALSE(query_->Prepared());
        }
    }
}

TEST_P(QueryTest, ParametersFromTheText) {
    // A colon quoted alone is no mark.
    query_->SetSQLText("SELECT NOME FROM T1 WHERE NOME <> \":\" AND CODIGO = :P");
    ASSERT_EQ(query_->Params().Count(), 1);
    EXPECT_EQ(query_->Params()[0].Name(), "P");
    query_->Params()[0].SetAsInteger(3);
    // Values of names that stay are kept.
    query_->SetSQLText("SELECT NOME FROM T1 WHERE CODIGO = :P OR CODIGO = :Q");
    ASSERT_EQ(query_->Params().Count(), 2);
    EXPECT_EQ(query_->Params()[0].AsInteger(), 3);
    EXPECT_TRUE(query_->Params()[1].IsNull());
    query_->Params()[1].SetAsInteger(4);
    EXPECT_EQ(Reopen(), "Carla;ana");

    // A null of known type reaches the statement as a null.
    query_->Params()[1].Clear();
    EXPECT_EQ(Reopen(), "Carla");

    // The table name from a parameter.
    query_->SetSQLText("SELECT CODIGO FROM :T");
    query_->Params()[0].SetAsString("T3");
    EXPECT_EQ(Reopen(), "1");
}

// MEMO and BLOB values pass whole: a BLOB parameter holding zero bytes, a
// result whose columns stand in another order than the table's fields
// (a computed column first), and INSERT ... SELECT copying them.
TEST_P(QueryTest, MemoAndBlobValuesPassWhole) {
    Exec("CREATE TABLE B (ID INTEGER, NOTE MEMO, DATA BLOB)");
    const std::string bytes("a\0b\0\0c", 6);
    query_->SetSQLText("INSERT INTO B (ID, NOTE, DATA) VALUES (1, 'nota', :DATA)");
    query_->Params().ParamByName("DATA").SetAsBlob(bytes);
    query_->ExecSQL();
    Exec("INSERT INTO B (ID, NOTE) VALUES (2, 'outra')");
    auto shown = [&](const std::string& text) {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(DatabaseName());
        q.SetSQLText(text);
        q.Open();
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            for (int i = 0; i < q.FieldCount(); ++i)
                out += (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString()) + "|";
            out += ";";
        }
        q.Close();
        return out;
    };
    const std::string row1 = "nota|" + bytes + "|;";
    EXPECT_EQ(shown("SELECT NOTE, DATA FROM B WHERE ID = 1"), row1);
    EXPECT_EQ(shown("SELECT ID + 1 AS X, NOTE, DATA FROM B ORDER BY ID"), "2|" + row1 + "3|outra|null|;");
    EXPECT_EQ(Exec("INSERT INTO B (ID, NOTE, DATA) SELECT ID + 10, NOTE, DATA FROM B"), 2);
    EXPECT_EQ(shown("SELECT ID, NOTE, DATA FROM B WHERE ID > 10 ORDER BY ID"), "11|" + row1 + "12|outra|null|;");
}

// INSERT ... SELECT with a computed column copies MEMO values through the
// result table: from rows where a null sits between values (each value
// read for the copy is let go again, or the table could not close), and
// from rows its own transaction wrote.
TEST_P(QueryTest, InsertSelectCopiesMemoValuesOfEveryRow) {
    Exec("CREATE TABLE H (ID INTEGER, NOTE MEMO)");
    Exec("INSERT INTO H VALUES (13, 'b')");
    Exec("INSERT INTO H (ID) VALUES (6)");
    Exec("INSERT INTO H VALUES (7, 'd')");
    EXPECT_EQ(Exec("INSERT INTO H (ID, NOTE) SELECT ID + 2, NOTE FROM H"), 3);
    EXPECT_EQ(Select("SELECT ID, NOTE FROM H ORDER BY ID"), "6,null;7,d;8,null;9,d;13,b;15,b");

    Exec("START TRANSACTION");
    Exec("INSERT INTO H VALUES (20, 'nova')");
    EXPECT_EQ(Exec("INSERT INTO H (ID, NOTE) SELECT ID + 10, NOTE FROM H WHERE ID = 20"), 1);
    Exec("COMMIT");
    EXPECT_EQ(Select("SELECT ID, NOTE FROM H WHERE ID >= 20 ORDER BY ID"), "20,nova;30,nova");
}

TEST_P(QueryTest, IntoCopiesTheResultIntoANewTable) {
    query_->SetSQLText("SELECT * INTO COPIA FROM T1 WHERE B = 5");
    EXPECT_EQ(Reopen(), "1,Ana,5;3,Carla,5");
    EXPECT_EQ(TableRows(DatabaseName(), "COPIA"), 2);

    query_->SetSQLText("SELECT CODIGO INTO MEMORY NA_MEMORIA FROM T2");
    query_->Open();
    query_->Close();
    EXPECT_EQ(TableRows("MEMORY", "NA_MEMORIA"), 3);

    // A table that exists is refused, never replaced: not even the query's
    // own source, nor the table the same query made a moment ago.
    for (const char* text : {"SELECT * INTO T1 FROM T1 WHERE B = 5", "SELECT CODIGO INTO T1 FROM T2",
                             "SELECT * INTO COPIA FROM T1", "SELECT CODIGO INTO MEMORY NA_MEMORIA FROM T2 WHERE CODIGO > 1"}) {
        SCOPED_TRACE(text);
        query_->SetSQLText(text);
        std::string message;
        EXPECT_EQ(NativeErrorOf([&] { query_->Open(); }, &message), 30247) << message;
        query_->Close();
    }
    EXPECT_EQ(TableRows(DatabaseName(), "T1"), 5);
    EXPECT_EQ(TableRows(DatabaseName(), "COPIA"), 2);
    EXPECT_EQ(TableRows("MEMORY", "NA_MEMORIA"), 3);
}

TEST_P(QueryTest, SubqueriesRunAsStatements) {
    struct Case {
        const char* text;
        const char* rows;
    };
    const Case cases[] = {
        {"SELECT CODIGO FROM T1 WHERE CODIGO IN (SELECT CODIGO FROM T2)", "1;3"},
        {"SELECT CODIGO FROM T1 WHERE CODIGO NOT IN (SELECT CODIGO FROM T2)", "2;4;5"},
        {"SELECT CODIGO FROM T1 WHERE EXISTS (SELECT * FROM T2 WHERE T2.CODIGO = T1.CODIGO)", "1;3"},
        {"SELECT CODIGO FROM T1 WHERE NOT EXISTS (SELECT * FROM T2 WHERE T2.CODIGO = T1.CODIGO)", "2;4;5"},
        {"SELECT CODIGO FROM T1 WHERE B = (SELECT CODIGO FROM T3)", "4"},
        // A correlated scalar subquery runs for every outer row.
        {"SELECT CODIGO FROM T1 WHERE B > (SELECT COUNT(*) FROM T2 WHERE T2.CODIGO = T1.CODIGO) AND CODIGO < 4",
         "1;2;3"},
        {"SELECT CODIGO FROM T1 WHERE CODIGO > ALL (SELECT CODIGO FROM T2)", "4;5"},
        {"SELECT CODIGO FROM T1 WHERE CODIGO = ANY (SELECT CODIGO FROM T2 WHERE VALOR > 20)", "3"},
        {"SELECT CODIGO FROM T1 WHERE B IN (SELECT VALOR FROM T2 WHERE T2.CODIGO = T1.CODIGO)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Select(c.text), c.rows);
    }
}

TEST_P(QueryTest, AnUncorrelatedSubqueryRunsAgainAtTheNextOpen) {
    query_->SetSQLText("SELECT CODIGO FROM T1 WHERE CODIGO IN (SELECT CODIGO FROM T3)");
    EXPECT_EQ(Reopen(), "1");
    AddToT3(4);
    EXPECT_EQ(Reopen(), "1;4");
}

TEST_P(QueryTest, ADetailQueryFollowsItsMaster) {
    std::unique_ptr<TVRDTable> master = Dataset("T1");
    master->Open();
    data::TDataSource source(nullptr);
    source.SetDataSet(master.get());
    query_->SetSQLText("SELECT VALOR FROM T2 WHERE CODIGO = :CODIGO");
    query_->SetDataSource(&source);
    query_->Open();
    EXPECT_EQ(Rows(*query_), "10");
    master->Next();
    EXPECT_EQ(Rows(*query_), "");
    master->Next();
    EXPECT_EQ(Rows(*query_), "30;31");
    // A null master value comes as an integer null.
    query_->Close();
    query_->SetSQLText("SELECT CODIGO FROM T3 WHERE CODIGO = :NOME");
    master->Last();
    query_->Open();
    EXPECT_EQ(query_->Params()[0].DataType(), rtl::ftInteger);
    EXPECT_TRUE(query_->Params()[0].IsNull());
    EXPECT_EQ(Rows(*query_), "");
    query_->Close();
    // The master cannot follow its detail.
    data::TDataSource detailSource(nullptr);
    detailSource.SetDataSet(query_.get());
    EXPECT_THROW(query_->SetDataSource(&detailSource), data::EDatabaseError);
    query_->SetDataSource(nullptr);
    master->Close();
}

// The database component lists the datasets that use it while they do, in
// the order they came, and never the tables a query's statement opens for
// itself: those go whenever the query closes, so a walk over the list that
// closes and opens queries would meet freed ones.
TEST_P(QueryTest, TheDatabaseListsItsDatasetsButNotTheStatementsTables) {
    auto listed = [&] {
        std::vector<TVRDDatabaseClient*> out;
        for (int32_t i = 0; i < database_->GetDataSetCount(); ++i) out.push_back(database_->GetDataSet(i));
        return out;
    };
    const size_t before = listed().size();
    TVRDTable table(nullptr);
    table.SetDatabaseName(DatabaseName());
    table.SetTableName("T2");
    table.Open();
    query_->SetSQLText("SELECT T1.CODIGO FROM T1, T3 WHERE T1.CODIGO = T3.CODIGO");
    query_->Open();
    std::vector<TVRDDatabaseClient*> now = listed();
    ASSERT_EQ(now.size(), before + 2);
    EXPECT_EQ(now[before], static_cast<TVRDDatabaseClient*>(&table));
    EXPECT_EQ(now[before + 1], static_cast<TVRDDatabaseClient*>(query_.get()));
    EXPECT_THROW(database_->GetDataSet(static_cast<int32_t>(before + 2)), std::out_of_range);
    // Closed and opened again while walking a copy of the list.
    for (TVRDDatabaseClient* d : now) {
        if (auto* q = dynamic_cast<TVRDQuery*>(d)) {
            q->Close();
            q->Open();
        } else if (auto* t = dynamic_cast<TVRDTable*>(d); t != nullptr && t->Active()) {
            t->Refresh();
        }
    }
    EXPECT_EQ(listed().size(), before + 2);
    query_->Close();
    table.Close();
    EXPECT_EQ(listed().size(), before);
}

INSTANTIATE_TEST_SUITE_P(Storages, QueryTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
