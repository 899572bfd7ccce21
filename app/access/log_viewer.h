#pragma once
// The audit log viewer's logic (TViewLog), without widgets: the user and
// level choices, the date range, the filter query, the delete and the line
// the delete leaves in the log. The window binds its boxes, its date
// pickers and its grid (through the dataset table model) to it.
//
// The range: both bounds included, compared as "yyyyMMddhhmmss" text with
// the stamp of each line. The pickers choose dates only and keep their
// time of day: the lower bound starts on 1 January of the current year at
// 11:51:05, the upper one at the moment the viewer was made, so a line
// written after that stays hidden until the upper date moves on.
//
// The filter shows lines of at least the chosen level; the delete removes
// lines of at most the chosen level (so "Critico" lines go only when
// "Critico" itself is chosen), within the range and of the chosen user,
// whether or not the choices were applied with the filter button, and
// writes a level-2 line saying what it removed.

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "app/services/sql_values.h"
#include "platform/rtl/date_time.h"

namespace vrd::data {
class TDataSet;
}

namespace quarvel {

class TACDefine;

// "YYYYMMDDhhmmss", the form of the log's stamps.
QString LogStampOf(vrd::rtl::TDateTime value);
// A stamp back as a date and time (its digits, as far as they go); false
// when it holds no date.
bool DecodeLogStamp(const QString& stamp, vrd::rtl::TDateTime& value);

struct LogChoice {
    vrd::rtl::TDateTime Lower = 0;
    vrd::rtl::TDateTime Upper = 0;
    // 0 "Baixo" to 3 "Critico".
    int Level = 0;
    // 0: every user ("Todos").
    int UserId = 0;
};

// The range the viewer opens with.
LogChoice InitialLogChoice(vrd::rtl::TDateTime now);

struct SqlStatement {
    QString Sql;
    std::vector<SqlParam> Params;
};

// The lines within the range, each with its user's name (empty for a user
// no longer in the users table), newest first; with levelAndUser, only
// those of at least the level and, when one is chosen, of the user. Its
// columns: nivel, msg, Nome, data.
SqlStatement LogFilterQuery(const QString& logTable, const QString& usersTable, const LogChoice& choice,
                            bool levelAndUser);
// The delete: the range, at most the level, the user when one is chosen.
SqlStatement LogDeleteStatement(const QString& logTable, const LogChoice& choice);

class TViewLog {
public:
    // The level names and the range as the window opens.
    explicit TViewLog(TACDefine& access);
    ~TViewLog();

    TACDefine& Access() { return access_; }
    // "Baixo", "Normal", "Alto", "Critico", translated.
    const QStringList& Levels() const { return levels_; }
    // "Todos" and then the users' names; their ids ("0" first).
    const QStringList& UserNames() const { return userNames_; }
    const std::vector<int>& UserIds() const { return userIds_; }

    // What the window shows now (applied or not).
    LogChoice Choice;
    // The user box's entry (0 "Todos").
    void ChooseUser(int index);
    int UserIndex() const { return userIndex_; }
    // The filter button is enabled from a change of a choice to the next
    // filter or delete.
    bool FilterEnabled() const { return filterEnabled_; }
    void ChoiceChanged() { filterEnabled_ = true; }

    // Reads the users and runs the first query (the range alone).
    void Show();
    // Runs the query with the choices.
    void ApplyFilter();
    // Asks, deletes with the choices, writes the line and runs the last
    // query again; false when the answer was not Yes.
    bool Delete();
    // The line the delete writes.
    QString DeletionLine() const;

    // The query the grid shows (null before Show).
    vrd::data::TDataSet* Query() { return query_.get(); }
    // After the query was made again (the grid binds to the new one).
    std::function<void()> OnQueryChanged;

private:
    void Run(const SqlStatement& statement);

    TACDefine& access_;
    QStringList levels_;
    QStringList userNames_;
    std::vector<int> userIds_;
    int userIndex_ = 0;
    bool filterEnabled_ = false;
    SqlStatement last_;
    std::unique_ptr<vrd::data::TDataSet> query_;
};

}  // namespace quarvel
