// A prepared range on a composite index whose rows are copied into a result
// table of its own fills that same table again at each run, and its first
// fill's plan of where each column is copied from serves the later ones.
// That plan holds only while the table's definitions do: with this process
// and another process (vrdtool sql) on one multi-user file, every change of
// the columns between runs (a column dropped in front of the ones shown, one
// added, one dropped and made again at the end or with another size, by
// either process) must be met by the next run, which shows every column from
// where the table keeps it now, and rows committed between runs with no
// change of the columns must show too.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/sql/query/query.h"
#include "tests/engine/sql/query/shared_file_fixture.h"

namespace vrd::test {
namespace {

class RefilledCopySharingTest : public SharedFileTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        OpenSharedFile();
        ASSERT_FALSE(HasFatalFailure());
    }

    // The rows of q for the bounds, as ShownRows gives them with the rows
    // sorted (the range's order is not what is checked).
    static std::string Range(TVRDQuery& q, int32_t a, int32_t d, int32_t e) {
        q.Params().ParamByName("a").SetAsInteger(a);
        q.Params().ParamByName("d").SetAsInteger(d);
        q.Params().ParamByName("e").SetAsInteger(e);
        std::vector<std::string> parts;
        std::stringstream shown(ShownRows(q));
        for (std::string part; std::getline(shown, part, ';');) parts.push_back(part);
        std::sort(parts.begin() + 1, parts.end());
        std::string out;
        for (const std::string& part : parts) out += (out.empty() ? "" : ";") + part;
        return out;
    }
};

TEST_F(RefilledCopySharingTest, EachRunShowsEveryColumnFromWhereTheTableKeepsItNow) {
    Other("CREATE TABLE R (ID INTEGER, X VARCHAR(6), A INTEGER, B INTEGER, V INTEGER, W VARCHAR(8), "
          "PRIMARY KEY (ID))");
    Other("CREATE INDEX IXAB ON R (A, B)");
    Other("INSERT INTO R VALUES (1, 'x1', 1, 10, 100, 'w1')");
    Other("INSERT INTO R VALUES (2, 'x2', 1, 20, 200, 'w2')");
    Other("INSERT INTO R VALUES (3, 'x3', 2, 15, 300, 'w3')");
    Other("INSERT INTO R VALUES (4, 'x4', 1, 30, 400, 'w4')");
    auto q = Prepared("SELECT ID, V, W FROM R WHERE A = :a AND B BETWEEN :d AND :e");
    EXPECT_EQ(Range(*q, 1, 5, 25), "ID,V,W;1,100,w1;2,200,w2");
    EXPECT_EQ(Range(*q, 1, 15, 35), "ID,V,W;2,200,w2;4,400,w4");
    struct Step {
        std::vector<std::string> changes;  // by the other process, or by this one after "here:"
        int32_t a, d, e;
        const char* rows;
    };
    const Step steps[] = {
        {{"ALTER TABLE R DROP COLUMN X"}, 1, 5, 35, "ID,V,W;1,100,w1;2,200,w2;4,400,w4"},
        {{"UPDATE R SET V = V + 1 WHERE A = 1"}, 1, 5, 35, "ID,V,W;1,101,w1;2,201,w2;4,401,w4"},
        {{"ALTER TABLE R ADD (Y INTEGER)"}, 1, 15, 35, "ID,V,W;2,201,w2;4,401,w4"},
        {{"ALTER TABLE R DROP COLUMN W", "ALTER TABLE R ADD (W VARCHAR(8))"}, 1, 5, 15, "ID,V,W;1,101,null"},
        {{"UPDATE R SET W = 'z1' WHERE ID = 1"}, 1, 5, 15, "ID,V,W;1,101,z1"},
        {{"here:ALTER TABLE R DROP COLUMN Y"}, 1, 5, 25, "ID,V,W;1,101,z1;2,201,null"},
        {{"here:ALTER TABLE R ADD (X VARCHAR(20))", "UPDATE R SET V = 7 WHERE ID = 2"}, 1, 5, 25,
         "ID,V,W;1,101,z1;2,7,null"},
        {{}, 2, 0, 100, "ID,V,W;3,300,null"},
        {{"ALTER TABLE R DROP COLUMN V", "ALTER TABLE R ADD (V SMALLINT)", "UPDATE R SET V = 5 WHERE ID = 3"}, 2, 0,
         100, "ID,V,W;3,5,null"},
        {{"here:UPDATE R SET W = 'h3' WHERE ID = 3"}, 2, 0, 100, "ID,V,W;3,5,h3"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.changes.empty() ? std::string("nothing changed") : step.changes.front());
        for (const std::string& change : step.changes) {
            if (change.rfind("here:", 0) == 0)
                Here(change.substr(5));
            else
                Other(change);
        }
        EXPECT_EQ(Range(*q, step.a, step.d, step.e), step.rows);
    }
}

}  // namespace
}  // namespace vrd::test
