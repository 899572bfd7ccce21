#pragma once
// A desk for the mail and web tests: scripted dialogs, settings in memory
// that trust a throwaway certificate, a recording launcher, and the
// application object the transfers wait in.

#include <gtest/gtest.h>

#include "app/services/services.h"
#include "tests/app/services/ui/offscreen_app.h"
#include "tests/support/app/scripted_dialogs.h"
#include "tests/support/net/recording_launcher.h"
#include "tests/support/net/tls_server.h"
#include "tests/support/temp_dir.h"

namespace quarvel {

class NetDeskTest : public ::testing::Test {
protected:
    QApplication& app = test::App();
    vrd::test::TempDir dir;
    vrd::test::TlsIdentity identity{dir.File("ca.pem")};
    MemorySettings settings;
    vrd::test::ScriptedDialogs dialogs;
    Screen screen;
    Services services{settings, dialogs, screen};
    vrd::test::RecordingLauncher launcher;

    // Trusts caFile; every request bounded to seconds.
    void Trust(const std::string& caFile) {
        settings.WriteString("Web", "CAFile", QString::fromStdString(caFile));
        settings.WriteInteger("Web", "ConnectTimeout", 5);
        settings.WriteInteger("Web", "TotalTimeout", 10);
    }
};

}  // namespace quarvel
