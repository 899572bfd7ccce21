// A desk of the user access in a process of its own, for the tests between
// processes. It opens the hotel database of the data folder its environment
// names (XDG_DATA_HOME, as the test set it) with the cheapest hash costs and
// answers one request per line (tests/support/engine_helper/request_loop.h):
//   insert N PREFIX   adds the users PREFIX0 .. PREFIX{N-1} without a
//                     password; replies "ids" and the ids taken, in order.

#include <sstream>
#include <string>

#include "app/access/vrd_access_control.h"
#include "app/admin/data_module.h"
#include "app/services/dialogs.h"
#include "app/services/services.h"
#include "app/services/settings.h"
#include "engine/sql/engine_start.h"
#include "tests/support/engine_helper/request_loop.h"

int main() {
    vrd::ScopedEngine engine;
    quarvel::MemorySettings settings;
    settings.WriteString("Security", "HashOpsLimit", "1");
    settings.WriteString("Security", "HashMemLimit", "8192");
    quarvel::ConsoleDialogs dialogs;
    quarvel::Screen screen;
    quarvel::Services services(settings, dialogs, screen);
    quarvel::TDM dm(services, "Default");
    dm.DataModuleCreate();
    quarvel::TVRDAccessControl access(services);
    access.Database = &dm.IBD();
    vrd::test::ServeRequests([&](const std::string& name, std::istringstream& in) -> std::string {
        if (name != "insert") return "unknown";
        int n = 0;
        std::string prefix;
        in >> n >> prefix;
        std::string reply = "ids";
        for (int i = 0; i < n; ++i) {
            const QString login = QString::fromStdString(prefix + std::to_string(i));
            reply += " " + std::to_string(access.InsertUser(login, QString(), login, QString(), 0, false));
        }
        return reply;
    });
    return 0;
}
