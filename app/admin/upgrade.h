#pragma once
// The upgrade of a database made by an older version of the program: a
// fixed sequence of named steps, each with the test that says whether it is
// due and the statements it runs.
//
// What the tests look at is read once: the table list at the start of the
// run (a table made by an earlier step of the same run still counts as
// missing), and, per probed table, the names of its columns from a query
// that returns no row. A step runs only while it is due, so a file already
// up to date runs nothing, and a step that fails undoes what it made, so
// the next start finds it due again and runs it whole.

#include <QString>
#include <QVariant>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/services/sql_values.h"

namespace vrd {
class TVRDQuery;
}

namespace quarvel {

class TDM;

class UpgradeRun {
public:
    // Reads the table list.
    explicit UpgradeRun(TDM& dm);

    TDM& Dm() { return dm_; }
    bool TableListEmpty() const { return tables_.empty(); }
    // In the list as read, case ignored.
    bool HasTable(std::string_view name) const;
    // A statement of a step; false when the engine refused it.
    bool Run(const QString& sql, const std::vector<SqlParam>& params = {});
    // A statement on another work query: executed, or opened (execute
    // false); false when refused.
    bool RunOn(vrd::TVRDQuery& query, const QString& sql, bool execute, const std::vector<SqlParam>& params = {});
    // The progress of a long step in the wait window: n of m.
    void Progress(int n, int m);
    // Runs body in a transaction of the database: committed with a flush
    // when it returns true, rolled back when it returns false or raises.
    bool InTransaction(const std::function<bool()>& body);
    // Whether the interface language is Portuguese (setting "Lang" "28").
    bool Portuguese() const;
    // Names of the steps that ran, in order, each with "failed" after it
    // when it did not complete.
    const std::vector<std::string>& Log() const { return log_; }
    void Note(std::string entry) { log_.push_back(std::move(entry)); }

    // A column of the last probe: present, its size and null constraint.
    struct ProbedColumn {
        bool Present = false;
        int Size = 0;
        bool NotNull = false;
    };
    // The columns of a probe query that returns no row; probed again only
    // when another probe ran since (or a step of this probe's table ran), as
    // one list serves every probe in turn. A probe that fails finds no
    // column.
    ProbedColumn Column(const QString& probe, std::string_view column);
    // The next Column reads the table again.
    void ForgetProbe() { probe_.clear(); }

    // Called once, before the first due step runs: false stops the steps
    // (the file could not be had alone).
    std::function<bool()> BeforeFirstDue;
    // Whether the steps were stopped so.
    bool Stopped() const { return stopped_; }
    // Before each due step: BeforeFirstDue the first time; false once the
    // steps are stopped.
    bool ReadyForDueStep();

private:
    TDM& dm_;
    std::vector<std::string> tables_;
    std::vector<std::string> log_;
    QString probe_;
    std::vector<std::pair<std::string, ProbedColumn>> columns_;
    bool started_ = false;
    bool stopped_ = false;
};

struct UpgradeStep {
    std::string Name;
    std::function<bool(UpgradeRun& run)> Due;
    // The statements; false when one was refused, after undoing what the
    // step made.
    std::function<bool(UpgradeRun& run)> Apply;
};

// The steps for databases of older versions, in order: the forecast fix,
// obsolete tables dropped, the tables older versions lacked created, and
// additions and discounts, pending payments and packages moved out of the
// columns that held them.
std::span<const UpgradeStep> FirstHalfSteps();

// The steps for older databases and for every new one right after its
// creation script: the units of measure, the column steps, the password
// column widened.
std::span<const UpgradeStep> SecondHalfSteps();

// The column steps of the second half: columns added, dropped or changed
// while a probe finds them missing, present or different, and the steps
// that move data into the columns they add.
std::vector<UpgradeStep> ColumnSteps();

// The steps of the first half that move data (upgrade_data.cpp).
UpgradeStep ForecastFixStep();
std::vector<UpgradeStep> FirstHalfMoveSteps();
UpgradeStep UnitsStep();
// The data steps of the second half, run by the column steps when their
// probe finds them due; each false when it did not complete.
bool MovePackageSettings(UpgradeRun& run);
bool MoveStockOfConsumption(UpgradeRun& run);
bool MoveBarStock(UpgradeRun& run);
bool MoveClientEmail(UpgradeRun& run);
bool MoveCompanyAddress(UpgradeRun& run);
bool WidenNeighbourhood(UpgradeRun& run);
bool MoveActivityTypes(UpgradeRun& run);
bool WidenCountries(UpgradeRun& run);

// The guests without a client and the clients without a guest: each one
// posted unchanged, so that its save rules copy it into the other table.
// The hotel model fills these; until then they do nothing.
struct GapFillHook {
    std::function<void(TDM& dm, const QString& guestCode)> PostGuest;
    std::function<void(TDM& dm, const QString& clientCode)> PostClient;
};
GapFillHook& GuestClientGapFill();

// Runs every due step in order; a failed step does not stop the ones after
// it, which test their own preconditions. Before the first due step of the
// run, BeforeFirstDue; when it refuses, no step runs.
void RunSteps(UpgradeRun& run, std::span<const UpgradeStep> steps);

// The version test: true when the file comes from another version of the
// program (no VERSAO table in a file that holds ENTRAHOSPEDE, or a row with
// another version). Writes the program's name into an empty Programa
// first.
bool NeedsUpgrade(UpgradeRun& run, const QString& programVersion);

}  // namespace quarvel
