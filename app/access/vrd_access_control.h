#pragma once
// TVRDAccessControl: the user access bound to the engine. Every statement
// and query runs on a new TVRDQuery of Database (its session, RequestLive)
// with the ":name" parameters bound; TableExists searches the database's
// table names without regard to letter case and answers False when they
// cannot be read. New user ids are taken while the users table's write
// lock (the one the engine's statements take) is held, so no other desk or
// process can take the same id in between.

#include <memory>

#include "app/access/access_control.h"

namespace vrd {
class TVRDDatabase;
class TVRDQuery;
}  // namespace vrd

namespace quarvel {

class TVRDAccessControl : public TACDefine {
public:
    using TACDefine::TACDefine;
    ~TVRDAccessControl() override;

    vrd::TVRDDatabase* Database = nullptr;

    std::unique_ptr<vrd::TVRDQuery> NewQuery();
    void ExecuteSQL(const QString& sql, const std::vector<SqlParam>& params = {}) override;
    int ExecuteSQLRows(const QString& sql, const std::vector<SqlParam>& params = {}) override;
    // A transaction of Database (inside one already open, work joins it).
    void InTransaction(const std::function<void()>& work) override;
    std::unique_ptr<vrd::data::TDataSet> OpenQuery(const QString& sql,
                                                   const std::vector<SqlParam>& params = {}) override;
    bool IsConnected() override;
    bool TableExists(const QString& name) override;
    void WithTableWriteLock(const QString& table, const std::function<void()>& work) override;

    // The waits for the write lock (the engine's statements wait as long).
    int LockTries = 1125;
    int LockDelayMs = 80;

private:
    std::unique_ptr<vrd::TVRDQuery> Prepare(const QString& sql, const std::vector<SqlParam>& params);
};

}  // namespace quarvel
