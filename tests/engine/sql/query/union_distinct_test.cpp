// UNION without ALL over thousands of random rows against the engine's own
// unique index: the rows of the same two SELECTs joined by UNION ALL are
// inserted one by one, in the order UNION ALL gives them, into a table whose
// unique index holds every column the UNION tells rows apart by; the rows it
// refuses are the repeats. The index is the reference for how values compare
// (letter case and accents, nulls equal to each other, INTEGER against FLOAT
// once both are the result column's type, dates), so the UNION must keep
// exactly the rows the table keeps. Texts differ only in case or accents,
// numbers of both kinds meet in one column, and repeats fall within each
// side and across them. A UNION that shows a BLOB column tells rows apart
// by its other columns only; a MEMO column is one of those it tells rows
// apart by, compared as a VARCHAR of its text.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/sql/query/query.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "tests/engine/sql/session/hotel_database_fixture.h"

namespace vrd::test {
namespace {

// Windows-1252 texts that differ only in letter case or accents.
const char* const kTexts[] = {"Ana",  "ana",   "ANA",     "\xC1na",     "\xE1na", "Jo\xE3o", "joao",
                              "JO\xC3O", "Andr\xE9", "andre", "Andre", "a\xE7\xE3o", "acao", "b",
                              "B",    "",      "a b"};

class UnionDistinctTest : public HotelDatabaseTest {
protected:
    // L and R: the same column names, the numbers' kinds swapped between
    // the sides (L.N INTEGER and L.F FLOAT, R.N FLOAT and R.F INTEGER).
    void Fill(uint32_t seed, int rows) {
        std::mt19937 g(seed);
        auto pick = [&g](int n) { return static_cast<int>(g() % static_cast<uint32_t>(n)); };
        for (const char* table : {"L", "R"}) {
            const bool left = std::string(table) == "L";
            Exec(std::string("CREATE TABLE ") + table + " (ID INTEGER, N " + (left ? "INTEGER" : "FLOAT") +
                 ", T VARCHAR(8), F " + (left ? "FLOAT" : "INTEGER") + ", D DATE, M MEMO, B BLOB)");
            auto insert = MakeQuery(std::string("INSERT INTO ") + table +
                                    " (ID, N, T, F, D, M, B) VALUES (:id, :n, :t, :f, :d, :m, :b)");
            insert->Prepare();
            data::TParams& p = insert->Params();
            database_->StartTransaction();
            for (int i = 0; i < rows; ++i) {
                p[0].SetAsInteger(i);
                // A null in about one value of eight.
                auto null = [&](int k, rtl::TFieldType type) {
                    if (pick(8) != 0) return false;
                    p[k].SetDataType(type);
                    p[k].Clear();
                    return true;
                };
                if (!null(1, left ? rtl::ftInteger : rtl::ftFloat)) {
                    const int n = pick(12) - 2;
                    // Whole numbers mostly, so that both kinds meet.
                    if (left)
                        p[1].SetAsInteger(n);
                    else
                        p[1].SetAsFloat(pick(4) == 0 ? n + 0.5 : n);
                }
                if (!null(2, rtl::ftString)) p[2].SetAsString(kTexts[pick(std::size(kTexts))]);
                if (!null(3, left ? rtl::ftFloat : rtl::ftInteger)) {
                    if (left)
                        p[3].SetAsFloat(pick(3) == 0 ? pick(4) + 0.25 : pick(4));
                    else
                        p[3].SetAsInteger(pick(4));
                }
                if (!null(4, rtl::ftDate)) p[4].SetAsDate(45000.0 + pick(3));
                if (!null(5, rtl::ftMemo)) p[5].SetAsMemo(std::string(static_cast<size_t>(pick(3) * 300), 'm') + kTexts[pick(5)]);
                if (!null(6, rtl::ftBlob)) p[6].SetAsBlob(std::string(static_cast<size_t>(1 + pick(3)), '\x01'));
                insert->ExecSQL();
            }
            database_->Commit();
        }
    }

    static std::string Value(data::TField& f) {
        if (f.IsNull()) return "null";
        return f.AsString();
    }
    // The rows of an open query, each its values over the first count
    // columns.
    static std::vector<std::string> Rows(TVRDQuery& q, int count) {
        std::vector<std::string> rows;
        for (q.First(); !q.Eof(); q.Next()) {
            std::string row;
            for (int i = 0; i < count; ++i) row += (i > 0 ? "|" : "") + Value(q.Fields(i));
            rows.push_back(row);
        }
        return rows;
    }

    // The rows the unique index keeps of the UNION ALL: over the first
    // `keyed` columns, in the order of orderBy (by those columns) or sorted
    // as texts when it is empty.
    std::vector<std::string> Reference(const std::string& all, const std::string& columnDefs, int keyed,
                                       const std::string& orderBy) {
        static int made = 0;
        const std::string table = "KEPT" + std::to_string(++made);
        Exec("CREATE TABLE " + table + " (" + columnDefs + ")");
        auto source = MakeQuery(all);
        source->Open();
        std::string names, marks;
        for (int i = 0; i < keyed; ++i) {
            names += (i > 0 ? ", " : "") + source->Fields(i).FieldName();
            marks += (i > 0 ? ", :p" : ":p") + std::to_string(i);
        }
        Exec("CREATE UNIQUE INDEX " + table + "_KEY ON " + table + " (" + names + ")");
        auto insert = MakeQuery("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")");
        insert->Prepare();
        database_->StartTransaction();
        for (source->First(); !source->Eof(); source->Next()) {
            for (int i = 0; i < keyed; ++i) {
                data::TField& f = source->Fields(i);
                data::TParam& p = insert->Params()[i];
                p.SetDataType(f.DataType());
                if (f.IsNull()) {
                    p.Clear();
                    continue;
                }
                switch (f.DataType()) {
                    case rtl::ftInteger:
                        p.SetAsInteger(f.AsInteger());
                        break;
                    case rtl::ftFloat:
                        p.SetAsFloat(f.AsFloat());
                        break;
                    case rtl::ftDate:
                        p.SetAsDate(f.AsDateTime());
                        break;
                    default:
                        p.SetAsString(f.AsString());
                        break;
                }
            }
            try {
                insert->ExecSQL();
            } catch (const std::exception&) {
                // A repeat: the index refuses it.
            }
        }
        database_->Commit();
        auto kept = MakeQuery("SELECT " + names + " FROM " + table + (orderBy.empty() ? "" : " ORDER BY " + orderBy));
        kept->Open();
        std::vector<std::string> rows = Rows(*kept, keyed);
        if (orderBy.empty()) std::sort(rows.begin(), rows.end());
        return rows;
    }
};

TEST_P(UnionDistinctTest, UnionKeepsTheRowsAUniqueIndexKeeps) {
    const uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    Fill(seed, 1500);
    struct Case {
        const char* columns;     // of both SELECTs; the keyed ones first
        int keyed;               // how many tell rows apart
        const char* columnDefs;  // the reference table's, as the left side's types ("": none)
        const char* where;       // of the left and the right SELECT
        const char* whereRight;
        const char* orderBy;     // of the whole UNION, or ""
    };
    const Case cases[] = {
        {"N, T, F, D", 4, "N INTEGER, T VARCHAR(8), F FLOAT, D DATE", "", "", ""},
        {"N, T, F, D", 4, "N INTEGER, T VARCHAR(8), F FLOAT, D DATE", "ID < 900", "ID >= 600", "N, T, F, D"},
        {"T", 1, "T VARCHAR(8)", "", "", ""},
        {"T, D", 2, "T VARCHAR(8), D DATE", "N < 3", "F > 0", "T DESC, D"},
        {"N, F", 2, "N INTEGER, F FLOAT", "", "", "F, N"},
        {"F, N", 2, "F FLOAT, N INTEGER", "T = 'ana'", "", ""},
        // A MEMO compares as a VARCHAR of its text would; no index holds
        // texts that long whole, so the rows are told apart by their
        // texts (no reference table).
        {"T, N, M", 3, "", "ID < 300", "ID < 300", ""},
        {"D, T, B", 2, "D DATE, T VARCHAR(8)", "", "ID > 1000", "D, T"},
    };
    for (const Case& c : cases) {
        const std::string left = std::string("SELECT ") + c.columns + " FROM L" + (*c.where ? " WHERE " : "") + c.where;
        const std::string right =
            std::string("SELECT ") + c.columns + " FROM R" + (*c.whereRight ? " WHERE " : "") + c.whereRight;
        const std::string orderBy = *c.orderBy ? std::string(" ORDER BY ") + c.orderBy : "";
        SCOPED_TRACE(left + " UNION " + right + orderBy);
        auto q = MakeQuery(left + " UNION " + right + orderBy);
        q->Open();
        std::vector<std::string> got = Rows(*q, c.keyed);
        if (!*c.orderBy) std::sort(got.begin(), got.end());
        std::vector<std::string> expected;
        if (*c.columnDefs) {
            expected = Reference(left + " UNION ALL " + right, c.columnDefs, c.keyed, c.orderBy);
        } else {
            auto all = MakeQuery(left + " UNION ALL " + right);
            all->Open();
            expected = Rows(*all, c.keyed);
            std::sort(expected.begin(), expected.end());
            expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        }
        EXPECT_EQ(got, expected);
        // The repeats are gone, and only they: the UNION ALL holds every row.
        auto all = MakeQuery(left + " UNION ALL " + right);
        all->Open();
        EXPECT_GE(all->RecordCount(), q->RecordCount());
        EXPECT_GT(q->RecordCount(), 0);
    }
}

// A MEMO or WIDEMEMO pair compares by its text, as VARCHAR of the same text
// would: UNION keeps one row per text, INTERSECT and EXCEPT match rows by
// it, beside other pairs or alone. The engine indexes no such field, so
// these rows are matched without the inputs' sorting indexes.
TEST_P(UnionDistinctTest, MemoPairsCompareByTheirText) {
    for (const char* type : {"MEMO", "WIDEMEMO"}) {
        SCOPED_TRACE(type);
        Exec(std::string("CREATE TABLE N1 (ID INTEGER, ME ") + type + ")");
        Exec(std::string("CREATE TABLE N2 (ID INTEGER, ME ") + type + ")");
        Exec("INSERT INTO N1 VALUES (1, 'alfa'), (2, 'beta'), (3, 'alfa'), (6, 'Beta'), (7, NULL)");
        Exec("INSERT INTO N2 VALUES (1, 'beta'), (2, 'delta'), (5, 'alfa'), (8, NULL)");
        const struct {
            const char* sql;
            const char* rows;  // sorted
        } cases[] = {
            {"SELECT ME FROM N1 UNION SELECT ME FROM N2", "Beta;alfa;beta;delta;null"},
            {"SELECT ME FROM N1 UNION ALL SELECT ME FROM N2", "Beta;alfa;alfa;alfa;beta;beta;delta;null;null"},
            {"SELECT ID, ME FROM N1 UNION SELECT ID, ME FROM N2",
             "1|alfa;1|beta;2|beta;2|delta;3|alfa;5|alfa;6|Beta;7|null;8|null"},
            {"SELECT ID - ID, ME FROM N1 UNION SELECT 0, ME FROM N2", "0|Beta;0|alfa;0|beta;0|delta;0|null"},
            {"SELECT ME FROM N1 INTERSECT SELECT ME FROM N2", "alfa;beta;null"},
            {"SELECT ME FROM N1 INTERSECT ALL SELECT ME FROM N2", "alfa;alfa;beta;null"},
            {"SELECT ID, ME FROM N1 INTERSECT SELECT ID, ME FROM N2", ""},
            {"SELECT ME FROM N1 EXCEPT SELECT ME FROM N2", "Beta"},
            {"SELECT ME FROM N2 EXCEPT SELECT ME FROM N1", "delta"},
            {"SELECT ID, ME FROM N1 WHERE ID < 3 EXCEPT SELECT ID, ME FROM N2", "1|alfa;2|beta"},
            {"SELECT ME FROM N1 WHERE ID > 1 UNION SELECT ME FROM N2 WHERE ID < 5", "Beta;alfa;beta;delta;null"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.sql);
            auto q = MakeQuery(c.sql);
            q->Open();
            std::vector<std::string> rows = Rows(*q, q->FieldCount());
            std::sort(rows.begin(), rows.end());
            std::string got;
            for (const std::string& row : rows) got += (got.empty() ? "" : ";") + row;
            EXPECT_EQ(got, c.rows);
        }
        Exec("DROP TABLE N1");
        Exec("DROP TABLE N2");
    }
}

INSTANTIATE_TEST_SUITE_P(Storages, UnionDistinctTest, testing::Values("MEMORY", "disk"));

}  // namespace
}  // namespace vrd::test
