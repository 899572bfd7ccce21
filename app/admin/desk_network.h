#pragma once
// Desks sharing one database file learn of each other through two of its
// tables: REDEUSERS, one presence row per running copy of the program
// (ComputerID: the computer's identifier and the copy's process number,
// LastUpdate, LastConnect), and REDEMSG, one row per notice (Slot: the
// copy it is for; Msg: the copy that changed data, or "FecharAgora", close
// now).
//
// Presence rows only tell who announced themselves: the count also takes
// the engine's own view, the connections other processes hold on the file
// (its connection slots), so that a copy whose row went stale, or was
// never written, still counts as using the file while it has it open.
//
//   count (GetDBConnectionsCount)   renews this copy's presence row,
//                                   deletes rows without identifier or
//                                   time and rows older than
//                                   "Config"/"PresenceMinutes" (a desk that
//                                   stopped without closing), and counts
//                                   the distinct identifiers, at least one
//                                   more than the other processes connected
//                                   to the file; 1 at least while connected,
//                                   the last count when not
//   presence (RenewPresence)        the count, run by a timer of its own
//                                   on the user-interface thread while the
//                                   file is open (the poller may have
//                                   ended), skipped while the desk's
//                                   transaction is open
//   send (EnviaRedeMSG)             one notice to a computer, or to every
//                                   other presence row; only while the main
//                                   window exists, is not closing, notices
//                                   are on and the count is above 1
//   commit (RedeGravaDados)         commits the desk's transaction (one is
//                                   opened when none is) with flush, then
//                                   one change notice per other presence
//                                   row
//   poller (job 1)                  on a worker thread with a database
//                                   component of its own in an engine
//                                   session of its own: waits, then while
//                                   notices are on renews the presence and,
//                                   while another desk is counted, reads
//                                   and deletes the notices for this
//                                   computer and hands the chosen one to
//                                   the user-interface thread as a queued
//                                   call (TrataMensagemRede)
//
// One pass of the poller reads "Select DISTINCT(Msg) From REDEMSG WHERE
// Slot = id" from the first row: the first row is the chosen notice, a
// later "FecharAgora" replaces it and ends the walk; every row read is
// deleted (all its copies). When a change notice was seen and the chosen
// one is not the close request, the other change notices of this computer
// are deleted too. Then the interval is the short one for the rest of the
// run; while this desk is alone the long one, and REDEMSG is not read.
// The close request ends the poller, whether it was obeyed or dropped
// because a dialog was open.
//
// Threads: the count's "in progress" flag is tested and set in one atomic
// step; a count asked for meanwhile (from the other thread) returns the
// last result and runs no statement. AvisaRede and LendoMensagens are
// atomics. The poller never touches the data module's datasets: what it
// finds reaches them through a queued call on the thread that made this
// object. At most one poller polls: a poller started while another is
// alive, even in its wait, ends at once. Switching notices off wakes the
// poller from its wait and ends it. Every worker is joined when this
// object goes.

#include <QDateTime>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/services/sql_values.h"

class QObject;
class QTimer;

namespace vrd {
class TVRDDatabase;
class TVRDQuery;
}  // namespace vrd

namespace quarvel {

class NetworkWindow;
class Services;
class TDM;

inline constexpr const char* kFecharAgora = "FecharAgora";

class DeskNetwork {
public:
    // The poller's waits: the first, then every pass's while this desk is
    // alone, then every pass's once another desk was counted.
    struct Intervals {
        std::chrono::milliseconds First{60000};
        std::chrono::milliseconds Long{60000};
        std::chrono::milliseconds Short{10000};
        // The presence renewal, well inside the presence minutes.
        std::chrono::milliseconds Presence{120000};
    };

    // The database component and queries one thread uses for the protocol.
    struct Link;

    // Made on the user-interface thread by the data module it serves.
    DeskNetwork(TDM& dm, Services& services);
    // Switches notices off and joins every worker.
    ~DeskNetwork();
    DeskNetwork(const DeskNetwork&) = delete;
    DeskNetwork& operator=(const DeskNetwork&) = delete;

    // IdComputador: set once (tests and scripts give each desk its own),
    // else taken at the first count: the computer's identifier
    // (computer_id.h), "-", and this process's number, so that two copies
    // on one computer are two desks.
    QString IdComputador();
    void SetIdComputador(const QString& id);

    int GetDBConnectionsCount();
    // Renews the presence row (a count) unless the file is closed or the
    // desk's transaction is open; StartPresenceTimer runs it every
    // interval from now on (Intervals::Presence).
    void RenewPresence();
    void StartPresenceTimer();
    // At every start: deletes the presence rows of other days, those
    // without identifier or time and those older than the presence minutes
    // (desks that stopped without closing), on the data module's queries.
    void RemoveStalePresence();
    int NumConexoes() const { return numConexoes_.load(); }
    void EnviaRedeMSG(const QString& target, const QString& message);
    void RedeGravaDados();

    // On: only while the main window exists; notices on and a poller
    // started (job 1). Off: the poller ends at once.
    void SetAvisaRede(bool on);
    bool AvisaRede() const { return avisaRede_.load(); }
    bool LendoMensagens() const { return lendoMensagens_.load(); }

    // The main window while it exists (nullptr: none).
    void SetWindow(NetworkWindow* window) { window_.store(window); }
    NetworkWindow* Window() const { return window_.load(); }

    // Starts a worker that runs job: 1 the poller, 4 the update alert, 7
    // the tabs of the record browser; any other number nothing.
    void ThreadXSelect(int job);
    int ThreadXJob() const { return threadXJob_.load(); }
    // Jobs 4 and 7 until their parts exist; they run on the worker.
    std::function<void()> UpdateAlertJob;
    std::function<void()> BrowserTabsJob;

    // The reaction to one notice, on the user-interface thread.
    void TrataMensagemRede(const QString& message);

    // ---- for tests and the scenario runner
    void SetIntervals(const Intervals& intervals);
    Intervals CurrentIntervals() const;
    // The interval the poller waits after its passes now.
    std::chrono::milliseconds PassInterval() const { return std::chrono::milliseconds(passInterval_.load()); }
    // Wakes the poller for a pass now and waits until it ends; false when
    // no poller is alive or it ended instead.
    bool PollNow();
    // Pollers that began to poll in this object's life, and alive now.
    int PollersStarted() const { return pollersStarted_.load(); }
    bool PollerAlive() const;
    // Waits until no worker runs (a poller ends only when notices go off).
    void JoinWorkers();
    // Statements the protocol ran, and SELECTs of REDEMSG among them.
    int Statements() const { return statements_.load(); }
    int NoticeReads() const { return noticeReads_.load(); }
    // Runs inside a count, after its flag is set (tests hold it there).
    std::function<void()> CountHook;

private:
    struct Worker;
    class Poller;

    // Runs one statement on the link (the data module's ProcessaSQL on the
    // user-interface thread; the same steps without windows on the poller).
    void Run(Link& link, vrd::TVRDQuery& query, const QString& sql, bool execute,
             const std::vector<SqlParam>& params = {});
    int Count(Link& link);
    void Send(Link& link, const QString& target, const QString& message);
    void InsertNotice(Link& link, const QString& target, const QString& message);
    // The poller's loop and one pass of it; the pass gives the chosen
    // notice ("" for none).
    void LeMensagensRede();
    QString PollPass(Link& link, bool& sawOtherDesk);
    bool WaitInterval(std::chrono::milliseconds interval);
    void HandOver(const QString& message);
    void ReapFinishedWorkers();
    bool CloseNow() const;
    Link& UiLink();
    static QDateTime NowToTheMinute();
    void RunJob(int job);
    bool KeepPolling();
    void PassDone();

    TDM& dm_;
    Services& services_;
    std::unique_ptr<Link> uiLink_;
    // Lives on the user-interface thread: queued calls run in its context,
    // and die with it.
    std::unique_ptr<QObject> receiver_;
    // The presence renewal's timer (a child of receiver_).
    QTimer* presenceTimer_ = nullptr;
    QString idComputador_;
    std::mutex idMutex_;
    std::atomic<int> numConexoes_{0};
    std::atomic<bool> contandoConexoes_{false};
    std::atomic<bool> avisaRede_{false};
    std::atomic<bool> lendoMensagens_{false};
    std::atomic<int> threadXJob_{0};
    std::atomic<NetworkWindow*> window_{nullptr};
    std::atomic<int> presenceMinutes_{15};
    std::atomic<int> statements_{0};
    std::atomic<int> noticeReads_{0};
    std::atomic<int> pollersStarted_{0};
    std::atomic<long long> passInterval_{0};

    // Guards the poller's wait, its life and the workers.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Intervals intervals_;
    bool pollerAlive_ = false;
    bool pollRequested_ = false;
    long long passesDone_ = 0;
    std::vector<std::unique_ptr<Worker>> workers_;
    // The poller's database: the desk's file and password, read when the
    // poller starts.
    std::string fileName_;
    std::string password_;
    std::string sessionName_;
};

}  // namespace quarvel
