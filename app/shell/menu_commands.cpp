/*
 * Puts one gate in front of the menu commands: a possible login first, then the item's right, then
 * the access line, then the work. Bind wraps a command so that a click passes through this gate,
 * while Check gives the same answer to callers that run the work themselves.
 */
#include "app/shell/menu_commands.h"

#include "app/services/services.h"
#include "app/shell/main_menu.h"

namespace quarvel {

MenuCommands::MenuCommands(Services& services, MenuModel& menu) : services_(services), menu_(menu) {}

void MenuCommands::TestLogoff() {
    if (services_.Config().ReadString(QStringLiteral("Config"), QStringLiteral("IncPass")) == QStringLiteral("0") &&
        EfetLogoff)
        EfetLogoff();
}

void MenuCommands::UserNotAut() { Notice(services_.Tr(Pt("Usuário não autorizado, acesso negado!"))); }

void MenuCommands::Notice(const QString& text) {
    services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK);
}

void MenuCommands::MsgNotRelat() { Notice(services_.Tr(Pt("Dados não encontrados para o relatório."))); }

void MenuCommands::MsgNotList() { Notice(services_.Tr(Pt("A lista esta vazia!"))); }

void MenuCommands::MsgNotOcup() {
    Notice(services_.Tr(Pt("Não é possível realizar esta operação porque o apartamento está vazio.")));
}

void MenuCommands::MsgNotItem() {
    Notice(services_.Tr(Pt("Este recurso esta em desenvolvimento, estará disponível em atualizações futuras, verique "
                           "atualizações no site oficial do produto.")));
}

void MenuCommands::Run(const QString& itemName, const std::function<void()>& work) { Frame(itemName, work, true); }

void MenuCommands::Frame(const QString& itemName, const std::function<void()>& work, bool accessLine) {
    if (Allowed(itemName, accessLine)) work();
}

bool MenuCommands::Check(const QString& itemName) { return Allowed(itemName, true); }

bool MenuCommands::Allowed(const QString& itemName, bool accessLine) {
    TestLogoff();
    // The login was cancelled: the program ends, nothing more runs.
    if (services_.End().Requested()) return false;
    // The item is looked up after TestLogoff, so its state is the one in force once any login is
    // over. An unknown name is refused like a disabled item.
    const MenuItem* item = menu_.Find(itemName);
    if (item == nullptr || !item->Enabled) {
        UserNotAut();
        return false;
    }
    if (accessLine && AccessLine)
        if (const Phrase* text = AccessLineText(itemName)) AccessLine(services_.Tr(*text));
    return true;
}

// The work itself becomes the handler, so a click skips the login test, the right and the access
// line.
void MenuCommands::BindUnframed(const QString& itemName, std::function<void()> work) {
    if (MenuItem* item = menu_.Find(itemName)) item->OnClick = std::move(work);
}

void MenuCommands::Bind(const QString& itemName, std::function<void()> work) {
    MenuItem* item = menu_.Find(itemName);
    if (item == nullptr) return;
    // The handler keeps the name, not the item, and tests the right afresh at each click. It also
    // holds this object's address, so it must not run after the object is gone.
    item->OnClick = [this, itemName, work = std::move(work)] { Run(itemName, work); };
}

void MenuCommands::BindRemainingToNotice() {
    // Items that already have a handler keep it, and a later Bind simply replaces the notice.
    for (const auto& item : menu_.Items())
        if (!item->OnClick && !item->Separator && !HasChildren(menu_, *item))
            item->OnClick = [this, name = item->Name] { Frame(name, [this] { MsgNotItem(); }, false); };
}

}  // namespace quarvel
