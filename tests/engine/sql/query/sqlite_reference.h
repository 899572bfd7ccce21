#pragma once
// SQLite in memory as the reference the engine's results are compared with:
// the same statements run on both, the rows of a query as text.

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/base/exception.h"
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

// The query's current row as text: fields joined by ",", null as "null".
inline std::string RowText(TVRDQuery& q) {
    std::string row;
    for (int i = 0; i < q.FieldCount(); ++i)
        row += (i > 0 ? "," : "") + (q.Fields(i).IsNull() ? std::string("null") : q.Fields(i).AsString());
    return row;
}

// The open query's rows as text into out, the query closed afterwards.
inline void ReadRows(TVRDQuery& q, Outcome& out) {
    for (q.First(); !q.Eof(); q.Next()) out.rows.push_back(RowText(q));
    q.Close();
}

// The rows of sql run by the engine on the database (sorted) and its
// result names, or the engine's refusal.
inline Outcome EngineOutcome(const std::string& databaseName, const std::string& sql) {
    Outcome out;
    try {
        TVRDQuery q(nullptr);
        q.SetDatabaseName(databaseName);
        q.SetSQLText(sql);
        q.Open();
        for (int i = 0; i < q.FieldCount(); ++i) out.names.push_back(q.Fields(i).FieldName());
        ReadRows(q, out);
    } catch (const EVRDException& e) {
        out.failed = true;
        out.error = e.what();
    }
    std::sort(out.rows.begin(), out.rows.end());
    return out;
}

// The open query's rows, sorted, read backwards from the end and counted
// before the forward read (which closes the query): a row missed or shown
// twice either way shows as a row SQLite does not give.
inline Outcome ReadRowsBothWays(TVRDQuery& q) {
    Outcome out;
    std::vector<std::string> backwards;
    for (q.Last(); !q.Bof(); q.Prior()) backwards.push_back(RowText(q));
    const int64_t count = q.RecordCount();
    ReadRows(q, out);
    std::reverse(backwards.begin(), backwards.end());
    if (backwards != out.rows) out.rows.push_back("backwards: " + std::to_string(backwards.size()) + " rows");
    if (count != static_cast<int64_t>(out.rows.size())) out.rows.push_back("counted " + std::to_string(count));
    std::sort(out.rows.begin(), out.rows.end());
    return out;
}

}  // namespace vrd::test
