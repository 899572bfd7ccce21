/*
 * Points the configuration, data and temporary folders of the process at a scratch folder, starts
 * the engine and writes the starting settings there. Setup and teardown run in opposite orders, so
 * the engine lives entirely within the changed environment.
 */
#include "tests/support/app/app_environment.h"

#include <QFile>
#include <filesystem>

#include "app/services/settings.h"

namespace vrd::test {

AppEnvironment::AppEnvironment() {
    std::filesystem::create_directories(dir_.Path() / "tmp");
    config_ = std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", dir_.File("config"));
    data_ = std::make_unique<ScopedEnv>("XDG_DATA_HOME", dir_.File("data"));
    temp_ = std::make_unique<ScopedEnv>("TMPDIR", dir_.File("tmp"));
    engine_ = std::make_unique<ScopedEngine>();
    // Opening a file for writing doesn't create its parent folders, so they are made first.
    std::filesystem::create_directories(dir_.Path() / "config" / "quarvel");
    std::filesystem::create_directories(dir_.Path() / "Desktop");
    {
        QFile dirs(ConfigHome() + QStringLiteral("/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly))
            dirs.write((QStringLiteral("XDG_DESKTOP_DIR=\"") + DesktopFolder() + QStringLiteral("\"\n")).toUtf8());
    }
    quarvel::IniFile settings(SettingsFile(), 0600);
    settings.WriteString(QStringLiteral("Config"), QStringLiteral("NewLang"), QStringLiteral("81"));
    settings.WriteString(QStringLiteral("Config"), QStringLiteral("Lang"), QStringLiteral("28"));
}

// A file that is already gone is no error, so this may be called twice.
void AppEnvironment::ForgetLanguage() { std::filesystem::remove(SettingsFile().toStdString()); }

AppEnvironment::~AppEnvironment() {
    // The engine stops first, while the variables still point into the scratch folder.
    engine_.reset();
    temp_.reset();
    data_.reset();
    config_.reset();
}

QString AppEnvironment::ConfigHome() const { return QString::fromStdString(dir_.File("config")); }
QString AppEnvironment::DataHome() const { return QString::fromStdString(dir_.File("data")); }
QString AppEnvironment::DataFolder() const { return DataHome() + QStringLiteral("/Quarvel/"); }
QString AppEnvironment::DesktopFolder() const { return QString::fromStdString(dir_.File("Desktop")); }
QString AppEnvironment::SettingsFile() const { return ConfigHome() + QStringLiteral("/quarvel/quarvel.ini"); }

void AppEnvironment::RestartEngine() {
    // The old engine must be gone first; assigning directly would construct the new one while the
    // old still runs.
    engine_.reset();
    engine_ = std::make_unique<ScopedEngine>();
}

}  // namespace vrd::test
