#pragma once
// The installer: the program file installs, updates and removes itself
// ("quarvel --install"), and offers the database utilities without opening
// the database. Its window (app/admin/ui) holds the target folder, four
// buttons and a progress bar; this is its logic.
//
// Target. The installer's own folder when a "quarvel" lies there, else
// PegaPastaProgramas + "Quarvel/" (~/.local/opt/Quarvel/). An installation
// is found in "Config"/"SoftPath", or in the target itself, by the program
// file, "Quarvel.VRD" or the database file of the settings; then the window
// is in update mode.
//
// A running copy is closed before the program is replaced or removed
// (RunningCopy below). Uninstall keeps the database unless its deletion is
// confirmed on its own, and never deletes a file another process holds.

#include <QString>
#include <QStringList>
#include <functional>

namespace quarvel {

class DatabaseAdmin;
class ProcessLauncher;
class Services;

// A running copy of the program, as the installer reaches it.
//
// Protocol (docs/ARCHITECTURE.md): the running program holds the lock file
// (its single-instance lock), which holds its process id in decimal; its
// main window serves the per-user local socket, which takes one byte per
// connection: "1" asks every other computer to close and then closes this
// copy, "0" closes it at once.
class RunningCopy {
public:
    RunningCopy();
    virtual ~RunningCopy() = default;
    // The lock file and the socket (defaults: the runtime folder of the
    // user, "quarvel.lock" and "quarvel.sock").
    QString LockFile;
    QString SocketPath;

    // The process the lock file names; 0 when none.
    virtual qint64 LockedProcess() const;
    // Whether pid runs (a process that ended but was not collected does
    // not).
    virtual bool Running(qint64 pid) const;
    // Whether pid is a "quarvel" process of this user.
    virtual bool OursToEnd(qint64 pid) const;
    // One request on the socket; false when nobody serves it.
    virtual bool Send(char request) const;
    // Ends pid (only when OursToEnd).
    virtual bool End(qint64 pid) const;
    virtual void Sleep(int ms) const;

    // The waits: checks every CheckMs, CheckCount times.
    int CheckMs = 1000;
    int CheckCount = 5;
    // Requests sent, in order (for the messages and tests).
    mutable QByteArray Sent;

    // Closes the running copy; true when none runs afterwards.
    bool Close() const;

private:
    bool WaitGone(qint64 pid) const;
};

// What the logic needs of the window.
class InstallerWindow {
public:
    virtual ~InstallerWindow() = default;
    virtual void SetTarget(const QString& folder) = 0;
    virtual QString Target() const = 0;
    // The texts of the mode: caption, first button and its hint, and
    // whether "&Desinstalar" and "Utilitá&rios" show.
    virtual void SetTexts(const QString& caption, const QString& first, const QString& hint, bool updateMode) = 0;
    // The five buttons, the system menu and the busy cursor.
    virtual void SetReady(bool ready) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void CloseWindow() = 0;
    virtual bool SelectFolder(const QString& prompt, QString& folder) = 0;
};

class Installer {
public:
    enum Button { kInstall = 0, kUninstall = 1, kUtilities = 2 };

    // admin: the database care of a data module that is not opened.
    Installer(Services& services, DatabaseAdmin& admin, RunningCopy& copy, ProcessLauncher& launcher);
    ~Installer();
    Installer(const Installer&) = delete;
    Installer& operator=(const Installer&) = delete;

    void SetWindow(InstallerWindow* window) { window_ = window; }
    // The program file installed (default: the running one).
    QString ProgramFile;
    // The settings file an uninstall deletes.
    QString SettingsFile;
    // The program file's name in the target folder.
    static constexpr const char* kProgramName = "quarvel";

    QString PastaInstalada;
    // The interface language, asked first (InputCombo) and applied; false
    // when none was chosen (the installer ends without its window).
    bool AskLanguage();
    void DefinePastaInstalacao();
    void TextosInstalador();
    // The target with a trailing "/".
    QString PastaInstalacao() const;
    // The folders the uninstall may delete from.
    QStringList OwnFolders() const;
    void BotaoInstalarClick(Button button);
    void SelecionaPastaInstalacao();
    QString VerificaDBPath(const QString& path);
    // Deletes the named folder from each of the program's folders; an empty
    // name removes each folder itself when it is empty.
    void ExcluiPastaPastas(const QString& folder);

private:
    void Install();
    void Uninstall();
    void Utilities();
    bool HasInstallation(const QString& folder) const;
    // "Config"/"DBPath", else the data folder's "Quarvel.VRD" (where the
    // program makes it).
    QString DatabaseFile() const;
    void Ready();

    Services& services_;
    DatabaseAdmin& admin_;
    RunningCopy& copy_;
    ProcessLauncher& launcher_;
    InstallerWindow* window_ = nullptr;
};

}  // namespace quarvel
