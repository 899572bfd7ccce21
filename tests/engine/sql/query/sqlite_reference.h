#pragma once
// SQLite in memory as the reference the engine's results are compared with:
// the same statements run on both, the rows of a query as text.

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/sql/query/query.h"
#include "platform/data/field.h"

namespace vrd::test {

// What a query gave: its rows as text (sorted), or the error.
struct Outcome {
    bool failed = false;
    std::string error;
    std::vector<std::string> rows;
    std::vector<std::string> names;
};

class Sqlite {
public:
    Sqlite() {
        if (sqlite3_open(":memory:", &db_) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
    }
    ~Sqlite() { sqlite3_close(db_); }
    Sqlite(const Sqlite&) = delete;
    Sqlite& operator=(const Sqlite&) = delete;

    void Exec(const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message != nullptr ? message : "?";
            sqlite3_free(message);
            throw std::runtime_error("sqlite: " + text + " in " + sql);
        }
    }
    Outcome Query(const std::string& sql) {
        Outcome out;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            out.failed = true;
            out.error = sqlite3_errmsg(db_);
            return out;
        }
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                if (i > 0) row += ",";
                row += sqlite3_column_type(statement, i) == SQLITE_NULL
                           ? std::string("null")
                           : std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, i)));
            }
            out.rows.push_back(row);
        }
        if (rc != SQLITE_DONE) {
            out.failed = true;
            out.error = sqlite3_errmsg(db_);
        }
        sqlite3_finalize(statement);
        std::sort(out.rows.begin(), out.rows.end());
        return out;
    }
    // The rows the last statement changed.
    int Changes() { return sqlite3_changes(db_); }

private:
    sqlite3* db_ = nullptr;
};

// The open query's rows as text into out (fields joined by ",", null as
// "null"), the query closed afterwards.
inline void ReadRows(TVRDQuery& q, Outcome& out) {
    for (q.First(); !q.Eof(); q.Next()) {
        std::string row;
        for (int i = 0; i < q.FieldCount(); ++i)
            row += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
        out.rows.push_back(row);
    }
    q.Close();
}

}  // namespace vrd::test
