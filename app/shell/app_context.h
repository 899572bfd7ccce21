#pragma once
// The context of one desk: its shared services, its engine session and its
// data module, and the failure sink every handler's failure reaches. The
// program has one context on the session "Default"; a test may run two
// desks in one process, each on a session of its own, and they reach the
// database file as two processes would (the in-memory database "MEMORY" is
// still one per process).
//
// The engine must be started before the first context is made and stopped
// after the last is gone (program main, or vrd::ScopedEngine in a test): a
// context never stops it.
//
// Life: construction makes the services (translation state in the base
// language, the Vista flag) and installs the failure sink as the
// application's exception handler and the desk's dialogs as the engine's; Start makes the data module, which finds
// or creates the database and opens it. Destruction frees the data module
// (closing the database), then the session, and puts the previous
// exception handler and engine dialogs back, so contexts must end in the reverse order they
// were made.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/admin/data_module.h"
#include "app/admin/network_services.h"
#include "app/admin/network_window.h"
#include "app/model/hotel_model.h"
#include "app/services/engine_dialogs_bridge.h"
#include "app/services/launcher.h"
#include "app/services/mail.h"
#include "app/services/services.h"
#include "app/shell/menu_commands.h"
#include "platform/data/db_errors.h"

namespace vrd {
class TVRDSession;
}

namespace quarvel {

class Downloads;

inline constexpr const char* kProgramSession = "Default";

class AppContext {
public:
    // launcher: what starts other programs (a test's recording one); the
    // system's when null.
    AppContext(Settings& settings, Dialogs& dialogs, Screen& screen, std::string sessionName = kProgramSession,
               ProcessLauncher* launcher = nullptr);
    ~AppContext();
    AppContext(const AppContext&) = delete;
    AppContext& operator=(const AppContext&) = delete;

    // Makes the data module (DataModuleCreate) and, on an open database,
    // the hotel model; a desk alone on the database deletes the rows a
    // stopped desk left under a draft key. Failures pass on.
    void Start();
    // Runs in Start once the data module exists, before it opens the
    // database: the program lends the database care its windows here.
    std::function<void(TDM& dm)> OnDataModule;

    Services& Svc() { return services_; }
    // The desk's mail road and web services; the windows program gives the
    // web services its link dialog.
    Mail& MailSvc() { return mail_; }
    Web& WebSvc() { return web_; }
    // Null before Start.
    TDM* DM() { return dm_.get(); }
    // The downloads and the program's update (with the data module).
    Downloads* Updates() { return downloads_.get(); }
    // The hotel model (owned by the data module); null before Start or
    // without a database.
    model::HotelModel* Model() { return model_; }
    bool DatabaseConnected();
    // What the network notices ask of the main window (network_window.h),
    // while it exists; nullptr when it goes. Needs Start.
    void SetNetworkWindow(NetworkWindow* window);
    const std::string& SessionName() const { return sessionName_; }
    // The main menu and the popup menu (made from their table with the
    // context), which the main window shows and the user access governs,
    // and the frame their commands run in.
    MenuModel& Menu() { return menu_; }
    MenuCommands& Commands() { return commands_; }

private:
    Services services_;
    std::string sessionName_;
    std::unique_ptr<vrd::TVRDSession> session_;
    SystemLauncher systemLauncher_;
    ProcessLauncher& launcher_;
    Web web_{services_, launcher_};
    Mail mail_{services_, launcher_};
    WebDownload download_{web_};
    WebUrlProbe probe_{web_};
    std::optional<vrd::data::ScopedExceptionHandler> handler_;
    EngineDialogsBridge engineDialogs_{services_};
    std::optional<vrd::ScopedEngineDialogs> engineDialogsInstalled_;
    std::unique_ptr<TDM> dm_;
    std::unique_ptr<Downloads> downloads_;
    model::HotelModel* model_ = nullptr;
    MenuModel menu_;
    MenuCommands commands_{services_, menu_};
};

}  // namespace quarvel
