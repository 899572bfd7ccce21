/*
 * Installs or updates the program, uninstalls it, and offers backup, repair and choice of the
 * database, all driven by an install window that may be absent. A button click first disables the
 * window and closes the running copy of the program, and only then does the chosen work.
 * RunningCopy finds that copy through a lock file holding its process id and talks to it over a
 * local socket. PastaInstalada, set by DefinePastaInstalacao, records the installation found; when
 * empty, the window offers an install instead of an update, so it must be set before
 * TextosInstalador runs. Work that leaves the window open ends in Ready, which enables it again.
 */
#include "app/admin/installer.h"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "app/admin/database_admin.h"
#include "app/services/launcher.h"
#include "app/services/paths.h"
#include "app/services/services.h"
#include "engine/sql/session/database.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");

// True for a regular file only: an empty path or a folder counts as missing.
bool Exists(const QString& path) { return !path.isEmpty() && QFileInfo(path).isFile(); }

// An empty folder stays empty; adding the slash would turn an unset setting into the root folder.
QString WithSlash(const QString& folder) {
    return folder.isEmpty() || folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString Quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// Connects to the socket; -1 when nobody serves it.
int Connect(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    // A name that fills sun_path completely is refused too, which leaves room for the terminating
    // zero that the zeroed structure supplies.
    if (name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QString ProcFile(qint64 pid, const char* name) {
    return QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name));
}

}  // namespace

// ---------------------------------------------------------------- the running copy

RunningCopy::RunningCopy() {
    // The running program and the installer must arrive at the same folder, or the lock and the
    // socket would not be found; the temporary folder stands in when the session has no runtime
    // folder.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    LockFile = WithSlash(folder) + QStringLiteral("quarvel.lock");
    SocketPath = WithSlash(folder) + QStringLiteral("quarvel.sock");
}

// Gives 0 when there is no lock file or its text is not a positive number, so callers need only
// test for a positive id. The id may be stale; Running and OursToEnd check it.
qint64 RunningCopy::LockedProcess() const {
    QFile file(LockFile);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    bool ok = false;
    const qint64 pid = file.read(32).trimmed().toLongLong(&ok);
    return ok && pid > 0 ? pid : 0;
}

bool RunningCopy::Running(qint64 pid) const {
    QFile stat(ProcFile(pid, "stat"));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly)) return false;
    // "pid (name) S ...": the state follows the last parenthesis.
    const QByteArray text = stat.readAll();
    // The process name may itself contain parentheses and spaces: in "12 (a) b) S 1" only the last
    // ")" leads to the state, two characters further on.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0 || close + 2 >= text.size()) return false;
    const char state = text[close + 2];
    // A zombie counts as gone. It keeps its /proc entry until its parent collects it, and waiting
    // for that could use up every check.
    return state != 'Z' && state != 'X';
}

// Guards against a stale lock whose id now belongs to something else: the process name must be the
// program's and the owner of its /proc folder must be this user. A process that has vanished fails
// the first test.
bool RunningCopy::OursToEnd(qint64 pid) const {
    QFile comm(ProcFile(pid, "comm"));
    if (!comm.open(QIODevice::ReadOnly)) return false;
    if (comm.readAll().trimmed() != QByteArray(Installer::kProgramName)) return false;
    struct stat info{};
    return ::stat(QFile::encodeName(ProcFile(pid, "")).constData(), &info) == 0 && info.st_uid == ::getuid();
}

bool RunningCopy::Send(char request) const {
    const int fd = Connect(SocketPath);
    if (fd < 0) return false;
    // True means the byte was handed to the socket, not that the other side acted on it; Close
    // therefore follows each request with WaitGone.
    const bool sent = ::write(fd, &request, 1) == 1;
    ::close(fd);
    if (sent) Sent.append(request);
    return sent;
}

bool RunningCopy::End(qint64 pid) const {
    // Checked again just before the signal, because the id may have passed to another process
    // during the waits in Close.
    if (!OursToEnd(pid)) return false;
    return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void RunningCopy::Sleep(int ms) const { ::usleep(static_cast<useconds_t>(ms) * 1000); }

// Blocks the calling thread for up to CheckCount times CheckMs. It sleeps before each check, so
// even a process that ends at once costs one interval.
bool RunningCopy::WaitGone(qint64 pid) const {
    for (int i = 0; i < CheckCount; ++i) {
        Sleep(CheckMs);
        if (!Running(pid)) return true;
    }
    return !Running(pid);
}

// True means no copy of the program is left to get in the way, including when there was none to
// begin with. The steps grow harsher: request '1', then request '0', each with its own wait, and
// SIGKILL last. Each later step first checks that the process is still alive.
bool RunningCopy::Close() const {
    const qint64 pid = LockedProcess();
    // Only a copy of this program, of this user, is asked or ended.
    if (pid <= 0 || !Running(pid) || !OursToEnd(pid)) return true;
    if (Send('1') && WaitGone(pid)) return true;
    if (Running(pid) && Send('0') && WaitGone(pid)) return true;
    // Alive, and its window gone: nothing else would end it.
    const int fd = Connect(SocketPath);
    // Something still answers on the socket, so the copy is not killed; the result is false unless
    // it ended in the meantime.
    if (fd >= 0) {
        ::close(fd);
        return !Running(pid);
    }
    if (Running(pid) && End(pid)) WaitGone(pid);
    return !Running(pid);
}

// ---------------------------------------------------------------- the installer

Installer::Installer(Services& services, DatabaseAdmin& admin, RunningCopy& copy, ProcessLauncher& launcher)
    : ProgramFile(QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString()),
      SettingsFile(paths::SettingsFile()),
      services_(services),
      admin_(admin),
      copy_(copy),
      launcher_(launcher) {
    // The hook captures this object, so the destructor must clear it: the DatabaseAdmin is only
    // referenced here and could otherwise call into a destroyed installer.
    admin_.Hooks.InstallerFolder = [this] { return window_ != nullptr ? PastaInstalacao() : QString(); };
}

Installer::~Installer() {
    admin_.Hooks.InstallerFolder = nullptr;
    admin_.Hooks.InstallerProgress = nullptr;
}

// Ends with a slash whenever it is not empty, so callers append file names directly. Without a
// window it is empty.
QString Installer::PastaInstalacao() const { return window_ != nullptr ? WithSlash(window_->Target()) : QString(); }

QString Installer::DatabaseFile() const {
    // The stored path wins; only an empty setting falls back to the file in the data folder.
    // Neither is checked for existence here, which is why callers go through Exists or
    // VerificaDBPath.
    const QString stored = services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
    return stored.isEmpty() ? services_.AplicationDataPath() + QStringLiteral("Quarvel.VRD") : stored;
}

// The folder must already end with a slash, as names are simply appended. The program or a
// database is enough, so a folder that kept only its data still counts as an installation.
bool Installer::HasInstallation(const QString& folder) const {
    return Exists(folder + QLatin1String(kProgramName)) || Exists(folder + QStringLiteral("Quarvel.VRD")) ||
           Exists(folder + admin_.PegaDBPath());
}

void Installer::DefinePastaInstalacao() {
    PastaInstalada.clear();
    const QString own = WithSlash(QFileInfo(ProgramFile).absolutePath());
    // The starting proposal is the folder of the running file if the program lies there under its
    // usual name, else "Quarvel/" in the programs folder.
    QString target = Exists(own + QLatin1String(kProgramName)) ? own
                                                                : services_.PegaPastaProgramas() + QStringLiteral("Quarvel/");
    const QString soft = WithSlash(services_.Config().ReadString(kConfig, QStringLiteral("SoftPath")));
    // A recorded SoftPath overrides the proposal only while an installation is really there. After
    // the folder has been deleted by hand, the setting is ignored and the proposal is tested
    // instead.
    if (!soft.isEmpty() && HasInstallation(soft)) {
        PastaInstalada = soft;
        target = soft;
    } else if (HasInstallation(target)) {
        PastaInstalada = target;
    }
    if (window_ != nullptr) window_->SetTarget(target);
}

void Installer::TextosInstalador() {
    if (window_ == nullptr) return;
    const QString version = QLatin1Char(' ') + services_.GetVersion();
    if (!PastaInstalada.isEmpty())
        window_->SetTexts(services_.Tr(Pt("Programa de Atualização")) + version, services_.Tr(Pt("Atual&izar")),
                          services_.Tr(Pt("Inicia a Atualização")) + version, true);
    else
        window_->SetTexts(services_.Tr(Pt("Programa de Instalação")) + version, services_.Tr(Pt("&Instalar")),
                          services_.Tr(Pt("Inicia a Instalação")) + version, false);
}

void Installer::Ready() {
    if (window_ != nullptr) window_->SetReady(true);
}

bool Installer::AskLanguage() {
    TranslationLookup& lang = services_.Lang();
    QStringList items;
    // The position in this list is also the language number passed to SetTarget below, so the
    // labels must keep the order of the languages.
    for (const Phrase& label : TranslationLookup::kLanguageLabels) items << lang.Tr(label);
    // The language in force comes first: Enter keeps it.
    QString chosen = items.value(lang.LangAtual);
    if (!services_.Dlg().InputCombo(services_.Tr(Pt("Linguagens")), services_.Tr(Pt("Opções:")), items, chosen))
        return false;
    const int index = static_cast<int>(items.indexOf(chosen));
    // The text returned by the dialog matches no label, so no language is applied and the caller
    // gets the same false as on a cancel.
    if (index < 0) return false;
    services_.Languages().SetTarget(index);
    services_.Languages().BtnLangAplicarClick();
    return true;
}

void Installer::BotaoInstalarClick(Button button) {
    // Disabled before anything else, so a second click cannot start another run while Close waits.
    // From here each path must call Ready or close the window.
    if (window_ != nullptr) window_->SetReady(false);
    if (!copy_.Close()) {
        services_.Dlg().ShowMessageDlg(services_.Tr(Pt("O seguinte programa que precisa ser fechado, ainda está aberto e "
                                                       "ativo no sistema impedindo que este procedimento seja "
                                                       "concluído: ")) +
                                           Quoted(QLatin1String(kProgramName)),
                                       kMsgInformacao, kButtonsOK);
        Ready();
        return;
    }
    switch (button) {
        case kInstall:
            Install();
            break;
        case kUninstall:
            Uninstall();
            break;
        case kUtilities:
            Utilities();
            break;
    }
}

void Installer::Install() {
    const QString target = PastaInstalacao() + QLatin1String(kProgramName);
    bool done = false;
    // Canonical paths show that both names are one file even through a link. The existence test
    // comes first because a missing file has an empty canonical path, which proves nothing.
    if (QFileInfo(target).exists() && QFileInfo(target).canonicalFilePath() == QFileInfo(ProgramFile).canonicalFilePath()) {
        // The installed file installs itself: nothing to copy.
        done = true;
    } else {
        // Set only for this copy, so that other work of the DatabaseAdmin does not move the
        // installer's bar.
        admin_.Hooks.InstallerProgress = [this](int percent) {
            if (window_ != nullptr) window_->SetProgress(percent);
        };
        done = admin_.CopiaArquivo(ProgramFile, target);
        admin_.Hooks.InstallerProgress = nullptr;
    }
    // Adds the owner's rights to those the file already has. Without the execute right, the start
    // that follows would fail.
    if (done)
        done = QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::ReadOwner |
                                                 QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The window closes only once the installed program has started. If the copy, the permissions
    // or the start failed, the window is restored with its bar at zero, ready for another try.
    if (done && launcher_.StartIn(target, {}, PastaInstalacao())) {
        if (window_ != nullptr) window_->CloseWindow();
        return;
    }
    TextosInstalador();
    Ready();
    if (window_ != nullptr) window_->SetProgress(0);
}

void Installer::Uninstall() {
    Dialogs& dlg = services_.Dlg();
    QString db = DatabaseFile();
    if (dlg.ShowMessageDlg(services_.Tr(Pt("O banco de dados será excluído! ")) +
                               services_.Tr(Pt("Deseja fazer uma cópia de segurança do banco de dados do programa ")) +
                               Quoted(QStringLiteral("Quarvel")) + QLatin1Char('?'),
                           kMsgConfirme, kButtonsYesNo) == kAnswerYes) {
        // From here db may be another file than the configured one, if the user had to choose it;
        // the backup and the deletion question below then both concern that file.
        db = VerificaDBPath(db);
        if (!Exists(db)) {
            Ready();
            return;
        }
        // A cancelled backup cancels the uninstall.
        if (!admin_.BackUpExecute(db)) {
            Ready();
            return;
        }
    }
    // The database goes only when that is confirmed on its own, and never
    // from under another process.
    if (Exists(db) &&
        dlg.ShowMessageDlg(services_.Tr(Pt("Deseja também excluir o banco de dados ")) + Quoted(db) +
                               services_.Tr(Pt("? Todos os dados do hotel serão perdidos.")),
                           kMsgConfirme, kButtonsYesNo) == kAnswerYes) {
        // Removing an open file succeeds on Linux and would leave the other process writing to a
        // file without a name, so the holder is looked for first.
        if (admin_.TargetHeldElsewhere(db))
            dlg.ShowMessageDlg(services_.Tr(Pt("O banco de dados ")) + Quoted(db) +
                                   services_.Tr(Pt(" está aberto em outro programa e não foi excluído.")),
                               kMsgInformacao, kButtonsOK);
        else
            QFile::remove(db);
    }
    // Each name is tried in each own folder, because the files may be divided between the
    // installation and the data folder. This has to precede the folder removal below, which spares
    // folders that still hold something.
    for (const char* name : {kProgramName, "Quarvel.Ini", "Quarvel.chm", "Quarvel.cnt", "Quarvel.hlp", "Quarvel.html", "Quarvel.ico", "lang.lng",
                             "CobrIMGs.zip", "Quarvel.sdb"})
        for (const QString& folder : OwnFolders())
            if (const QString path = QDir(folder).filePath(QLatin1String(name)); QFileInfo::exists(path))
                QFile::remove(path);
    ExcluiPastaPastas(QStringLiteral("CobrIMGs"));
    ExcluiPastaPastas(QStringLiteral("Docs"));
    // The empty name stands for the own folders themselves. It comes last, since they can be empty
    // only after their files and the two subfolders are gone.
    ExcluiPastaPastas(QString());
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!desktop.isEmpty()) QFile::remove(WithSlash(desktop) + services_.Tr(Pt("Perdanova")) + QStringLiteral(".desktop"));
    // The settings of this user go with the program.
    QFile::remove(SettingsFile);
    // Looks again, because a kept database can still count as an installation; the window's texts
    // then offer an update rather than an install.
    DefinePastaInstalacao();
    TextosInstalador();
    Ready();
}

// The folders the program writes into: its installation's and its data
// folder. The database's own folder is none of them when the database is
// kept elsewhere (the home folder): what lies there is the user's.
QStringList Installer::OwnFolders() const {
    // Compares cleaned absolute paths, so "/opt/q/" and "/opt/q" are equal. An unset path equals
    // nothing, not even another unset one.
    auto same = [](const QString& a, const QString& b) {
        return !a.isEmpty() && !b.isEmpty() &&
               QDir::cleanPath(QFileInfo(a).absoluteFilePath()) == QDir::cleanPath(QFileInfo(b).absoluteFilePath());
    };
    const QString database = QFileInfo(DatabaseFile()).absolutePath();
    const QString soft = services_.Config().ReadString(kConfig, QStringLiteral("SoftPath"));
    QStringList own;
    for (const QString& folder : admin_.ProgramFolders()) {
        const bool program = same(folder, services_.AplicationDataPath()) || same(folder, PastaInstalacao()) ||
                             same(folder, soft);
        // With the database at "/home/u/h.VRD", "/home/u" is left out, unless it is also the data
        // folder, the target or SoftPath. Without this, the uninstall would delete a "Docs" folder
        // in the user's home.
        if (same(folder, database) && !program) continue;
        own << folder;
    }
    return own;
}

// A named subfolder is deleted with all its contents, in each own folder. An empty name instead
// removes the own folders, and only those already empty, so files the user put there survive.
void Installer::ExcluiPastaPastas(const QString& folder) {
    for (const QString& base : OwnFolders()) {
        QDir dir(base);
        if (!dir.exists()) continue;
        if (folder.isEmpty()) {
            if (DatabaseAdmin::IsFolderEmpty(base)) QDir().rmdir(dir.absolutePath());
        } else if (QDir sub(dir.filePath(folder)); sub.exists()) {
            sub.removeRecursively();
        }
    }
}

// Returns the path unchanged if the file is there. Otherwise it reports the missing file, lets the
// user select a database and reads the result back from the DBPath setting. That may be missing as
// well, so callers must test the returned path again.
QString Installer::VerificaDBPath(const QString& path) {
    if (Exists(path)) return path;
    services_.MSGNotFileExists(path);
    admin_.SelBDOPC(false);
    const QString chosen = services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
    if (!Exists(chosen)) Ready();
    return chosen;
}

void Installer::Utilities() {
    const QString db = VerificaDBPath(DatabaseFile());
    if (Exists(db) && services_.Options().GroupBoxDialog(QStringLiteral("DecryptErrorOPC"))) {
        // The cases follow the position of the option chosen: 0 backs up, 1 repairs, 2 selects
        // another database.
        switch (services_.Options().OpcaoSelecionada) {
            case 0:
                admin_.MenuBackup(false);
                break;
            case 1: {
                // A component of its own: the program's data module stays
                // closed.
                vrd::TVRDDatabase repair(nullptr);
                repair.SetDatabaseName("QuarvelInstalador");
                repair.SetSessionName("Default");
                repair.Exclusive = false;
                repair.MaxConnections = 500;
                // The file must be set before the repair, as this is how the component learns
                // which database it works on. The component lives only inside this case.
                repair.SetDatabaseFileName(ToEngineFileName(db));
                admin_.RepairWithProgress(repair);
                break;
            }
            case 2:
                admin_.SelBDOPC(false);
                break;
            default:
                break;
        }
    }
    Ready();
}

void Installer::SelecionaPastaInstalacao() {
    if (window_ == nullptr) return;
    QString folder;
    if (!window_->SelectFolder(services_.Tr(Pt("Selecione a pasta de destino ...")), folder)) return;
    window_->SetTarget(folder);
    // Read back through PastaInstalacao rather than taken from the dialog, so it ends with a slash
    // and can be compared with PastaInstalada.
    const QString target = PastaInstalacao();
    const bool installed = Exists(target + QLatin1String(kProgramName)) || Exists(target + admin_.PegaDBPath());
    // With an installation in "/opt/Quarvel/", choosing an empty "/srv/" shows the message and
    // puts the old folder back, so an update cannot land beside the installation. Another folder
    // that does hold the program is accepted.
    if (!PastaInstalada.isEmpty() && target != PastaInstalada && !installed) {
        services_.Dlg().ShowMessageDlg(services_.Tr(Pt("A pasta ")) + Quoted(target) +
                                           services_.Tr(Pt(" não possui uma instalação prévia do programa ")) +
                                           Quoted(services_.Tr(Pt("Quarvel - Perdanova"))) + QLatin1Char('!'),
                                       kMsgInformacao, kButtonsRetry);
        // With no installation known so far, choosing a folder that has one turns the install into
        // an update. A folder without one just stays as the target of a new install.
        window_->SetTarget(PastaInstalada);
    } else if (PastaInstalada.isEmpty() && installed) {
        PastaInstalada = target;
        TextosInstalador();
    }
}

}  // namespace quarvel
