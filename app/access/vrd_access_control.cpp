/*
 * Turns SQL text and parameters into engine work: NewQuery makes a query tied to the database's
 * session, Prepare sets the text and binds the values, and the public methods execute or open the
 * result. InTransaction and WithTableWriteLock wrap a caller's work function instead of a
 * statement. Database is the state they share; while it is null, queries carry no session or
 * database name, IsConnected and TableExists answer false, and InTransaction just runs the work.
 */
#include "app/access/vrd_access_control.h"

#include "app/services/text.h"
#include "engine/sql/cursor/local_cursor.h"
#include "engine/sql/dataset/table.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "platform/data/params.h"

namespace quarvel {

namespace {

constexpr int32_t kWriteLock = 4;

}  // namespace

TVRDAccessControl::~TVRDAccessControl() = default;

std::unique_ptr<vrd::TVRDQuery> TVRDAccessControl::NewQuery() {
    auto q = std::make_unique<vrd::TVRDQuery>(nullptr);
    if (Database != nullptr) {
        q->SetSessionName(Database->SessionName());
        q->SetDatabaseName(Database->DatabaseName());
    }
    q->RequestLive = true;
    return q;
}

std::unique_ptr<vrd::TVRDQuery> TVRDAccessControl::Prepare(const QString& sql, const std::vector<SqlParam>& params) {
    auto q = NewQuery();
    q->ParamCheck = true;
    q->SetSQLText(ToEngine(sql));
    for (const SqlParam& p : params) BindParam(q->Params().ParamByName(ToEngine(p.Name)), p.Value);
    return q;
}

void TVRDAccessControl::ExecuteSQL(const QString& sql, const std::vector<SqlParam>& params) {
    Prepare(sql, params)->ExecSQL();
}

int TVRDAccessControl::ExecuteSQLRows(const QString& sql, const std::vector<SqlParam>& params) {
    // The query is held in a local because the row count is read from it after the execution.
    auto q = Prepare(sql, params);
    q->ExecSQL();
    return q->RowsAffected();
}

void TVRDAccessControl::InTransaction(const std::function<void()>& work) {
    // Inside a transaction already open, commit and rollback stay with whoever opened it; a
    // failure of work simply passes through.
    if (Database == nullptr || Database->InTransaction()) {
        work();
        return;
    }
    Database->StartTransaction();
    try {
        work();
        // A Commit that throws lands in the handler below too, so it is also followed by a
        // rollback.
        Database->Commit();
    } catch (...) {
        try {
            Database->Rollback();
        } catch (...) {
            // The first failure is the one to tell.
        }
        throw;
    }
}

std::unique_ptr<vrd::data::TDataSet> TVRDAccessControl::OpenQuery(const QString& sql,
                                                                  const std::vector<SqlParam>& params) {
    auto q = Prepare(sql, params);
    q->Open();
    return q;
}

bool TVRDAccessControl::IsConnected() { return Database != nullptr && Database->Connected(); }

bool TVRDAccessControl::TableExists(const QString& name) {
    if (Database == nullptr) return false;
    std::vector<std::string> names;
    Database->GetTableNames(names);
    for (const std::string& n : names)
        if (FromEngine(n).compare(name, Qt::CaseInsensitive) == 0) return true;
    return false;
}

void TVRDAccessControl::WithTableWriteLock(const QString& table, const std::function<void()>& work) {
    vrd::TVRDTable t(nullptr);
    if (Database != nullptr) {
        t.SetSessionName(Database->SessionName());
        t.SetDatabaseName(Database->DatabaseName());
    }
    t.SetTableName(ToEngine(table));
    t.Open();
    vrd::TVRDLocalCursor* cursor = t.Cursor();
    // With the default values the wait is 1125 tries of 80 ms, about 90 seconds, before the error
    // is raised.
    if (!cursor->LockTable(kWriteLock, LockTries, LockDelayMs, true))
        throw AppError({Pt("A tabela está bloqueada por outro usuário: "), table});
    // Declared after t, so it is destroyed first and the unlock runs while the table is still
    // open, also when work throws. Its own failure is swallowed, since an exception leaving a
    // destructor ends the program.
    struct Unlock {
        vrd::TVRDLocalCursor* cursor;
        ~Unlock() {
            try {
                cursor->UnlockTable(kWriteLock, true);
            } catch (...) {
            }
        }
    } unlock{cursor};
    work();
}

}  // namespace quarvel
