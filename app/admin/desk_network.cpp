/*
 * Tracks the desks that share one database file and passes notices between them through two of its
 * tables, REDEUSERS for presence and REDEMSG for messages. The user-interface thread and a
 * background poller each work through a Link of their own, so the same counting and sending code
 * serves both without sharing a query. Switching notices on starts the poller, which sleeps,
 * counts the desks, reads and deletes the notices for this one, and queues the outcome to the
 * user-interface thread. mutex_ and wake_ coordinate the threads, and destruction stops and joins
 * the workers before the object that receives their results goes.
 */
#include "app/admin/desk_network.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <algorithm>

#include "app/admin/computer_id.h"
#include "app/admin/data_module.h"
#include "app/admin/network_window.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"
#include "platform/data/field.h"
#include "platform/data/params.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kClose = QLatin1String(kFecharAgora);
// Run compares its text with this constant to count the notice reads, so a read must pass this
// very text. DISTINCT folds repeated notices into one row, and the later delete by Msg removes all
// the copies.
const QString kReadNotices = QStringLiteral("Select DISTINCT(Msg) From REDEMSG WHERE Slot = :id");
const QString kOtherDesks = QStringLiteral("Select ComputerID From REDEUSERS WHERE ComputerID <> :id");

// Closes a query, whatever it holds.
void CloseQuietly(vrd::TVRDQuery& query) {
    try {
        query.Close();
    } catch (...) {
    }
}

// The first column of every row of an open query, then closed.
std::vector<QString> FirstColumn(vrd::TVRDQuery& query) {
    std::vector<QString> values;
    try {
        if (query.Active() && query.FieldCount() > 0)
            for (query.First(); !query.Eof(); query.Next()) values.push_back(FromEngine(query.Fields(0).AsString()));
    } catch (...) {
    }
    CloseQuietly(query);
    return values;
}

}  // namespace

// The set of datasets one thread works with. It holds references and owns nothing, so the data
// module or the Poller behind it must outlive it, and a Link must not be used from the other
// thread.
struct DeskNetwork::Link {
    vrd::TVRDDatabase& Db;
    vrd::TVRDQuery& RedeUsers;
    vrd::TVRDQuery& StrucSQL;
    vrd::TVRDQuery& RedeMSG;
    vrd::TVRDQuery& Qry0;
    // The data module's own (user-interface thread).
    bool Ui;
};

// Done is set as the thread's last step, so ReapFinishedWorkers can join it with hardly any wait.
struct DeskNetwork::Worker {
    std::thread Thread;
    std::atomic<bool> Done{false};
};

// The poller's database: a component of its own on the desk's file, in an
// engine session of its own, so that the poller never touches a dataset of
// the data module.
class DeskNetwork::Poller {
public:
    Poller(const std::string& sessionName, const std::string& fileName, const std::string& password) {
        // The serial gives each poller a session name of its own: with the session "Main", the
        // first is "Main-Rede1" and the next "Main-Rede2". It is atomic because each poller is
        // built on its own worker thread.
        static std::atomic<int> serial{0};
        session_ = std::make_unique<vrd::TVRDSession>(nullptr);
        session_->SetSessionName(sessionName + "-Rede" + std::to_string(++serial));
        owner_ = std::make_unique<vrd::data::TComponent>(nullptr);
        db_ = vrd::data::MakeComponent<vrd::TVRDDatabase>(owner_.get());
        // The database and the queries are tied together by session name and database name, so
        // both names must match on all of them.
        db_->SetSessionName(session_->SessionName());
        db_->SetDatabaseName(kDatabaseName);
        db_->MultiUser = true;
        db_->SilentMode = true;
        db_->Password = password;
        db_->SetDatabaseFileName(fileName);
        for (vrd::TVRDQuery*& q : queries_) {
            q = vrd::data::MakeComponent<vrd::TVRDQuery>(owner_.get());
            q->SetSessionName(session_->SessionName());
            q->SetDatabaseName(kDatabaseName);
            q->ParamCheck = false;
        }
        link_ = std::make_unique<Link>(Link{*db_, *queries_[0], *queries_[1], *queries_[2], *queries_[3], false});
    }
    // The components go before the session they are registered in by name, hence the explicit
    // order of the two resets.
    ~Poller() {
        try {
            if (db_->Connected()) db_->Close();
        } catch (...) {
        }
        owner_.reset();
        session_.reset();
    }
    // Connects when not connected; whether it is.
    bool Connect() {
        if (!db_->Connected() && !db_->DatabaseFileName().empty()) {
            try {
                db_->Open();
            } catch (...) {
            }
        }
        return db_->Connected();
    }
    Link& L() { return *link_; }

private:
    std::unique_ptr<vrd::TVRDSession> session_;
    std::unique_ptr<vrd::data::TComponent> owner_;
    vrd::TVRDDatabase* db_ = nullptr;
    vrd::TVRDQuery* queries_[4] = {};
    std::unique_ptr<Link> link_;
};

DeskNetwork::DeskNetwork(TDM& dm, Services& services)
    : dm_(dm), services_(services), receiver_(std::make_unique<QObject>()) {
    // The Link borrows the data module's datasets, so dm must outlive this object.
    uiLink_ = std::make_unique<Link>(Link{dm.IBD(), dm.RedeUsers(), dm.StrucSQL(), dm.RedeMSG(), dm.Qry0(), true});
    presenceMinutes_ = services_.Config().ReadInteger(kConfig, QStringLiteral("PresenceMinutes"), 15);
}

// The flag changes under the lock so that a poller about to sleep cannot miss the wake-up. The
// workers are joined before receiver_ goes because HandOver posts to it; destroying receiver_ then
// drops the calls still queued, which hold this pointer, and the presence timer, which is its
// child.
DeskNetwork::~DeskNetwork() {
    {
        const std::lock_guard lock(mutex_);
        avisaRede_ = false;
    }
    wake_.notify_all();
    JoinWorkers();
    receiver_.reset();
}

DeskNetwork::Link& DeskNetwork::UiLink() { return *uiLink_; }

// The process id is appended so that two copies of the program on one computer have separate
// presence rows and notice slots, as in "X-4120" and "X-5388". The value is built once and kept,
// under a lock because both threads ask for it.
QString DeskNetwork::IdComputador() {
    const std::lock_guard lock(idMutex_);
    if (idComputador_.isEmpty())
        idComputador_ =
            ComputerIdFor(services_.Config()) + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid());
    return idComputador_;
}

// An empty id makes the next IdComputador build a new one. A presence row written under the former
// id is not renamed; it stays until it grows stale.
void DeskNetwork::SetIdComputador(const QString& id) {
    const std::lock_guard lock(idMutex_);
    idComputador_ = id;
}

// Drops seconds, so 10:20:45 becomes 10:20. Presence rows are written and compared in this form.
QDateTime DeskNetwork::NowToTheMinute() {
    uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    vrd::rtl::DecodeDateTime(vrd::rtl::Now(), y, mo, d, h, mi, s, ms);
    // Kept apart from the local time zone so that stepping back over a
    // clock change gives the plain difference.
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

// False without a window. Once the flag is set, Send writes nothing more and the poller ends at
// its next KeepPolling.
bool DeskNetwork::CloseNow() const {
    const NetworkWindow* window = window_.load();
    return window != nullptr && window->CloseNowFlag();
}

// ---------------------------------------------------------------- statements

void DeskNetwork::Run(Link& link, vrd::TVRDQuery& query, const QString& sql, bool execute,
                      const std::vector<SqlParam>& params) {
    ++statements_;
    if (sql == kReadNotices) ++noticeReads_;
    if (link.Ui) {
        dm_.ProcessaSQL(query, sql, execute, params);
        return;
    }
    // ProcessaSQL without the screen and without the repair, which belongs
    // to the user-interface thread: a statement that asks for one fails
    // here and again there.
    CloseQuietly(query);
    try {
        query.SetSQL({});
        // Set before the text is assigned, so that the parameters are there for ParamByName below;
        // a statement without values is not searched for any.
        query.ParamCheck = !params.empty();
        query.SetSQLText(ToEngine(sql));
        if (link.Db.Connected()) {
            for (const SqlParam& p : params) BindParam(query.Params().ParamByName(ToEngine(p.Name)), p.Value);
            if (execute)
                query.ExecSQL();
            else
                query.Open();
        }
    } catch (const std::exception& e) {
        // Without the presence table polling is pointless, so notices go off. The poller finds out
        // in its next WaitInterval, which tests the flag before it sleeps.
        if (ContainsText(e.what(), "Error on opening table \"REDEUSERS\"")) avisaRede_ = false;
    } catch (...) {
    }
    if (execute) CloseQuietly(query);
}

// ---------------------------------------------------------------- count

int DeskNetwork::GetDBConnectionsCount() { return Count(UiLink()); }

// The count is run for its side effect, the renewed LastUpdate of this desk's row; the number is
// ignored.
void DeskNetwork::RenewPresence() {
    vrd::TVRDDatabase& ibd = dm_.IBD();
    // A statement now would join the desk's open transaction and share its
    // fate; the next tick renews instead.
    if (!ibd.Connected() || ibd.InTransaction()) return;
    Count(UiLink());
}

void DeskNetwork::StartPresenceTimer() {
    // Timers run on an event loop: a desk without one (a tool, a test of
    // the model) renews at its counts only.
    if (QCoreApplication::instance() == nullptr) return;
    // The timer is created once as a child of receiver_, which also deletes it. A further call
    // only restarts it with the current interval.
    if (presenceTimer_ == nullptr) {
        presenceTimer_ = new QTimer(receiver_.get());
        QObject::connect(presenceTimer_, &QTimer::timeout, receiver_.get(), [this] { RenewPresence(); });
    }
    presenceTimer_->start(CurrentIntervals().Presence);
}

// Stricter than the clean-up in Count: it also removes rows dated before today or after it. At
// 00:05 with 15 minutes the stale limit is 23:50, yet a row of 23:58 goes too because it is older
// than midnight.
void DeskNetwork::RemoveStalePresence() {
    Link& link = UiLink();
    if (!link.Db.Connected()) return;
    presenceMinutes_ = services_.Config().ReadInteger(kConfig, QStringLiteral("PresenceMinutes"), 15);
    const QDateTime now = NowToTheMinute();
    const QDateTime today(now.date(), QTime(0, 0), Qt::UTC);
    Run(link, link.StrucSQL,
        QStringLiteral("Delete From REDEUSERS Where ComputerID Is Null Or LastUpdate Is Null Or LastUpdate < :today Or "
                       "LastUpdate >= :tomorrow Or LastUpdate < :stale"),
        true,
        {{QStringLiteral("today"), today},
         {QStringLiteral("tomorrow"), today.addDays(1)},
         {QStringLiteral("stale"), now.addSecs(-60LL * presenceMinutes_.load())}});
}

// Renews this desk's row, removes stale ones and counts the rest. While the database is closed, or
// while the other thread is counting, it does no work and returns the previous result, so the
// answer may be a little old.
int DeskNetwork::Count(Link& link) {
    if (!link.Db.Connected()) return numConexoes_;
    bool idle = false;
    if (!contandoConexoes_.compare_exchange_strong(idle, true)) return numConexoes_;
    // Releases the counting flag on every way out, exceptions included. Left set, it would freeze
    // the count at its last value.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{contandoConexoes_};
    if (CountHook) CountHook();

    const QString id = IdComputador();
    const QDateTime now = NowToTheMinute();
    Run(link, link.RedeUsers, QStringLiteral("Select ComputerID From REDEUSERS WHERE ComputerID = :id"), false,
        {{QStringLiteral("id"), id}});
    const bool present = link.RedeUsers.Active() && !link.RedeUsers.IsEmpty();
    CloseQuietly(link.RedeUsers);
    if (present)
        Run(link, link.StrucSQL, QStringLiteral("UPDATE REDEUSERS SET LastUpdate = :now WHERE ComputerID = :id"), true,
            {{QStringLiteral("now"), now}, {QStringLiteral("id"), id}});
    else
        Run(link, link.StrucSQL,
            QStringLiteral("Insert Into REDEUSERS (ComputerID, LastUpdate, LastConnect) Values (:id, :now, :connect)"),
            true, {{QStringLiteral("id"), id}, {QStringLiteral("now"), now}, {QStringLiteral("connect"), now}});
    // A row not renewed for the presence minutes is a desk that stopped
    // without closing: counting it would refuse backups and repairs for
    // the rest of the day.
    const QDateTime stale = now.addSecs(-60LL * presenceMinutes_.load());
    Run(link, link.StrucSQL,
        QStringLiteral("Delete From REDEUSERS Where ComputerID is Null Or LastUpdate Is Null Or LastUpdate < :stale"),
        true, {{QStringLiteral("stale"), stale}});
    Run(link, link.RedeUsers, QStringLiteral("Select DISTINCT(ComputerID) From REDEUSERS"), false);
    int result = 0;
    try {
        if (link.RedeUsers.Active()) result = static_cast<int>(link.RedeUsers.RecordCount());
    } catch (...) {
    }
    CloseQuietly(link.RedeUsers);
    // This desk has the file open, so a count that failed or came back empty still means one.
    if (result <= 0 && link.Db.Connected()) result = 1;
    // A copy whose presence row is gone (it stopped renewing, or it never
    // wrote one) still has the file open: the engine sees its connection.
    try {
        // The larger figure wins. One presence row with two other connections gives 3; three rows
        // with one other connection also give 3.
        result = std::max(result, 1 + static_cast<int>(link.Db.OtherProcessConnections()));
    } catch (...) {
    }
    numConexoes_ = result;
    return result;
}

// ---------------------------------------------------------------- sending

void DeskNetwork::EnviaRedeMSG(const QString& target, const QString& message) { Send(UiLink(), target, message); }

// An empty target means every other desk. The cheap tests stand first because Count runs several
// statements. Nothing is stored while this desk is alone.
void DeskNetwork::Send(Link& link, const QString& target, const QString& message) {
    if (window_.load() == nullptr || CloseNow() || !avisaRede_ || Count(link) <= 1) return;
    if (!target.isEmpty()) {
        InsertNotice(link, target, message);
        return;
    }
    Run(link, link.RedeUsers, kOtherDesks, false, {{QStringLiteral("id"), IdComputador()}});
    for (const QString& other : FirstColumn(link.RedeUsers)) InsertNotice(link, other, message);
}

void DeskNetwork::InsertNotice(Link& link, const QString& target, const QString& message) {
    Run(link, link.StrucSQL, QStringLiteral("Insert Into REDEMSG (Slot, Msg) Values (:slot, :msg)"), true,
        {{QStringLiteral("slot"), target}, {QStringLiteral("msg"), message}});
}

// Commits first, so that a desk told to refresh finds the new data. A transaction the caller
// already had open is committed here as well, and can no longer be rolled back afterwards.
void DeskNetwork::RedeGravaDados() {
    vrd::TVRDDatabase& ibd = dm_.IBD();
    if (ibd.Connected()) {
        if (!ibd.InTransaction()) ibd.StartTransaction();
        ibd.FlushBuffers();
        ibd.Commit(true);
    }
    Link& link = UiLink();
    if (Count(link) <= 1) return;
    const QString id = IdComputador();
    // The notice text is this desk's id. TrataMensagemRede treats any text other than the close
    // request as a call to refresh.
    Run(link, link.Qry0, kOtherDesks, false, {{QStringLiteral("id"), id}});
    // One notice per presence row: a computer with two rows gets two.
    for (const QString& other : FirstColumn(link.Qry0)) Send(link, other, id);
}

// ---------------------------------------------------------------- notices on and off

void DeskNetwork::SetAvisaRede(bool on) {
    if (!on) {
        {
            const std::lock_guard lock(mutex_);
            avisaRede_ = false;
        }
        wake_.notify_all();
        return;
    }
    if (window_.load() == nullptr) return;
    // Taken here: the poller must not read the settings.
    IdComputador();
    {
        const std::lock_guard lock(mutex_);
        avisaRede_ = true;
        fileName_ = dm_.IBD().DatabaseFileName();
        password_ = dm_.IBD().Password;
        sessionName_ = dm_.IBD().SessionName();
        presenceMinutes_ = services_.Config().ReadInteger(kConfig, QStringLiteral("PresenceMinutes"), 15);
        // Flag and test share one lock with KeepPolling. Either the living poller sees the flag on
        // again and carries on, or it has already marked itself ended and a new one starts.
        if (pollerAlive_) return;
    }
    ThreadXSelect(1);
}

void DeskNetwork::SetIntervals(const Intervals& intervals) {
    {
        const std::lock_guard lock(mutex_);
        intervals_ = intervals;
    }
    wake_.notify_all();
    // Starting an active timer again applies the new interval at once. A timer that was never
    // started stays off.
    if (presenceTimer_ != nullptr && presenceTimer_->isActive()) presenceTimer_->start(intervals.Presence);
}

DeskNetwork::Intervals DeskNetwork::CurrentIntervals() const {
    const std::lock_guard lock(mutex_);
    return intervals_;
}

bool DeskNetwork::PollerAlive() const {
    const std::lock_guard lock(mutex_);
    return pollerAlive_;
}

// ---------------------------------------------------------------- workers

void DeskNetwork::ThreadXSelect(int job) {
    threadXJob_ = job;
    ReapFinishedWorkers();
    auto worker = std::make_unique<Worker>();
    Worker* w = worker.get();
    {
        const std::lock_guard lock(mutex_);
        workers_.push_back(std::move(worker));
    }
    // The job goes with its own thread: two selected back to back each run
    // their own.
    w->Thread = std::thread([this, job, w] {
        RunJob(job);
        w->Done = true;
    });
}

// An exception leaving a thread function would end the program, so everything is caught here.
// Numbers without a case do nothing, and so do the two optional jobs while their hook is unset.
void DeskNetwork::RunJob(int job) {
    try {
        switch (job) {
            case 1:
                LeMensagensRede();
                break;
            case 4:
                if (UpdateAlertJob) UpdateAlertJob();
                break;
            case 7:
                if (BrowserTabsJob) BrowserTabsJob();
                break;
            default:
                break;
        }
    } catch (...) {
        // A worker has nobody to tell; the poller catches its own.
    }
}

void DeskNetwork::ReapFinishedWorkers() {
    std::vector<std::unique_ptr<Worker>> finished;
    {
        const std::lock_guard lock(mutex_);
        // Running workers are moved to the front, and the finished ones behind them are taken out.
        // Each must be joined before it is destroyed, since destroying a joinable std::thread ends
        // the program.
        auto done = std::stable_partition(workers_.begin(), workers_.end(), [](const auto& w) { return !w->Done; });
        for (auto it = done; it != workers_.end(); ++it) finished.push_back(std::move(*it));
        workers_.erase(done, workers_.end());
    }
    for (auto& w : finished)
        if (w->Thread.joinable()) w->Thread.join();
}

// The joins run outside the lock because the poller needs mutex_ to finish. The loop repeats in
// case another job was added meanwhile. Must not be called from a worker, which would be joining
// itself.
void DeskNetwork::JoinWorkers() {
    for (;;) {
        std::vector<std::unique_ptr<Worker>> all;
        {
            const std::lock_guard lock(mutex_);
            all.swap(workers_);
        }
        if (all.empty()) return;
        for (auto& w : all)
            if (w->Thread.joinable()) w->Thread.join();
    }
}

// ---------------------------------------------------------------- the poller

bool DeskNetwork::WaitInterval(std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, interval, [this] { return !avisaRede_ || pollRequested_; });
    pollRequested_ = false;
    return avisaRede_;
}

// The decision to stop and the clearing of pollerAlive_ happen under one lock, which SetAvisaRede
// relies on. The wake-up frees a PollNow that would otherwise wait for a pass that never comes.
bool DeskNetwork::KeepPolling() {
    const std::lock_guard lock(mutex_);
    if (avisaRede_ && !CloseNow()) return true;
    pollerAlive_ = false;
    wake_.notify_all();
    return false;
}

void DeskNetwork::PassDone() {
    {
        const std::lock_guard lock(mutex_);
        ++passesDone_;
    }
    wake_.notify_all();
}

// Blocks until one more pass has ended: with 4 done it waits for the fifth, and a pass already
// under way counts as that one. False means the poller was not running or ended first. The notices
// found are only queued by then, not yet handled.
bool DeskNetwork::PollNow() {
    std::unique_lock lock(mutex_);
    if (!pollerAlive_) return false;
    const long long target = passesDone_ + 1;
    pollRequested_ = true;
    wake_.notify_all();
    wake_.wait(lock, [&] { return passesDone_ >= target || !pollerAlive_; });
    return passesDone_ >= target;
}

// The poller's whole life, run as job 1. One poller at most is alive, as the test and the setting
// of pollerAlive_ share a lock. It works on copies of the file name, password and session name
// taken at its start.
void DeskNetwork::LeMensagensRede() {
    Intervals intervals;
    std::string fileName, password, sessionName;
    {
        const std::lock_guard lock(mutex_);
        // A thread that starts after notices were switched off (they may be
        // switched on and off before it runs) ends without connecting.
        if (pollerAlive_ || !avisaRede_) return;
        pollerAlive_ = true;
        intervals = intervals_;
        fileName = fileName_;
        password = password_;
        sessionName = sessionName_;
    }
    ++pollersStarted_;
    lendoMensagens_ = false;
    std::unique_ptr<Poller> poller;
    try {
        poller = std::make_unique<Poller>(sessionName, fileName, password);
    } catch (...) {
        const std::lock_guard lock(mutex_);
        pollerAlive_ = false;
        wake_.notify_all();
        return;
    }
    std::chrono::milliseconds interval = intervals.Long;
    passInterval_ = interval.count();
    // The answer can be ignored, as KeepPolling tests the flag again before the first connection
    // is made.
    WaitInterval(intervals.First);
    bool sawOtherDesk = false;
    while (KeepPolling()) {
        QString chosen;
        if (poller->Connect()) {
            lendoMensagens_ = true;
            try {
                chosen = PollPass(poller->L(), sawOtherDesk);
            } catch (...) {
                // The next pass tries again.
            }
            lendoMensagens_ = false;
        }
        // sawOtherDesk is never reset, so once another desk has been seen the short interval holds
        // for the rest of this poller's life.
        if (sawOtherDesk) interval = CurrentIntervals().Short;
        else interval = CurrentIntervals().Long;
        passInterval_ = interval.count();
        if (chosen == kClose) {
            {
                // A close request ends the poller. The pass is counted in the same locked step, so
                // a waiting PollNow still gets true. Notices stay off until SetAvisaRede switches
                // them on again.
                const std::lock_guard lock(mutex_);
                avisaRede_ = false;
                pollerAlive_ = false;
                ++passesDone_;
            }
            wake_.notify_all();
            return;
        }
        PassDone();
        WaitInterval(interval);
    }
}

// Returns the one message that stands for the pass: the close request if there is one, else the
// first read. Notices "A" and "B" give "A" and a single refresh; "A" followed by the close request
// gives the close request.
QString DeskNetwork::PollPass(Link& link, bool& sawOtherDesk) {
    // The count renews this desk's presence at every pass.
    if (Count(link) <= 1) return {};
    sawOtherDesk = true;
    const QString id = IdComputador();
    Run(link, link.RedeMSG, kReadNotices, false, {{QStringLiteral("id"), id}});
    QString chosen;
    std::vector<QString> read;
    bool changeSeen = false;
    try {
        if (link.RedeMSG.Active())
            for (link.RedeMSG.First(); !link.RedeMSG.Eof(); link.RedeMSG.Next()) {
                const QString message = FromEngine(link.RedeMSG.Fields(0).AsString());
                read.push_back(message);
                if (read.size() == 1) chosen = message;
                if (message == kClose) {
                    chosen = message;
                    break;
                }
                changeSeen = true;
            }
    } catch (...) {
    }
    CloseQuietly(link.RedeMSG);
    // Deletes by text exactly what was read. Notices behind a close request were not read and stay
    // in the table.
    for (const QString& message : read)
        Run(link, link.StrucSQL, QStringLiteral("Delete From REDEMSG WHERE Slot = :id And Msg = :msg"), true,
            {{QStringLiteral("id"), id}, {QStringLiteral("msg"), message}});
    if (!read.empty()) HandOver(chosen);
    // The close request is spared, so one that arrived since the read is still there for the next
    // pass.
    if (changeSeen && chosen != kClose)
        Run(link, link.RedeMSG, QStringLiteral("Delete From REDEMSG WHERE Slot = :id And Msg <> :close"), true,
            {{QStringLiteral("id"), id}, {QStringLiteral("close"), kClose}});
    return chosen;
}

// Called on the poller's thread; the queued call runs in the thread of receiver_, where the data
// module and the window may be used.
void DeskNetwork::HandOver(const QString& message) {
    QMetaObject::invokeMethod(
        receiver_.get(), [this, message] { RunGuarded([&] { TrataMensagemRede(message); }); }, Qt::QueuedConnection);
}

// Only raises the window's flag for a close request; it closes nothing itself. Any other text
// reloads the data, whichever desk sent it.
void DeskNetwork::TrataMensagemRede(const QString& message) {
    if (message != kClose) {
        dm_.RedeAtualizaDados();
        return;
    }
    // With a dialog open the request is dropped: closing now would lose
    // what the user is typing.
    NetworkWindow* window = window_.load();
    if (window != nullptr && !window->DialogOpen()) window->SetCloseNowFlag();
}

}  // namespace quarvel
