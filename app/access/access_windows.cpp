// The openers of the rights editor and the log viewer (TACDefine).

#include "app/access/access_control.h"
#include "app/access/log_viewer.h"
#include "app/access/rights_editor.h"
#include "app/access/row_values.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

namespace {

}  // namespace

// The viewer is declared before the window and so is destroyed after it; the window can refer to
// it for as long as it lives.
void TACDefine::ShowLogWindow() {
    TViewLog viewer(*this);
    if (!LogWindowFactory) throw AppError({Pt("A janela do log não está disponível.")});
    std::unique_ptr<AccessWindow> window = LogWindowFactory(viewer);
    window->ShowModal();
}

// Works on the current row of the dataset. A closed or empty one has no such row, and nothing
// opens.
void TACDefine::ShowUserRights(vrd::data::TDataSet& users) {
    if (!users.Active() || users.IsEmpty()) return;
    OpenUserRights(RowInteger(users, "IdUser"), RowText(users, "Login"), RowInteger(users, "Perfil"));
}

void TACDefine::ShowProfileRights(vrd::data::TDataSet& profiles) {
    if (!profiles.Active() || profiles.IsEmpty()) return;
    OpenProfileRights(RowInteger(profiles, "IdUser"), RowText(profiles, "Nome"));
}

void TACDefine::OpenUserRights(int idUser, const QString& login, int profile) {
    OpenRights(RightsSubject{idUser, login, false, profile});
}

// A profile has no profile above it, hence the 0, and the flag true tells the editor that the id
// belongs to a profile.
void TACDefine::OpenProfileRights(int idProfile, const QString& name) {
    OpenRights(RightsSubject{idProfile, name, true, 0});
}

// Without a menu or actions there is nothing to load, so a message is shown in place of Load. The
// window is opened in both cases, and the editor on the stack outlives it.
void TACDefine::OpenRights(const RightsSubject& subject) {
    TUserPermis editor(*this, subject);
    if (!editor.HasMenuOrActions())
        services_.Dlg().MessageBox(TUserPermis::NoMenuText(*this), QString(), kButtonsOK);
    else
        editor.Load();
    if (!RightsWindowFactory) throw AppError({Pt("A janela de permissões não está disponível.")});
    std::unique_ptr<AccessWindow> window = RightsWindowFactory(editor);
    window->ShowModal();
}

}  // namespace quarvel
