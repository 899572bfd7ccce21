#include "app/shell/app_context.h"

#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/admin/downloads.h"
#include "app/model/guest_client_copy.h"
#include "app/shell/main_menu.h"
#include "engine/core/base/ascii_case.h"
#include "engine/sql/session/database.h"
#include "engine/sql/session/session_list.h"

namespace quarvel {

AppContext::AppContext(Settings& settings, Dialogs& dialogs, Screen& screen, std::string sessionName,
                       ProcessLauncher* launcher)
    : services_(settings, dialogs, screen),
      sessionName_(std::move(sessionName)),
      launcher_(launcher != nullptr ? *launcher : systemLauncher_) {
    if (!vrd::SameTextAscii(sessionName_, kProgramSession)) {
        session_ = std::make_unique<vrd::TVRDSession>(nullptr);
        session_->SetSessionName(sessionName_);
    }
    services_.SetDownload(&download_);
    services_.SetProbe(&probe_);
    handler_.emplace([this](const std::exception& e) { services_.ApplicationEventsException(e); });
    engineDialogsInstalled_.emplace(engineDialogs_);
    BuildMenuModel(menu_);
}

AppContext::~AppContext() {
    services_.SetProgress(nullptr);
    model_ = nullptr;
    // The data module joins its workers (the update alert among them)
    // before the downloads go.
    dm_.reset();
    downloads_.reset();
    session_.reset();
    engineDialogsInstalled_.reset();
    handler_.reset();
}

void AppContext::Start() {
    dm_ = std::make_unique<TDM>(services_, sessionName_);
    services_.SetProgress(dm_.get());
    dm_->Admin().SetLauncher(&launcher_);
    downloads_ = std::make_unique<Downloads>(*dm_, services_, web_, launcher_);
    dm_->Rede().UpdateAlertJob = [this] { downloads_->Alertas(); };
    // Read on the alert's worker: the tick is one flag the main window
    // sets before the alert starts.
    downloads_->AlertTicked = [this] {
        const MenuItem* item = menu_.Find(QStringLiteral("AlertarAtualizacaoInternet"));
        return item != nullptr && item->Checked;
    };
    if (OnDataModule) OnDataModule(*dm_);
    // An upgraded file's guests and clients get their other copies.
    model::InstallGuestClientGapFill();
    dm_->DataModuleCreate();
    if (!dm_->IBD().Connected()) return;
    try {
        model_ = new model::HotelModel(*dm_, services_);
    } catch (const std::exception&) {
        // A file without the hotel's tables (someone else's) has no model.
        model_ = nullptr;
        return;
    }
    vrd::data::TComponent::Announce(model_);
    model_->RemoveDraftRowsWhenAlone();
}

void AppContext::SetNetworkWindow(NetworkWindow* window) {
    if (dm_ != nullptr) dm_->Rede().SetWindow(window);
}

bool AppContext::DatabaseConnected() { return dm_ != nullptr && dm_->IBD().Connected(); }

}  // namespace quarvel
