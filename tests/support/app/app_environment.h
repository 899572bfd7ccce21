#pragma once
// A fresh environment for one application test: XDG_CONFIG_HOME,
// XDG_DATA_HOME and TMPDIR point into a new scratch folder (removed
// afterwards), the user's desktop folder is one there too, and the engine
// runs. Desks made inside see an empty home
// whose settings keep Portuguese in force (a new installation would start
// in English); ForgetLanguage makes it a new installation.

#include <QString>
#include <memory>

#include "engine/sql/engine_start.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace vrd::test {

class AppEnvironment {
public:
    AppEnvironment();
    ~AppEnvironment();

    const TempDir& Dir() const { return dir_; }
    QString ConfigHome() const;
    QString DataHome() const;
    // The data folder a desk uses: DataHome/Quarvel/.
    QString DataFolder() const;
    QString SettingsFile() const;
    // The user's desktop folder (XDG_DESKTOP_DIR of the user's folders).
    QString DesktopFolder() const;
    // The settings lose the language in force and the dictionary's
    // generation, as on a new installation.
    void ForgetLanguage();
    // Stops and starts the engine again.
    void RestartEngine();

private:
    TempDir dir_;
    std::unique_ptr<ScopedEnv> config_;
    std::unique_ptr<ScopedEnv> data_;
    std::unique_ptr<ScopedEnv> temp_;
    std::unique_ptr<ScopedEngine> engine_;
};

}  // namespace vrd::test
