#pragma once
// The frame every menu command runs in: first the logoff test (in the
// login mode "0" every command logs in again), then the right check (a
// command whose item the user's rights disabled is refused with
// "Usuário não autorizado, acesso negado!"), then, for the commands of
// AccessLineTable, the access line, then its work. Items whose command is
// not built yet show the MsgNotItem notice in the same frame, without an
// access line.

#include <QString>
#include <functional>

#include "app/access/menu_model.h"

namespace quarvel {

class Services;

class MenuCommands {
public:
    MenuCommands(Services& services, MenuModel& menu);

    // The logoff: the login again (set by the user-access glue; nothing
    // while unset).
    std::function<void()> EfetLogoff;
    // Writes an access line with this fixed text (set by the user-access
    // glue, which writes it only while a user is logged in).
    std::function<void(const QString& fixedText)> AccessLine;

    // IncPass "0": log in again.
    void TestLogoff();
    void UserNotAut();
    // The fixed notices (information, OK): no data for the report, an
    // empty list, an empty room, a feature still in development.
    void MsgNotRelat();
    void MsgNotList();
    void MsgNotOcup();
    void MsgNotItem();

    // The frame: the logoff test, the right of the item named, its access
    // line, the work. An item the menu lacks is refused as a disabled one.
    void Run(const QString& itemName, const std::function<void()>& work);
    // The frame without the work: true when the work may run.
    bool Check(const QString& itemName);
    // Binds the item's click to work that runs the frame itself (Check).
    void BindUnframed(const QString& itemName, std::function<void()> work);
    // Binds the item's click to work run in the frame.
    void Bind(const QString& itemName, std::function<void()> work);
    // Every item without a command and without items under it shows the
    // notice, in the frame.
    void BindRemainingToNotice();

private:
    void Notice(const QString& text);
    void Frame(const QString& itemName, const std::function<void()>& work, bool accessLine);
    bool Allowed(const QString& itemName, bool accessLine);

    Services& services_;
    MenuModel& menu_;
};

}  // namespace quarvel
