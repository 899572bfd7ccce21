/*
 * Turns a choice of dates, level and user into parameterised SQL, runs it on the log table and
 * holds the resulting dataset for a grid. Showing and deleting share one WHERE builder but compare
 * the level in opposite directions. Show comes first, since it fills the user lists and opens the
 * first query. Log queries go through Run, which remembers the statement so that a delete, done or
 * refused, can open the same one again.
 */
#include "app/access/log_viewer.h"

#include "app/access/access_control.h"
#include "app/access/row_values.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/rtl/date_text.h"

namespace quarvel {

namespace {

// The time of day the lower picker carries.
constexpr uint16_t kLowerHour = 11, kLowerMinute = 51, kLowerSecond = 5;

// Text and parameters grow together, so each name in the SQL has its value. A null levelOp stops
// after the range and so leaves out the user too, even when one is chosen.
void AddRangeAndLevel(SqlStatement& s, const LogChoice& choice, const QString& prefix, const char* levelOp) {
    s.Sql += QStringLiteral(" WHERE ") + prefix + QStringLiteral("Data >= :Lower AND ") + prefix +
             QStringLiteral("Data <= :Upper");
    s.Params.push_back({QStringLiteral("Lower"), LogStampOf(choice.Lower)});
    s.Params.push_back({QStringLiteral("Upper"), LogStampOf(choice.Upper)});
    if (levelOp == nullptr) return;
    s.Sql += QStringLiteral(" AND ") + prefix + QStringLiteral("Nivel ") + QString::fromLatin1(levelOp) +
             QStringLiteral(" :Nivel");
    s.Params.push_back({QStringLiteral("Nivel"), choice.Level});
    if (choice.UserId != 0) {
        s.Sql += QStringLiteral(" AND ") + prefix + QStringLiteral("IdUser = :IdUser");
        s.Params.push_back({QStringLiteral("IdUser"), choice.UserId});
    }
}

}  // namespace

// Zero-padded fields from year down to second make text order equal time order, which the range
// comparison relies on: 5 March 2024 09:07:03 gives "20240305090703". Milliseconds are dropped.
QString LogStampOf(vrd::rtl::TDateTime value) {
    uint16_t y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
    vrd::rtl::DecodeDateTime(value, y, mo, d, h, mi, s, ms);
    return QString::asprintf("%04u%02u%02u%02u%02u%02u", unsigned{y}, unsigned{mo}, unsigned{d}, unsigned{h},
                             unsigned{mi}, unsigned{s});
}

// Eight digits are enough: for "20240305" the time parts are empty, read as 0 and give midnight.
// An impossible time such as hour 25 also becomes midnight, while a bad date returns false and
// leaves value untouched.
bool DecodeLogStamp(const QString& stamp, vrd::rtl::TDateTime& value) {
    const auto part = [&](int from, int size) { return static_cast<uint16_t>(stamp.mid(from, size).toUInt()); };
    if (stamp.size() < 8) return false;
    vrd::rtl::TDateTime date = 0, time = 0;
    if (!vrd::rtl::TryEncodeDate(part(0, 4), part(4, 2), part(6, 2), date)) return false;
    if (!vrd::rtl::TryEncodeTime(part(8, 2), part(10, 2), part(12, 2), 0, time)) time = 0;
    value = date + time;
    return true;
}

LogChoice InitialLogChoice(vrd::rtl::TDateTime now) {
    uint16_t y = 0, mo = 0, d = 0;
    vrd::rtl::DecodeDate(now, y, mo, d);
    LogChoice c;
    c.Lower = vrd::rtl::EncodeDate(y, 1, 1) + vrd::rtl::EncodeTime(kLowerHour, kLowerMinute, kLowerSecond, 0);
    c.Upper = now;
    return c;
}

SqlStatement LogFilterQuery(const QString& logTable, const QString& usersTable, const LogChoice& choice,
                            bool levelAndUser) {
    CheckSqlName(logTable);
    CheckSqlName(usersTable);
    SqlStatement s;
    s.Sql = QStringLiteral("SELECT L.Nivel AS nivel, L.MSG AS msg, U.Nome AS Nome, L.Data AS data FROM ") + logTable +
            QStringLiteral(" L LEFT OUTER JOIN ") + usersTable + QStringLiteral(" U ON L.IdUser = U.IdUser");
    // Both joined tables have an IdUser column, so the conditions need the "L." prefix to be
    // unambiguous.
    AddRangeAndLevel(s, choice, QStringLiteral("L."), levelAndUser ? ">=" : nullptr);
    s.Sql += QStringLiteral(" ORDER BY L.Data DESC");
    return s;
}

SqlStatement LogDeleteStatement(const QString& logTable, const LogChoice& choice) {
    CheckSqlName(logTable);
    SqlStatement s;
    s.Sql = QStringLiteral("DELETE FROM ") + logTable;
    // With level 1 chosen this removes levels 0 and 1. The operator is never null here, so a
    // chosen user always narrows the delete.
    AddRangeAndLevel(s, choice, QString(), "<=");
    return s;
}

// ---------------------------------------------------------------- viewer

TViewLog::TViewLog(TACDefine& access) : access_(access) {
    Services& s = access_.services();
    levels_ = {s.Tr(Pt("Baixo")), s.Tr(Pt("Normal")), s.Tr(Pt("Alto")), s.Tr(Pt("Critico"))};
    Choice = InitialLogChoice(vrd::rtl::Now());
}

TViewLog::~TViewLog() = default;

void TViewLog::ChooseUser(int index) {
    // An index out of range falls back to entry 0. Before Show the id list is empty, and UserId
    // then stays 0.
    if (index < 0 || index >= static_cast<int>(userIds_.size())) index = 0;
    userIndex_ = index;
    Choice.UserId = userIds_.empty() ? 0 : userIds_[static_cast<size_t>(index)];
}

void TViewLog::Show() {
    userNames_ = {access_.services().Tr(Pt("Todos"))};
    // The names and ids are parallel lists: entry 0 is the "all users" choice, and each row below
    // adds to both, so one index serves them.
    userIds_ = {0};
    const QString users = access_.TableUsers;
    CheckSqlName(users);
    {
        auto q = access_.OpenQuery(QStringLiteral("Select IdUser, Nome from ") + users +
                                       QStringLiteral(" Where Tipo = :Tipo Order By Nome"),
                                   {{QStringLiteral("Tipo"), QStringLiteral("U")}});
        for (; q != nullptr && !q->Eof(); q->Next()) {
            userNames_.push_back(RowText(*q, "Nome"));
            userIds_.push_back(RowInteger(*q, "IdUser"));
        }
    }
    ChooseUser(0);
    Run(LogFilterQuery(access_.LogControl.TableLog, users, Choice, false));
}

void TViewLog::ApplyFilter() {
    filterEnabled_ = false;
    Run(LogFilterQuery(access_.LogControl.TableLog, access_.TableUsers, Choice, true));
}

void TViewLog::Run(const SqlStatement& statement) {
    // Delete passes last_ itself; assigning it to itself changes nothing. The old dataset is
    // released before the new one opens, so query_ stays null if opening throws.
    last_ = statement;
    query_.reset();
    query_ = access_.OpenQuery(statement.Sql, statement.Params);
    if (OnQueryChanged) OnQueryChanged();
}

QString TViewLog::DeletionLine() const {
    QString line = access_.services().Tr(
        Pt("Efetuada exclusao de log do sistema : Usuario = \"%s\" | Data = %s a %s | Nível <= %s"));
    // The values must stand in the order of the "%s" marks. They are read from the current
    // choices, so the line matches the delete only while those are unchanged. With level 2 chosen
    // it ends in the name of "Alto".
    const QStringList values{userNames_.value(userIndex_),
                             FromEngine(vrd::rtl::DateTimeToStr(Choice.Lower)),
                             FromEngine(vrd::rtl::DateTimeToStr(Choice.Upper)), levels_.value(Choice.Level)};
    // Each "%s" takes the next value, in order; a value holding "%s" stays.
    int at = 0;
    for (const QString& v : values) {
        at = line.indexOf(QStringLiteral("%s"), at);
        if (at < 0) break;
        line.replace(at, 2, v);
        at += static_cast<int>(v.size());
    }
    return line;
}

bool TViewLog::Delete() {
    Services& s = access_.services();
    if (s.Dlg().ShowMessageDlg(s.Tr(Pt("Confirma excluir todos os registros de log selecionados ?")), kMsgConfirme,
                               kButtonsYesNo) != kAnswerYes)
        return false;
    filterEnabled_ = false;
    // The grid lets go of its rows before they are deleted.
    query_.reset();
    if (OnQueryChanged) OnQueryChanged();
    const SqlStatement del = LogDeleteStatement(access_.LogControl.TableLog, Choice);
    try {
        access_.ExecuteSQL(del.Sql, del.Params);
    } catch (const std::exception& e) {
        // A refused delete leaves the lines, says why, and writes no line
        // claiming it was done.
        Run(last_);
        s.ApplicationEventsException(e);
        return false;
    }
    // Written after the delete, so that delete cannot remove its own record.
    access_.AddLogEntry(DeletionLine(), 2);
    Run(last_);
    return true;
}

}  // namespace quarvel
