#pragma once
// TVRDDatabase: the component through which an application opens one
// database: a database file (or, for a temporary component a session makes,
// one of the storages "MEMORY" and "TEMP"), under a password, in
// single-user or multi-user mode. It belongs to a session, owns an engine
// session (TVRDLocalSession) while connected (or borrows another
// component's, with HandleShared), keeps the list of datasets that use it,
// and offers transactions, table names, flushing and the creation of files.
//
// States: closed (no engine session) --Open--> connected --Close--> closed.
// A failed Open leaves it closed without engine session. Settings that
// shape the storage take effect at the next Open or CreateDatabase; after an
// Open, ReadOnly, CipherId, PageSize, PagesPerExtent and MaxConnections hold
// the open file's values.
//
// Open, in order:
//   1. the name is checked and the session joined and activated;
//   2. with HandleShared, a connected component of the session with the
//      same name and HandleShared lends its engine session; done;
//   3. under the session lock, a component that is not temporary needs its
//      file ("Database file '%s' does not exist"; a folder or a dangling
//      link is no file);
//   4. a new engine session gets the settings and 5. connects;
//   6. a file that needs repair, when SilentMode is off: format 2.99 or
//      above asks the repair question (OnNeedRepair, else the engine
//      dialogs); below 2.99 shows the old-format notice and always
//      rebuilds. The rebuild (RepairDatabase) runs with the engine session
//      freed; what it raises becomes 20238; then 4 and 5 run once more;
//   7. a failure from 4 on frees the engine session first; a wrong password
//      (30445) asks for another (OnPassword, else No in SilentMode, else
//      the password prompt) and, on a yes, runs again from 4.
//
// SilentMode means the engine dialogs (engine_dialogs.h) are never called.
// Destructors never raise: the destructor closes and hands a failure to the
// application's exception handler; Close itself passes failures on after
// the component is closed.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/disk/disk_database.h"
#include "platform/data/component.h"

namespace vrd {

class TVRDLocalSession;
class TVRDSession;

// What the database component needs of a dataset that uses it: the dataset
// attaches itself while it uses the component and detaches when it is
// disconnected.
class TVRDDatabaseClient {
public:
    virtual ~TVRDDatabaseClient() = default;
    // Closes the dataset and lets it detach itself.
    virtual void DisconnectDataSet() = 0;
    // Query datasets are disconnected before the others.
    virtual bool IsQueryDataSet() const = 0;
    // A table a statement opens for itself while it runs: the component
    // closes it with the others, but does not list it (GetDataSet), since
    // its statement frees it whenever its query closes.
    virtual bool IsStatementTable() const { return false; }
};

class TVRDDatabase : public data::TComponent {
public:
    using TPasswordEvent = std::function<void(TVRDDatabase& sender, bool& continueOpen)>;
    using TNeedRepairEvent = std::function<void(TVRDDatabase& sender, bool& doRepair)>;
    using TNotifyEvent = std::function<void(TVRDDatabase& sender)>;
    using TProgressEvent = std::function<void(TVRDDatabase& sender, int32_t percentDone, bool& continueWork)>;

    static constexpr std::string_view kCurrentVersion = "7.50 ";

    // The session is the owner when it is a session, else the default
    // session; the component joins it.
    explicit TVRDDatabase(data::TComponent* owner);
    ~TVRDDatabase() override;

    void Open();
    void Close();
    bool Connected() const { return engine_ != nullptr; }
    // While loading only remembers the value (Loaded applies it).
    void SetConnected(bool connected);
    void Loaded() override;
    void Notification(data::TComponent* component, data::TOperation operation) override;

    const std::string& DatabaseName() const { return databaseName_; }
    // Refused while open; the name must be free in the session.
    void SetDatabaseName(std::string_view name);
    const std::string& DatabaseFileName() const { return databaseFileName_; }
    // Closes first when the name changes.
    void SetDatabaseFileName(std::string_view name);
    const std::string& SessionName() const { return sessionName_; }
    // Refused while open; joins the named session when it exists.
    void SetSessionName(std::string_view name);
    bool KeepConnection() const { return keepConnection_; }
    // Switching it off while no dataset uses the component closes it.
    void SetKeepConnection(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }
    std::string_view CurrentVersion() const { return kCurrentVersion; }

    // Settings.
    bool Exclusive = false;
    std::string Password;
    bool HandleShared = false;
    int32_t MaxConnections = 500;
    bool MultiUser = false;
    bool SilentMode = false;
    bool DisableTempFiles = false;
    int32_t PageSize = 4096;
    int32_t PagesPerExtent = 8;
    uint8_t CipherId = 0;

    TPasswordEvent OnPassword;
    TNeedRepairEvent OnNeedRepair;
    TNotifyEvent BeforeRepair;
    TNotifyEvent AfterRepair;
    TProgressEvent OnRepairProgress;
    TNotifyEvent BeforeChangeDatabaseSettings;
    TNotifyEvent AfterChangeDatabaseSettings;
    TProgressEvent OnChangeDatabaseSettingsProgress;

    // Transactions of the engine session.
    // "Database is already within a transaction" when one is open.
    void StartTransaction();
    // 20229 without a transaction; with flush the file's buffers are written.
    void Commit(bool flush = true);
    void Rollback();
    bool InTransaction() const;

    // Tables kept open inside a transaction: a data-changing statement may
    // leave the dataset it wrote through open for the next statement of the
    // same transaction on the same table (opening one costs more than
    // writing a row). The transaction's locks keep other processes from
    // changing the table's structure meanwhile, and this session changes no
    // structure inside a transaction. They are freed before the transaction
    // ends (commit or rollback), when one starts, when the component closes
    // and before anything through it changes a table's structure or opens
    // one exclusively, so that no table stays open outside a transaction.
    // KeptTable is the one kept under key, or nullptr; KeepTable keeps one
    // until release, which closes and frees it (and must not raise).
    TVRDDatabaseClient* KeptTable(const std::string& key) const;
    void KeepTable(const std::string& key, TVRDDatabaseClient* table, std::function<void()> release);
    void ReleaseKeptTables() noexcept;
    // The table kept under key is kept no more, without its release: its
    // owner closes it.
    void ForgetKeptTable(const std::string& key) noexcept;
    // A number that changes with every change of the kept tables, never
    // the same in two components of the process: while it stays, each
    // table KeptTable answered is still the same open table, and what a
    // statement learnt of it holds.
    uint64_t KeptTablesVersion() const { return keptVersion_; }

    // Connects for the call when closed and closes again; failures are
    // swallowed, leaving the names found so far.
    void GetTableNames(std::vector<std::string>& names);
    // Connects when closed (and stays connected).
    bool TableExists(std::string_view tableName);
    void FlushBuffers();
    // The connections other processes hold on the file now (0 for a
    // memory database or a closed component), as the engine knows them
    // from the file's connection slots.
    int32_t OtherProcessConnections() const;
    bool DatabaseFileExists() const;
    // A new file with PageSize, PagesPerExtent, CipherId, Password and
    // MaxConnections; the component stays closed.
    void CreateDatabase();

    // ---- rebuild of the file (database_rebuild.cpp)
    //
    // A rebuild makes a new file beside the database file (its whole name
    // followed by ".tmp"), copies every table into it while the own file is
    // held exclusively and read in repair mode, and then puts the new file
    // in the old one's place in one step: synced, the old file taken
    // exclusively (another holder makes the rebuild fail with the storage's
    // refusal), renamed over the old one, the folder synced. There is never
    // a moment without a file under the database's name; a stopped or
    // failed rebuild removes the new file and leaves the old one as it was.
    // The component must be closed.

    // Deletes the database file; a failure to delete is not reported.
    void DeleteDatabase();
    // Opens the file exclusively, cuts the free pages off its end and
    // closes it again (also on failure).
    void TruncateDatabase();
    // Rebuilds the file with the component's own settings, accepting copy
    // errors; log receives the problems ("Unknown error" for a rebuild that
    // stopped without one). Virtual so that tests of the open path can
    // count calls.
    virtual void RepairDatabase(std::string& log);
    // Rebuilds the file with new settings; true when the file was replaced.
    // Without acceptCopyErrors the first problem raises and the old file
    // stays. Afterwards the component has the new password and cipher; the
    // other settings it reads from the file at its next open.
    bool ChangeDatabaseSettings(std::string& log, bool acceptCopyErrors, std::string_view newPassword,
                                uint8_t newCipherId, int32_t newPageSize, int32_t newPagesPerExtent,
                                int32_t newMaxConnections);
    // The rebuild into newFileName, which it leaves in place (the callers
    // replace or delete it): true when the new file is complete (with
    // acceptCopyErrors, also when problems were logged).
    bool RebuildDatabase(const std::string& newFileName, std::string& log, bool acceptCopyErrors,
                         const std::string& password, uint8_t cipherId, int32_t pageSize, int32_t pagesPerExtent,
                         int32_t maxConnections, const TNotifyEvent& before, const TProgressEvent& progress,
                         const TNotifyEvent& after);

    // The datasets that use the component, in the order they attached;
    // the statements' own tables are not listed.
    void AttachDataSet(TVRDDatabaseClient* dataSet);
    void DetachDataSet(TVRDDatabaseClient* dataSet);
    int32_t GetDataSetCount() const;
    // std::out_of_range for an index outside the list.
    TVRDDatabaseClient* GetDataSet(int32_t i) const;

    // "Database name missing" for an empty name unless temporary.
    void CheckDatabaseName() const;
    // "Cannot perform this operation on a closed database" /
    // "... on an open database".
    void CheckActive() const;
    void CheckInactive() const;
    // Under the session lock: another component of that name in the session
    // is refused ("Duplicate database name '%s'") unless both share their
    // handle; a temporary one that no dataset uses is freed instead.
    void CheckDuplicateName(std::string_view name);
    // Joins the session SessionName names (with activate it must exist and
    // is then activated).
    void AttachSession(bool activate);

    TVRDSession* Session() const { return session_; }
    TVRDLocalSession* EngineSession() const { return engine_; }
    bool Temporary() const { return temporary_; }
    bool Borrowed() const { return borrowed_; }
    int32_t RefCount() const { return refCount_; }

    // The polls of a disk storage this component's engine session makes.
    void SetDiskRetries(const TVRDDiskRetries& retries) { retries_ = retries; }

private:
    friend class TVRDSession;

    void Connect();
    void Disconnect();
    // Steps 4 and 5 of Open.
    void ConnectEngineSession();
    void FreeEngineSession() noexcept;
    std::unique_ptr<TVRDLocalSession> MakeEngineSession() const;
    // Step 6: true when the file was rebuilt.
    bool RepairIfNeeded();
    // The events of a rebuild, or the default handlers where one is not
    // assigned (nothing in SilentMode).
    struct TRebuildHandlers {
        TNotifyEvent Before;
        TProgressEvent Progress;
        TNotifyEvent After;
    };
    TRebuildHandlers RebuildHandlers(bool repair);
    // RebuildDatabase into the file name followed by ".tmp", then the
    // replace; the new file is removed when either fails or the rebuild
    // answers false.
    bool RebuildInPlace(std::string& log, bool acceptCopyErrors, const std::string& password, uint8_t cipherId,
                        int32_t pageSize, int32_t pagesPerExtent, int32_t maxConnections, bool repair);
    // The new file takes the database file's place (see above).
    void ReplaceDatabaseFile(const std::string& newFileName);
    // Checks and opens and closes the file once, before a rebuild.
    void OpenAndCloseOnce();
    bool AskForPassword();
    void CloseBorrowers();

    void MarkTemporary();
    // The session is being freed: forget it.
    void SessionGone(TVRDSession* session);
    // A session that names itself takes its components without setters.
    void JoinSessionDirectly(TVRDSession* session);

    TVRDSession* session_ = nullptr;
    std::unique_ptr<TVRDLocalSession> ownEngine_;
    TVRDLocalSession* engine_ = nullptr;
    std::vector<TVRDDatabaseClient*> dataSets_;
    struct TKeptTable {
        std::string Key;
        TVRDDatabaseClient* Table = nullptr;
        std::function<void()> Release;
    };
    std::vector<TKeptTable> keptTables_;
    uint64_t keptVersion_ = 0;
    void ChangeKeptTables() noexcept;
    std::string databaseName_;
    std::string databaseFileName_;
    std::string sessionName_;
    TVRDDiskRetries retries_;
    int32_t refCount_ = 0;
    bool keepConnection_ = true;
    bool readOnly_ = false;
    bool temporary_ = false;
    bool borrowed_ = false;
    bool streamedConnected_ = false;
    bool repairing_ = false;
    // The default handlers of a rebuild started the wait window.
    bool waitShown_ = false;
};

// One table of a rebuild, copied by the table dataset (a layer above this
// one, registered at the engine's start-up): PrepareRepair when errors are
// accepted, an open and close, then CopyTable into the table of the same
// name in targetFile, with its indexes, the progress scaled into
// low..high, problems written into the log.
struct TVRDRebuildTableCopy {
    TVRDDatabase& Source;
    std::string_view TableName;
    std::string_view TargetFile;
    std::string_view TargetPassword;
    bool AcceptErrors = false;
    int32_t ProgressLow = 0;
    int32_t ProgressHigh = 100;
    std::function<void(int32_t percentDone, bool& continueWork)> Progress;
};
using TVRDRebuildTableCopier = void (*)(const TVRDRebuildTableCopy& copy, std::string& log, bool& continueWork);
// Installs the copier; returns the one it replaces.
TVRDRebuildTableCopier RegisterRebuildTableCopier(TVRDRebuildTableCopier copier);

}  // namespace vrd
