// The query dataset end to end over one table: the text parsed and run by
// the processor, the operator tree built, locked and opened, the result
// shown as a dataset; on a database file and in "MEMORY".

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "platform/data/data_source.h"
#include "platform/data/db_errors.h"
#include "platform/data/field.h"
#include "tests/engine/sql/operators/operator_fixture.h"

namespace vrd::test {
namespace {

class QueryTest : public OperatorTest {
protected:
    void SetUp() override {
        OperatorTest::SetUp();
        query_ = std::make_unique<TVRDQuery>(nullptr);
        query_->SetDatabaseName(DatabaseName());
    }
    void TearDown() override {
        query_.reset();
        OperatorTest::TearDown();
    }

    // Opens text and returns every row: fields joined by ",", rows by ";".
    std::string Select(const std::string& text) {
        query_->SetSQLText(text);
        query_->Open();
        std::string out = Rows(*query_);
        query_->Close();
        return out;
    }
    static std::string Rows(TVRDQuery& q) {
        std::string out;
        for (q.First(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ";";
            for (int i = 0; i < q.FieldCount(); ++i) {
                if (i > 0) out += ",";
                out += q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString();
            }
        }
        return out;
    }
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
            query_->Open();
            EXPECT_EQ(FieldNames(*query_), c.names);
            EXPECT_EQ(Rows(*query_), c.rows);
            query_->Close();
        }
    }

    std::unique_ptr<TVRDQuery> query_;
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

TEST_P(QueryTest, EveryOpenRunsTheTextAgain) {
    query_->SetSQLText("SELECT CODIGO FROM T3");
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1");
    query_->Close();
    {
        std::unique_ptr<TVRDTable> t = Dataset("T3");
        t->Open();
        t->Append();
        t->Fields(0).SetAsInteger(7);
        t->Post();
    }
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1;7");
    query_->Close();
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

    query_->SetSQLText("");
    try {
        query_->Open();
        ADD_FAILURE() << "an empty list opened";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30142);
    }
    query_->SetSQLText("S");
    try {
        query_->Open();
        ADD_FAILURE() << "a one-character text opened";
    } catch (const EVRDException& e) {
        EXPECT_EQ(e.NativeError, 30142);
    }
    EXPECT_FALSE(query_->Active());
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
    query_->Open();
    EXPECT_EQ(Rows(*query_), "Carla;ana");
    query_->Close();

    // A null of known type reaches the statement as a null.
    query_->Params()[1].Clear();
    query_->Open();
    EXPECT_EQ(Rows(*query_), "Carla");
    query_->Close();

    // The table name from a parameter.
    query_->SetSQLText("SELECT CODIGO FROM :T");
    query_->Params()[0].SetAsString("T3");
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1");
    query_->Close();
}

TEST_P(QueryTest, IntoCopiesTheResultIntoANewTable) {
    query_->SetSQLText("SELECT * INTO COPIA FROM T1 WHERE B = 5");
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1,Ana,5;3,Carla,5");
    query_->Close();
    EXPECT_EQ(TableRows(DatabaseName(), "COPIA"), 2);

    query_->SetSQLText("SELECT CODIGO INTO MEMORY NA_MEMORIA FROM T2");
    query_->Open();
    query_->Close();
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
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1");
    query_->Close();
    {
        std::unique_ptr<TVRDTable> t = Dataset("T3");
        t->Open();
        t->Append();
        t->Fields(0).SetAsInteger(4);
        t->Post();
    }
    query_->Open();
    EXPECT_EQ(Rows(*query_), "1;4");
    query_->Close();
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

INSTANTIATE_TEST_SUITE_P(Storages, QueryTest, testing::Values("DISK", "MEMORY"));

}  // namespace
}  // namespace vrd::test
