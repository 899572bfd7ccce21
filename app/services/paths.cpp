/*
 * Derives the program's folders from the environment, the home folder and the running executable,
 * afresh on each call. AplicationDataPath and PegaPastaTemp also create their folder, so asking
 * IniFileBase for a name can create the data folder, while SettingsFolder and SettingsFile only
 * compose names. The remaining functions compare versions, pick words and give fixed platform
 * answers.
 */
#include "app/services/paths.h"

#include <algorithm>

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>
#include <filesystem>

#include "platform/files/posix_file_system.h"

namespace quarvel::paths {

namespace {

QString WithDelimiter(QString folder) {
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

// $name when set and absolute, else home + fallback.
QString XdgFolder(const char* name, const char* fallback) {
    const QString value = qEnvironmentVariable(name);
    // A relative value is passed over, since its meaning would change with the working directory.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}

// The folder of the running program file.
QString ProgramFolder() {
    std::error_code error;
    // The link leads to the executable itself, however the program was started; the working
    // directory stands in when it cannot be read.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return WithDelimiter(QDir::currentPath());
    return WithDelimiter(QFile::decodeName(exe.parent_path().c_str()));
}

// Makes folder (and its missing parents) private to the user.
bool MakePrivateFolder(const QString& folder) {
    // A folder already there keeps its permissions, because the chmod is reached only after
    // creating one.
    if (QDir(folder).exists()) return true;
    if (!QDir().mkpath(folder)) return false;
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    return true;
}

}  // namespace

QString AplicationDataPath() {
    const QString folder = XdgFolder("XDG_DATA_HOME", ".local/share") + QStringLiteral("/Quarvel");
    if (MakePrivateFolder(folder)) return WithDelimiter(folder);
    return ProgramFolder();
}

QString IniFileBase() { return AplicationDataPath() + QLatin1String(kDatabaseName) + QStringLiteral(".Ini"); }

QString PegaPastaTemp() {
    const QString folder = QFile::decodeName(vrd::files::PosixFileSystem::TemporaryFolder().c_str());
    QDir().mkpath(folder);
    return WithDelimiter(folder);
}

QString PegaPastaProgramas() { return QDir::homePath() + QStringLiteral("/.local/opt/"); }

QString PegaPastaSistema() { return ProgramFolder(); }

QChar GetWindowsDrive() { return QChar(0); }

bool IsVistaOrLater() { return true; }

bool IsWow64() { return false; }

QString GetVersion() { return QStringLiteral(QUARVEL_VERSION); }

QString DesktopFolder() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

int CompareVersions(const QString& a, const QString& b) {
    const QStringList x = a.trimmed().split(QLatin1Char('.'));
    const QStringList y = b.trimmed().split(QLatin1Char('.'));
    for (qsizetype i = 0; i < std::max(x.size(), y.size()); ++i) {
        const qulonglong p = i < x.size() ? x[i].toULongLong() : 0;
        const qulonglong q = i < y.size() ? y[i].toULongLong() : 0;
        if (p != q) return p < q ? -1 : 1;
    }
    return 0;
}

QString Palavra(const QString& text, int n) {
    const QStringList words = text.split(QLatin1Char(' '));
    // Guards the index below: for "um dois", 2 gives "dois", while 0 and 3 give the whole text.
    if (text.isEmpty() || n < 1 || words.size() < n) return text;
    return words[n - 1];
}

QString SettingsFolder() { return XdgFolder("XDG_CONFIG_HOME", ".config") + QStringLiteral("/quarvel"); }

QString SettingsFile() { return SettingsFolder() + QStringLiteral("/quarvel.ini"); }

}  // namespace quarvel::paths
