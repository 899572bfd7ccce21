// The rights and the audit log of TACDefine.

#include <QString>

#include "app/access/access_control.h"
#include "app/access/log_viewer.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/variant.h"

namespace quarvel {

namespace {

// Searches rows that are already open, so one query per pass serves the whole menu and all
// actions.
bool HasRight(vrd::data::TDataSet& rows, const QString& name) {
    return rows.Locate("ObjName", vrd::rtl::TVariant::String(ToEngine(name)), 0);
}

// The user's pass sets the item either way; the profile's pass can only open it. If the user lacks
// a right and the profile holds it, the first pass disables the item and the second enables it. If
// only the user holds it, the second pass leaves it enabled. A refused item can stay visible but
// disabled, as visibleWhenRefused says.
template <typename Item>
void ApplyTo(Item& item, bool present, bool profilePass, bool visibleWhenRefused) {
    if (!profilePass) {
        item.Enabled = present;
        item.Visible = present || visibleWhenRefused;
    } else if (present) {
        item.Enabled = true;
        item.Visible = true;
    }
}

}  // namespace

// One call creates one table. With extra, the name gets the suffix EX and the rows a FormName
// column, so having both tables takes two calls.
void TACDefine::CreateRightsTable(bool extra) {
    const QString rights = Table(TableRights);
    if (extra)
        ExecuteSQL(QStringLiteral("Create Table ") + rights +
                   QStringLiteral("EX ( IdUser Integer, Modulo varchar(50), ObjName varchar(50), FormName varchar(50) )"));
    else
        ExecuteSQL(QStringLiteral("Create Table ") + rights +
                   QStringLiteral(" ( IdUser Integer, Modulo varchar(50), ObjName varchar(50) )"));
}

namespace {

// A right held is not granted again: granting the whole menu at a login
// taken for the first would otherwise double the rows each time.
void GrantRow(TACDefine& access, const QString& rightsTable, const QString& name, int id) {
    // User or profile id, application and object name together identify a right, which lets
    // several applications share the table.
    const std::vector<SqlParam> key = {{QStringLiteral("IdUser"), id},
                                       {QStringLiteral("Modulo"), access.ApplicationID},
                                       {QStringLiteral("ObjName"), name}};
    const QString held = QStringLiteral("Select ObjName From ") + rightsTable +
                         QStringLiteral(" Where IdUser = :IdUser And Modulo = :Modulo And ObjName = :ObjName");
    // Only a row actually found stops the grant; a null result goes on to the insert.
    if (auto rows = access.OpenQuery(held, key); rows != nullptr && !rows->IsEmpty()) return;
    access.ExecuteSQL(QStringLiteral("Insert into ") + rightsTable +
                          QStringLiteral("(IdUser, Modulo, ObjName) Values( :IdUser, :Modulo, :ObjName)"),
                      {{QStringLiteral("IdUser"), id},
                       {QStringLiteral("Modulo"), access.ApplicationID},
                       {QStringLiteral("ObjName"), name}});
}

}  // namespace

// Granting an item c that lies under b, which lies under a, stores c, b and a. GrantRow skips
// names already held, so granting a sibling of c later adds just the sibling's own row. The walk
// ends at the first item without a name.
void TACDefine::GrantComponentRight(const MenuItem* item, int id) {
    if (item == nullptr) return;
    const QString rights = Table(TableRights);
    // A menu's root has no item, so the walk stores the item and every
    // named item above it: the path to a granted item opens too.
    for (const MenuItem* m = item; m != nullptr && !m->Name.isEmpty(); m = m->Parent) GrantRow(*this, rights, m->Name, id);
}

// An action has no parent to open, so a single row is enough.
void TACDefine::GrantComponentRight(const ActionItem* action, int id) {
    if (action == nullptr) return;
    GrantRow(*this, Table(TableRights), action->Name, id);
}

// The order of the passes matters: the user's own pass disables what is not granted, then the
// profile's pass opens more on top. Run the other way round, the user's pass would take away what
// the profile had opened.
void TACDefine::ApplyUserRights() {
    const QString sql = QStringLiteral("Select ObjName from ") + Table(TableRights) +
                        QStringLiteral(" Where IdUser = :IdUser And Modulo = :Modulo");
    auto pass = [&](int id, bool profilePass) {
        auto q = OpenQuery(sql, {{QStringLiteral("IdUser"), id}, {QStringLiteral("Modulo"), ApplicationID}});
        if (q != nullptr) ApplyRightsRows(*q, profilePass);
    };
    // Rights of users and of profiles are read from the same table, with the profile's id in the
    // IdUser column. A Perfil of 0 or less means there is no second pass.
    pass(ActiveUser.IdUser, false);
    if (ActiveUser.Perfil > 0) pass(ActiveUser.Perfil, true);
}

// The hooks run after each item in each pass, so for a user with a profile they are called twice
// per item; the second call sees the final state.
void TACDefine::ApplyRightsRows(vrd::data::TDataSet& rows, bool profilePass) {
    if (Menu != nullptr) {
        for (const auto& item : Menu->Items()) {
            // Items marked Popup are left as they are, whatever the rows hold.
            if (item->Popup) continue;
            ApplyTo(*item, HasRight(rows, item->Name), profilePass, NotAllowedItems.MenuVisible);
            if (OnApplyRightsMenuIt) OnApplyRightsMenuIt(*this, *item);
        }
    }
    if (Actions != nullptr) {
        for (const auto& action : Actions->Items()) {
            ApplyTo(*action, HasRight(rows, action->Name), profilePass, NotAllowedItems.ActionVisible);
            if (OnApplyRightsActionIt) OnApplyRightsActionIt(*this, *action);
        }
    }
}

// Does nothing while the log is off. The text is cut to 250 characters to fit the MSG column, and
// the row carries whichever user is active at the time of the call.
void TACDefine::AddLogEntry(const QString& text, int level) {
    if (!LogControl.Active) return;
    ExecuteSQL(QStringLiteral("Insert into ") + Table(LogControl.TableLog) +
                   QStringLiteral("( IdUser, MSG, Data, Nivel) Values ( :IdUser, :MSG, :Data, :Nivel)"),
               {{QStringLiteral("IdUser"), ActiveUser.IdUser},
                {QStringLiteral("MSG"), text.left(250)},
                {QStringLiteral("Data"), LogStampOf(vrd::rtl::Now())},
                {QStringLiteral("Nivel"), level}});
}

// The widths go together with AddLogEntry: widening MSG here has no effect unless the cut there is
// raised too.
void TACDefine::CreateLogTable() {
    ExecuteSQL(QStringLiteral("Create Table ") + Table(LogControl.TableLog) +
               QStringLiteral(" ( IdUser Integer ,MSG varchar(250), Data varchar(14), Nivel Integer)"));
}

// Subject and Msg have the widths to which the message code cuts its texts, and the two date
// columns hold its 12-digit stamps. DtReceive has no default, so a row inserted without it is
// null, which is how an unread message is recognised.
void TACDefine::CreateMessagesTable(const QString& tableName) {
    ExecuteSQL(QStringLiteral("Create Table ") + Table(tableName) +
               QStringLiteral(" ( IdMsg Integer ,UsrFrom Integer, UsrTo Integer, Subject Varchar(50),Msg Varchar(255),"
                              "DtSend Varchar(12),DtReceive Varchar(12) )"));
}

}  // namespace quarvel
