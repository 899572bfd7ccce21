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
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
    bool Run(const QString& sql);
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

private:
    TDM& dm_;
    std::vector<std::string> tables_;
    std::vector<std::string> log_;
    QString probe_;
    std::vector<std::pair<std::string, ProbedColumn>> columns_;
};

struct UpgradeStep {
    std::string Name;
    std::function<bool(UpgradeRun& run)> Due;
    // The statements; false when one was refused, after undoing what the
    // step made.
    std::function<bool(UpgradeRun& run)> Apply;
};

// The steps for databases of older versions, in order (those built so
// far: obsolete tables dropped and the tables older versions lacked
// created).
std::span<const UpgradeStep> FirstHalfSteps();

// The steps for older databases and for every new one right after its
// creation script (those built so far: the password column widened).
std::span<const UpgradeStep> SecondHalfSteps();

// The column steps of the second half: columns added, dropped or changed
// while a probe finds them missing, present or different.
std::vector<UpgradeStep> ColumnSteps();

// Runs every due step in order; a failed step does not stop the ones after
// it, which test their own preconditions.
void RunSteps(UpgradeRun& run, std::span<const UpgradeStep> steps);

// The version test: true when the file comes from another version of the
// program (no VERSAO table in a file that holds ENTRAHOSPEDE, or a row with
// another version). Writes the program's name into an empty Programa
// first.
bool NeedsUpgrade(UpgradeRun& run, const QString& programVersion);

}  // namespace quarvel
