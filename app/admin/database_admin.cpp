/*
 * Handles administration of the application's database file: backup and restore through zip
 * archives, moving or switching the file, repair, an ownership and version check, and network
 * drives mounted through gio. The menu handlers ask for permission and confirmation, count the
 * connected desks, close the database with FechaBD, do the file work and bring it back with
 * ReabreBanco. New content is written under a temporary name or as a copy and is checked with
 * ProvenDatabase or CheckDatabaseFile before it replaces anything. The DBPath setting, the data
 * module's own path and lastCount_ are shared between these flows, so a change to one of them
 * affects the others.
 */
#include "app/admin/database_admin.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "app/admin/data_module.h"
#include "app/admin/desk_network.h"
#include "app/services/launcher.h"
#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "engine/sql/query/query.h"
#include "engine/sql/session/database.h"
#include "engine/storage/disk/database_check.h"
#include "platform/files/file.h"
#include "platform/rtl/date_time.h"

namespace quarvel {

namespace {

namespace fs = vrd::files;

const QString kConfig = QStringLiteral("Config");
const QString kIniName = QString::fromLatin1(kDatabaseName) + QStringLiteral(".Ini");
// A bare name without a folder, so wherever it is used as a path, as when PegaDBPath returns it,
// it resolves against the working directory.
const QString kDefaultFile = QString::fromLatin1(kDatabaseName) + QStringLiteral(".VRD");
const QString kBackupMask = QStringLiteral("QuarvelBackup*.zip");
const QString kBackupFilter = QStringLiteral(" (*.zip)");
// Copies proceed in pieces of this size, reporting each.
constexpr int64_t kCopyChunk = 64 << 10;

// An empty path counts as missing, so callers can pass a setting that was never stored without
// testing it first.
bool Exists(const QString& path) {
    return !path.isEmpty() && fs::CurrentFileSystem().FileExists(ToEngineFileName(path));
}

// The result ends in a slash, so a file name can be appended directly. For the same reason it is
// never empty, and callers that need to detect a missing path must test the path itself.
QString FolderOf(const QString& path) { return QFileInfo(path).absolutePath() + QLatin1Char('/'); }

QString Quoted(const QString& text) { return QLatin1Char('\'') + text + QLatin1Char('\''); }

// Renames through the file seam and syncs the folder.
bool RenameFile(const QString& from, const QString& to) {
    fs::OsError error;
    // Success depends on the rename alone. The folder sync that follows makes the new name durable
    // on disk, but its result is ignored because the rename has already taken effect by then.
    if (!fs::CurrentFileSystem().Rename(ToEngineFileName(from), ToEngineFileName(to), &error)) return false;
    fs::CurrentFileSystem().SyncDirectory(ToEngineFileName(QFileInfo(to).absolutePath()), &error);
    return true;
}

// Best effort: the error is dropped, so cleanup code can call this for a file that may already
// have been renamed or was not created.
void DeleteFile(const QString& path) {
    fs::OsError error;
    fs::CurrentFileSystem().Delete(ToEngineFileName(path), &error);
}

}  // namespace

DatabaseAdmin::DatabaseAdmin(TDM& dm, Services& services) : dm_(dm), services_(services) {}

// Anything but an explicit yes counts as a refusal, including a dialog that is closed without an
// answer.
bool DatabaseAdmin::Confirm(const QString& text) {
    return services_.Dlg().ShowMessageDlg(text, kMsgConfirme, kButtonsYesNo) == kAnswerYes;
}

void DatabaseAdmin::Inform(const QString& text) { services_.Dlg().ShowMessageDlg(text, kMsgInformacao, kButtonsOK); }

// ---------------------------------------------------------------- zip

void DatabaseAdmin::ZipProgress(int percent, ZipPhase phase) {
    // The busy cursor is switched on by the Start phase and off by the End phase, so a packing run
    // has to report both or the cursor stays busy.
    if (phase == ZipPhase::Start) services_.Scr().SetBusyCursor(true);
    if (phase == ZipPhase::End) services_.Scr().SetBusyCursor(false);
    if (!zipWaitCaption_.isEmpty()) {
        // A backup the user asked for: the wait window shows it working.
        WaitWindow& wait = services_.Dlg().WaitWin();
        if (phase == ZipPhase::Start && !wait.IsOpen()) {
            wait.Show(false);
            wait.SetCaption(zipWaitCaption_);
            wait.SetLabel(services_.Tr(Pt("Por favor, aguarde.")));
            // Remembers that this run opened the wait window. At the End phase a window that was
            // already open for another task is therefore left alone.
            zipWaitOpened_ = true;
        }
        if (wait.IsOpen()) wait.SetProgress(std::clamp(percent, 0, 100));
        if (phase == ZipPhase::End && zipWaitOpened_) {
            zipWaitOpened_ = false;
            if (wait.IsOpen()) wait.Close();
        }
    }
    if (MainWindowSeam* window = services_.MainWindow()) {
        window->SetRecordLoopProgress(0);
        window->SetRecordLoopProgress(std::clamp(percent, 0, 100));
    }
    // Packing runs on the calling thread, so pending events are handled here to let the window and
    // progress bar repaint between reports.
    services_.Scr().ProcessPendingEvents();
}

void DatabaseAdmin::ShowZipFailure(const QString& archive, const ZipFailure& failure) {
    // The text depends on the kind of failure. For a damaged archive it names the archive, while
    // for the read and create failures it names the file recorded in the failure, which may be a
    // different one.
    if (failure.What == ZipFailure::InvalidArchive) {
        Inform(services_.Tr(Pt("O arquivo ")) + Quoted(archive) + services_.Tr(Pt(" é inválido ou está corrompido!")));
    } else if (failure.What == ZipFailure::CannotReadFile) {
        Inform(services_.Tr(Pt("O arquivo ")) + Quoted(failure.File) +
               services_.Tr(Pt(" não pôde ser lido, verifique se ele existe e se este usuário pode lê-lo.")));
    } else if (failure.What == ZipFailure::CannotCreateFile) {
        // Name and folder are split because the message quotes them separately: for /dados/a.zip
        // it names 'a.zip' in the directory '/dados'.
        const QString file = QFileInfo(failure.File).fileName();
        const QString folder = QFileInfo(failure.File).absolutePath();
        const QString breaks = QStringLiteral("\r\r");
        services_.Dlg().ShowMessageDlg(
            services_.Tr(Pt("O arquivo ")) + Quoted(file) + services_.Tr(Pt(" não pôde ser gerado no diretório ")) +
                Quoted(folder) + services_.Tr(Pt(", as causas possíveis são:")) + breaks +
                services_.Tr(Pt("1: O seu login de usuário atual neste sistema operacional pode não permitir "
                                "alterações, você precisa fornecer privilégios e permissões administrativas à este "
                                "programa.")) +
                breaks + services_.Tr(Pt("2: O arquivo ")) + Quoted(file) +
                services_.Tr(Pt(" pode estar em uso no momento, tente fechá-lo na lista de processos em execução do "
                                "seu sistema operacional.")) +
                breaks + services_.Tr(Pt("3: O disco pode estar cheio ou protegido contra gravação.")),
            kMsgInformacao, kButtonsRetry);
    }
}

// Written under a temporary name beside it and renamed into place, so
// that a failure leaves the archive that was there.
bool DatabaseAdmin::ZipWrite(const QString& archive, const std::vector<ZipSource>& sources) {
    const QString temporary = archive + QStringLiteral(".tmp");
    ZipFailure failure;
    const bool packed = ZipPack(temporary, sources, failure,
                                [this](int percent, ZipPhase phase) { ZipProgress(percent, phase); });
    if (!packed) {
        DeleteFile(temporary);
        // A failure on the temporary file is reported under the archive name the user chose, since
        // the .tmp name would mean nothing to them. A failure on one of the sources keeps its own
        // file name.
        ShowZipFailure(archive, failure.File == temporary ? ZipFailure{failure.What, archive, failure.Detail} : failure);
        return false;
    }
    if (!RenameFile(temporary, archive)) {
        DeleteFile(temporary);
        ShowZipFailure(archive, ZipFailure{ZipFailure::CannotCreateFile, archive, "ZIP: Cannot create file"});
        return false;
    }
    return true;
}

// Packs or unpacks depending on the flag. The base folder receives extracted files, and when
// packing it is the root for relative entry names and the folder searched if the mask has no path.
// An archive given without a slash is placed in or read from that folder: base /dados and archive
// a.zip give /dados/a.zip.
bool DatabaseAdmin::CompactaDescompacta(const QString& base, const QString& archive, bool unpack,
                                        const QString& mask) {
    QString folder = base;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const QString archivePath = archive.contains(QLatin1Char('/')) ? archive : folder + archive;
    if (unpack) {
        // Restoring databases takes a separate path, because RestoreEntries proves the content and
        // keeps the previous file, while the general loop below writes straight over its targets.
        if (MaskMatches(mask, kDefaultFile) && mask.compare(QStringLiteral("*.VRD"), Qt::CaseInsensitive) == 0)
            return RestoreEntries(archivePath, folder);
        ZipReader reader(archivePath);
        if (reader.Failure()) {
            ShowZipFailure(archivePath, reader.Failure());
            return false;
        }
        for (int i = 0; i < reader.Names().size(); ++i) {
            const QString& name = reader.Names()[i];
            // Entry names are appended to the folder as they stand, so a name that SafeEntryName
            // refuses is skipped here, as is one outside the mask. RestoreEntries is stricter and
            // rejects the whole archive.
            if (!SafeEntryName(name) || !MaskMatches(mask, name)) continue;
            QByteArray data;
            ZipFailure failure;
            // Stops at the first entry that fails. Files extracted before it stay in the folder.
            if (!reader.Extract(i, data, failure) || !WriteWholeFile(folder + name, data, failure)) {
                ShowZipFailure(archivePath, failure);
                return false;
            }
        }
        return true;
    }
    // Pack: the mask may be a path; its folder is searched.
    const QFileInfo maskInfo(mask);
    // A mask such as /dados/A.VRD searches /dados for the pattern A.VRD, whatever the base folder
    // is. BackUpExecute relies on this to pack a single file by passing its full path as the mask.
    const QString searched = mask.contains(QLatin1Char('/')) ? maskInfo.absolutePath() : QFileInfo(folder).absoluteFilePath();
    const QString pattern = maskInfo.fileName();
    std::vector<ZipSource> sources;
    const QDir dir(searched);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        if (!MaskMatches(pattern, entry.fileName())) continue;
        // With StoreNamesWithoutPath the entry is the bare file name. Otherwise it is relative to
        // the base: /dados/sub/a.txt with base /dados becomes sub/a.txt.
        const QString entryName =
            StoreNamesWithoutPath ? entry.fileName() : QDir(folder).relativeFilePath(entry.absoluteFilePath());
        sources.push_back({entry.absoluteFilePath(), entryName});
    }
    if (sources.empty()) return true;
    return ZipWrite(archivePath, sources);
}

// ---------------------------------------------------------------- backups

QString DatabaseAdmin::BackupsFolder() const { return services_.AplicationDataPath() + QStringLiteral("Backups/"); }

// The name carries the day-of-week number and no date, so a backup replaces the one made on the
// same weekday a week earlier and at most seven of these archives build up.
QString DatabaseAdmin::WeekdayArchive() const {
    return QStringLiteral("QuarvelBackUp") + QString::number(vrd::rtl::DayOfWeek(vrd::rtl::Now())) +
           QStringLiteral(".zip");
}

int DatabaseAdmin::QtdFilesFolder(const QString& folder, const QString& mask) {
    int count = 0;
    // Hidden files are not listed by this filter, so they don't count, unlike in the packing
    // search and in IsFolderEmpty.
    for (const QFileInfo& entry : QDir(folder).entryInfoList(QDir::Files))
        if (MaskMatches(mask, entry.fileName())) ++count;
    return count;
}

// A folder that doesn't exist counts as empty. MenuBackup uses this to choose between a plain file
// dialog and the backup search window.
bool DatabaseAdmin::IsFolderEmpty(const QString& folder) {
    const QDir dir(folder);
    return !dir.exists() || dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Gives an empty string while the database is closed, which callers use as the sign that there is
// nothing to examine.
QString DatabaseAdmin::OpenDatabaseFile() const {
    return dm_.IBD().Connected() ? FromEngineFileName(dm_.IBD().DatabaseFileName()) : QString();
}

// Proves a file in two steps: it must open with the application's password, and its structure must
// then pass the database check. Any exception on the way means no, so callers get a plain answer
// and can drop the file.
bool DatabaseAdmin::ProvenDatabase(const QString& path) {
    const std::string file = ToEngineFileName(path);
    try {
        // The password opens it: another password, or no hotel file, fails.
        vrd::TVRDDatabase probe(nullptr);
        // The probe's own address goes into its name, so two probes alive at the same time can't
        // share one.
        probe.SetDatabaseName("QuarvelProbe" + std::to_string(reinterpret_cast<uintptr_t>(&probe)));
        probe.SetDatabaseFileName(file);
        probe.Password = ToEngine(dm_.DatabasePassword());
        probe.SilentMode = true;
        probe.MultiUser = true;
        probe.Open();
        // The cipher is known once the file is open, and the structural check needs it along with
        // the password, so it is read before the probe closes.
        const uint8_t cipher = probe.CipherId;
        probe.Close();
        return vrd::CheckDatabaseFile(file, {ToEngine(dm_.DatabasePassword()), cipher}).Sound();
    } catch (...) {
        return false;
    }
}

// Makes the automatic backup of the day without asking the user anything. Other desks may be
// writing while the file is read, so a raw copy is taken, checked and retried, and the weekday
// archive is replaced only after a copy proves sound. If none does, the existing archive stays.
void DatabaseAdmin::SaveBackUp() {
    const QString folder = BackupsFolder();
    QDir().mkpath(folder);
    if (!QDir(folder).exists()) return;
    const QString fileName = FromEngineFileName(dm_.IBD().DatabaseFileName());
    const QString db = fileName.isEmpty() ? PegaDBPath() : fileName;
    if (!Exists(db)) return;
    // The leading dot hides the working copy on Unix, and the .copy ending keeps it from matching
    // the *.VRD mask used to find databases.
    const QString copy = folder + QStringLiteral(".") + QFileInfo(db).fileName() + QStringLiteral(".copy");
    // Removes the working copy on each way out, including the early return when no attempt gave a
    // sound copy.
    struct RemoveCopy {
        QString path;
        ~RemoveCopy() { DeleteFile(path); }
    } removeCopy{copy};
    bool sound = false;
    // Runs until a copy is sound or the attempts run out. A failed read or write uses up an
    // attempt too. A copy taken halfway through another desk's write fails the check, and the next
    // pass reads the file afresh.
    for (int attempt = 0; attempt < kBackupCopyAttempts && !sound; ++attempt) {
        QByteArray data;
        ZipFailure failure;
        if (!ReadWholeFile(db, data, failure) || !WriteWholeFile(copy, data, failure)) continue;
        if (Hooks.AfterBackupCopy) Hooks.AfterBackupCopy(copy);
        try {
            sound = vrd::CheckDatabaseFile(ToEngineFileName(copy), {ToEngine(dm_.DatabasePassword()), dm_.IBD().CipherId})
                        .Sound();
        } catch (...) {
            sound = false;
        }
    }
    if (!sound) {
        Inform(services_.Tr(Pt("O BackUp automático de hoje não foi feito porque o banco de dados estava sendo "
                               "alterado por outro computador; o BackUp anterior deste dia foi mantido.")));
        return;
    }
    const bool before = StoreNamesWithoutPath;
    StoreNamesWithoutPath = true;
    // The entry gets the database's own file name, not the name of the working copy.
    // RestoreEntries looks for *.VRD entries, so an entry ending in .copy would not be found on
    // restore.
    ZipWrite(folder + WeekdayArchive(), {{copy, QFileInfo(db).fileName()}});
    StoreNamesWithoutPath = before;
}

// Asks where to save and packs one database there. An empty argument means the file the data
// module is set to, or the stored path when it has none. Returns false when the user cancels, so
// the caller then shows no completion message.
bool DatabaseAdmin::BackUpExecute(const QString& database) {
    QString chosen = QStringLiteral("QuarvelBackUp.zip");
    if (!services_.Dlg().SaveFile(services_.Tr(Pt("Salvar BackUp como...")),
                                  services_.Tr(Pt("Arquivo de BackUp")) + kBackupFilter, chosen))
        return false;
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".zip");
    zipWaitCaption_ = services_.Tr(Pt("Gerando BackUp..."));
    // The caption doubles as the switch that makes ZipProgress show the wait window. Clearing it
    // on exit keeps later packing, such as the automatic backup, from opening that window.
    struct Quiet {
        QString& caption;
        ~Quiet() { caption.clear(); }
    } quiet{zipWaitCaption_};
    QString db = database;
    if (db.isEmpty())
        db = FromEngineFileName(dm_.IBD().DatabaseFileName()).isEmpty()
                 ? PegaDBPath()
                 : FromEngineFileName(dm_.IBD().DatabaseFileName());
    // The full database path serves as the mask, so the search happens in its own folder and
    // matches that file name. The chosen archive is made absolute, or a name without a slash would
    // be placed beside the database.
    return CompactaDescompacta(FolderOf(db), QFileInfo(chosen).absoluteFilePath(), false, db);
}

void DatabaseAdmin::RestBackUpExecute() {
    QString chosen = QStringLiteral("QuarvelBackUp.zip");
    if (!services_.Dlg().OpenFile(services_.Tr(Pt("Restaurar BackUp do arquivo...")),
                                  services_.Tr(Pt("Arquivo de BackUp")) + kBackupFilter, chosen))
        return;
    // A failure was shown where it happened.
    if (RestauraBackUp(chosen)) MsgConcluidoExecute();
}

int DatabaseAdmin::ConnectionCount() {
    // The presence rows, when the file lets itself be read.
    try {
        vrd::TVRDDatabase& ibd = dm_.IBD();
        // Opened just for counting if it was closed. FechaBD then closes it again, so the caller
        // finds the file released.
        if (!ibd.Connected()) ibd.Open();
        const int count = dm_.Rede().GetDBConnectionsCount();
        FechaBD();
        return count;
    } catch (...) {
        try {
            dm_.IBD().Close();
        } catch (...) {
        }
        // A file that can't be read is taken to be in use by one other desk: 2 means this one plus
        // another, which is enough to stop the caller.
        return 2;
    }
}

// A file that another program holds open cannot be opened unshared.
bool DatabaseAdmin::TargetHeldElsewhere(const QString& path) {
    if (!Exists(path)) return false;
    fs::OsError error;
    std::unique_ptr<fs::File> file = fs::CurrentFileSystem().Open(ToEngineFileName(path), fs::Access::ReadWrite,
                                                                  fs::Share::None, fs::Disposition::OpenExisting,
                                                                  &error);
    if (file != nullptr) return false;
    // Only a sharing violation counts as held. Other errors, such as missing rights, give false
    // here and show up later when the file is written or renamed.
    return error.code == fs::SharingViolation().code;
}

// Restores the databases of an archive in stages: select the entries, optionally test whether
// targets are in use, extract and prove each one beside its target, then swap them in. Until the
// swap begins, a failure leaves the existing files untouched.
bool DatabaseAdmin::RestoreEntries(const QString& archive, const QString& folder) {
    ZipReader reader(archive);
    if (reader.Failure()) {
        ShowZipFailure(archive, reader.Failure());
        return false;
    }
    QList<int> entries;
    bool unsafe = false;
    for (int i = 0; i < reader.Names().size(); ++i) {
        const QString& name = reader.Names()[i];
        // Takes the last part of the name under either separator, so both sub/A.VRD and sub\A.VRD
        // are recognised as A.VRD. The full name is still what SafeEntryName judges.
        const QString bare = name.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
        if (!MaskMatches(QStringLiteral("*.VRD"), bare)) continue;
        if (!SafeEntryName(name)) unsafe = true;
        entries << i;
    }
    if (entries.isEmpty() || unsafe) {
        Inform(services_.Tr(Pt("O arquivo de backup ")) + Quoted(archive) +
               services_.Tr(Pt(" não contém um banco de dados válido ou este backup não foi gerado por este programa, "
                               "a restauração não poderá ser efetuada!")));
        return false;
    }
    // Set when MenuBackup skipped the desk count because the database could not be relied on for
    // it. The operating system's file lock is asked instead, and connections are counted merely to
    // fill in the message.
    if (unchecked_) {
        for (int i : entries) {
            if (!TargetHeldElsewhere(folder + reader.Names()[i])) continue;
            lastCount_ = ConnectionCount();
            // ExceptUserConnectExecute shows the count minus one. The lock proves that somebody
            // else has the file, so the floor of 2 makes the message speak of at least 1 user.
            if (lastCount_ < 2) lastCount_ = 2;
            ExceptUserConnectExecute();
            return false;
        }
    }
    // Every entry is proven before any file changes.
    std::vector<std::pair<QString, QString>> ready;  // temporary, target
    // Clears the extracted files after a failure. Temporaries already renamed into place no longer
    // exist under that name, and DeleteFile ignores that.
    auto dropReady = [&ready] {
        for (const auto& r : ready) DeleteFile(r.first);
    };
    for (int i : entries) {
        const QString target = folder + reader.Names()[i];
        // Kept in the same folder as the target, so the later swap is a rename within one folder
        // and not a second copy. The .restore ending also keeps it out of *.VRD searches.
        const QString temporary = target + QStringLiteral(".restore");
        QByteArray data;
        ZipFailure failure;
        if (!reader.Extract(i, data, failure)) {
            dropReady();
            ShowZipFailure(archive, failure);
            return false;
        }
        if (!WriteWholeFile(temporary, data, failure)) {
            // This file is not in the ready list yet, so dropReady would miss it and a partly
            // written temporary has to be removed here.
            DeleteFile(temporary);
            dropReady();
            ShowZipFailure(archive, failure);
            return false;
        }
        ready.emplace_back(temporary, target);
        if (!ProvenDatabase(temporary)) {
            dropReady();
            ShowZipFailure(archive, ZipFailure{ZipFailure::InvalidArchive, archive, "Invalid archive file"});
            return false;
        }
    }
    for (const auto& [temporary, target] : ready) {
        // The current database is set aside as .bak and stays there after a successful restore. A
        // target that doesn't exist yet needs no such step.
        if (Exists(target) && !RenameFile(target, target + QStringLiteral(".bak"))) {
            dropReady();
            ShowZipFailure(archive, ZipFailure{ZipFailure::CannotCreateFile, target, "ZIP: Cannot create file"});
            return false;
        }
        if (!RenameFile(temporary, target)) {
            // Puts the old file back under its name, since the target was moved away just before
            // and its replacement didn't arrive.
            RenameFile(target + QStringLiteral(".bak"), target);
            dropReady();
            ShowZipFailure(archive, ZipFailure{ZipFailure::CannotCreateFile, target, "ZIP: Cannot create file"});
            return false;
        }
    }
    return true;
}

// Confirms and restores an archive into the data folder, then points the settings at what is
// there. The result tells whether the restore itself worked. Error messages were already shown by
// then, so callers only need to announce success.
bool DatabaseAdmin::RestauraBackUp(const QString& archive) {
    if (!QFileInfo::exists(archive)) {
        services_.MSGNotFileExists(archive);
        return false;
    }
    const QString dateFormat = services_.Config().ReadString(kConfig, QStringLiteral("DateFormat"), QStringLiteral("dd/MM/yyyy"));
    // The quotes around ' de ' are needed because Qt would otherwise read the d as a day field.
    // The archive's modification time stands for the moment of the backup, after which data will
    // be lost.
    const QString when = QFileInfo(archive).lastModified().toString(QStringLiteral("hh:mm' de '") + dateFormat);
    if (!Confirm(services_.Tr(Pt("Atenção, ao restaurar este BackUp perderá todos os dados registrados após às ")) +
                 when + services_.Tr(Pt(", deseja continuar?"))))
        return false;
    const bool restored = CompactaDescompacta(services_.AplicationDataPath(), archive, true, QStringLiteral("*.VRD"));
    if (services_.MainWindow() != nullptr && Hooks.DesligaSecurityMenu) Hooks.DesligaSecurityMenu();
    services_.Config().WriteString(kConfig, QStringLiteral("IncPermiss"), QStringLiteral("50"));
    // Must come after the restore, because it checks which database files exist in the data
    // folder.
    PointAtDataFolder();
    dm_.SetDatabasePath(QString());
    ExcluiArquivoPastas(kIniName);
    if (windows_ != nullptr && windows_->SearchWindowShowing()) windows_->CloseSearchWindow();
    return restored;
}

// Makes DBPath name a database in the data folder. A stored path that exists keeps its file name
// but moves folder: /rede/A.VRD becomes A.VRD in the data folder. Otherwise the default name is
// used.
void DatabaseAdmin::PointAtDataFolder() {
    Settings& config = services_.Config();
    const QString data = services_.AplicationDataPath();
    const QString stored = config.ReadString(kConfig, QStringLiteral("DBPath"));
    QString path;
    if (Exists(stored)) {
        path = data + QFileInfo(stored).fileName();
        if (path != stored) config.WriteString(kConfig, QStringLiteral("DBPath"), path);
    } else {
        path = data + kDefaultFile;
        config.WriteString(kConfig, QStringLiteral("DBPath"), path);
    }
    // The setting is blanked if the file isn't there, or if several *.VRD files make the choice
    // ambiguous. PegaDBPath then falls back to the default name.
    if (!Exists(path) || QtdFilesFolder(FolderOf(path), QStringLiteral("*.VRD")) > 1)
        config.WriteString(kConfig, QStringLiteral("DBPath"), QString());
}

bool DatabaseAdmin::MenuAllowed(const QString& itemName) {
    // The hook decides whenever it is set. Without it the answer is a refusal with a message, so
    // menu actions can't run before the main window has supplied its check.
    if (Hooks.MenuCheck) return Hooks.MenuCheck(itemName);
    // No main window: its items cannot be granted.
    Inform(services_.Tr(Pt("Usuário não autorizado, acesso negado!")));
    return false;
}

void DatabaseAdmin::ExceptUserConnectExecute() {
    // Expects lastCount_ to include this desk, hence the minus one: a count of 3 is reported as 2
    // other users. Callers set it just before calling.
    Inform(services_.Tr(Pt("Existe(m) ")) + QString::number(lastCount_ - 1) +
           services_.Tr(Pt(" usuário(s) na rede usando este banco de dados no momento, feche o programa ")) +
           Quoted(services_.Tr(Pt("Perdanova"))) +
           services_.Tr(Pt(" em todos os outros computadores da rede para poder efetuar procedimentos de \"BackUp\" ou "
                           "\"Atualização\"!")));
}

// Runs the backup menu in two modes. With checks it asks for permission, requires this desk to be
// the sole one connected, and closes and reopens the database around the work. Without them, as
// from DecryptError, the database is already closed, so those steps are left out and
// RestoreEntries tests the file lock instead.
void DatabaseAdmin::MenuBackup(bool withChecks) {
    if (withChecks) {
        if (!MenuAllowed(QStringLiteral("BackUp"))) return;
        lastCount_ = dm_.Rede().GetDBConnectionsCount();
    } else {
        // Lets the test below pass, since the presence rows aren't consulted in this mode.
        lastCount_ = 1;
    }
    if (lastCount_ != 1) {
        ExceptUserConnectExecute();
        return;
    }
    if (!services_.Options().GroupBoxDialog(QStringLiteral("BackUpOPC"))) return;
    const int option = services_.Options().OpcaoSelecionada;
    if (withChecks) FechaBD();
    unchecked_ = !withChecks;
    // Lowers the flag however this method ends, so a later restore made with checks doesn't take
    // the unchecked route.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{unchecked_};
    bool made = false;
    if (option == 0) {
        made = BackUpExecute();
    } else if (option == 1) {
        if (IsFolderEmpty(BackupsFolder()))
            RestBackUpExecute();
        else if (windows_ != nullptr)
            windows_->NewBuscWinProcF(QStringLiteral("Backup"), kBackupMask, false, false,
                                      services_.Tr(Pt("Arquivo de Backup")));
    }
    if (withChecks) ReabreBanco();
    // Said once the file is open again; a failure was shown where it
    // happened.
    if (made) MsgConcluidoExecute();
}

void DatabaseAdmin::MenuUtilBackUpExecute() {
    if (Hooks.MostraPaginaQuartos) Hooks.MostraPaginaQuartos();
    MenuBackup(true);
}

// ---------------------------------------------------------------- the file

void DatabaseAdmin::FechaBD() {
    if (dm_.AvisaRede()) dm_.SetAvisaRede(false);
    dm_.WinDisable();
    vrd::TVRDDatabase& ibd = dm_.IBD();
    // The presence row has to go while the connection is still open. Left behind, it would make
    // other desks count this one as connected and refuse their own backup, move or repair.
    if (ibd.Connected())
        dm_.ProcessaSQL(dm_.StrucSQL(), QStringLiteral("Delete From REDEUSERS WHERE ComputerID = :id"), true,
                        {{QStringLiteral("id"), dm_.Rede().IdComputador()}});
    // A failing close is reported and not passed on, so callers go on to their next step,
    // including the later ReabreBanco.
    try {
        ibd.Close();
    } catch (const std::exception& e) {
        services_.ApplicationEventsException(e);
    }
}

// Used when a different file will be opened next. Beyond FechaBD it removes the local ini file
// and, with a main window present, runs the hooks that free the board and switch off the security
// menu.
void DatabaseAdmin::FechaBancoTroca() {
    FechaBD();
    const QString ini = services_.IniFileBase();
    if (QFileInfo::exists(ini)) QFile::remove(ini);
    if (services_.MainWindow() != nullptr) {
        if (Hooks.ScrollAptsFreeAll) Hooks.ScrollAptsFreeAll();
        if (Hooks.DesligaSecurityMenu) Hooks.DesligaSecurityMenu();
    }
}

void DatabaseAdmin::ReabreBanco() {
    // FechaBD disabled the main window and its board: however the open
    // ends, the window answers again (a file that did not open leaves the
    // menus to choose another).
    struct Enable {
        Services& services;
        // A destructor does this because ConfigDB or the later calls may throw, and the window
        // would then stay disabled.
        ~Enable() {
            if (MainWindowSeam* window = services.MainWindow()) window->WinEnable();
        }
    } enable{services_};
    // The order matters: the database is configured first, the main window's initial settings
    // depend on it, and network notices resume last.
    dm_.ConfigDB();
    if (services_.MainWindow() != nullptr) dm_.InicialConfig();
    dm_.SetAvisaRede(true);
    // The board, emptied by the close, is read again from the file now
    // open; its reload enables the board's data source and redraws it.
    if (services_.MainWindow() != nullptr && dm_.IBD().Connected() && dm_.BoardReload) dm_.BoardReload();
}

QString DatabaseAdmin::PegaDBPath() const {
    const QString stored = services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
    // A stored path whose file has disappeared, for instance on a drive that isn't mounted, is
    // passed over in favour of the default name.
    return Exists(stored) ? stored : kDefaultFile;
}

// Lists the places where a copy of the ini file may lie. Folders can repeat or be missing, so
// users of the list must cope with both, as ExcluiArquivoPastas does by testing before it deletes.
QStringList DatabaseAdmin::ProgramFolders() const {
    QStringList folders;
    const QString stored = services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
    if (!stored.isEmpty()) folders << QFileInfo(stored).absolutePath();
    const QString soft = services_.Config().ReadString(kConfig, QStringLiteral("SoftPath"));
    if (!soft.isEmpty()) folders << soft;
    if (Hooks.InstallerFolder) {
        const QString installer = Hooks.InstallerFolder();
        if (!installer.isEmpty()) folders << installer;
    }
    folders << services_.AplicationDataPath();
    return folders;
}

void DatabaseAdmin::ExcluiArquivoPastas(const QString& fileName) {
    for (const QString& folder : ProgramFolders()) {
        if (!QDir(folder).exists()) continue;
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo::exists(path)) QFile::remove(path);
    }
}

// Copies a whole file through memory with progress and returns true only when the target reads
// back identical. The old target is deleted before the source is read, so the two must be
// different files. A false result can leave a partial target, which the caller removes.
bool DatabaseAdmin::CopiaArquivo(const QString& source, const QString& target) {
    if (QFileInfo::exists(target)) DeleteFile(target);
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (!QDir(QFileInfo(target).absolutePath()).exists()) return false;
    QByteArray data;
    ZipFailure failure;
    if (!ReadWholeFile(source, data, failure)) return false;
    WaitWindow& wait = services_.Dlg().WaitWin();
    const std::function<void(int)> bar = Hooks.InstallerProgress;
    // Progress goes to the installer's bar if there is one, otherwise to the wait window. The
    // window is closed here only if this call opened it.
    const bool ownWindow = !bar && !wait.IsOpen();
    if (ownWindow) wait.Show(false);
    auto show = [&](int percent) {
        if (bar)
            bar(percent);
        else
            wait.SetProgress(percent);
    };
    show(0);
    // At least 1, so an empty file can't cause a division by zero. As an example, 65536 bytes done
    // out of 102400 gives 6553600 / 102400 = 64 percent. The 64-bit type keeps the product from
    // overflowing with large files.
    const int64_t size = std::max<int64_t>(data.size(), 1);
    const bool written = WriteWholeFile(target, data, failure, kCopyChunk, [&](int64_t done) {
        show(static_cast<int>(done * 100 / size));
        services_.Scr().ProcessPendingEvents();
        if (Hooks.AfterCopyChunk) Hooks.AfterCopyChunk(done);
    });
    if (ownWindow) wait.Close();
    if (!written) return false;
    // The copy is read back and compared before it counts.
    QByteArray back;
    return ReadWholeFile(target, back, failure) && back == data;
}

// Lets the user choose a database from a search or a file dialog. With switchNow the program
// changes to it at once, and network notices are held back meanwhile. Without it the choice goes
// to the settings and the open database isn't touched.
void DatabaseAdmin::SelBDOPC(bool switchNow) {
    if (!services_.Options().GroupBoxDialog(QStringLiteral("BDOPC"))) return;
    const int option = services_.Options().OpcaoSelecionada;
    if (switchNow) dm_.SetAvisaRede(false);
    QString file = switchNow ? dm_.DatabasePath() : PegaDBPath();
    if (option == 1) {
        const QString found =
            windows_ == nullptr ? QString()
                                : windows_->NewBuscWinProcF(QStringLiteral("Normal"), QStringLiteral("*.VRD"), true,
                                                            false, services_.Tr(Pt("Banco de Dados")));
        if (!found.isEmpty()) SelecionaBanco(false, switchNow, found);
    } else {
        SelecionaBanco(true, switchNow, file);
    }
    if (switchNow) {
        dm_.SetAvisaRede(true);
        if (services_.MainWindow() != nullptr && Hooks.MostraPaginaQuartos) Hooks.MostraPaginaQuartos();
    }
}

// Settles on a file, optionally through a dialog, then either switches to it or stores it. The
// file parameter is taken by value because the dialog's answer overwrites it. Cancelling or
// declining to create a missing file leaves everything as it was.
void DatabaseAdmin::SelecionaBanco(bool showDialog, bool switchNow, QString file) {
    if (showDialog) {
        QString folder = switchNow ? FolderOf(dm_.DatabasePath())
                                   : services_.Config().ReadString(kConfig, QStringLiteral("DBPath"));
        if (!switchNow && !folder.isEmpty()) folder = FolderOf(folder);
        // The data module's path is tested separately because FolderOf adds a slash even to an
        // empty path, so the folder string alone wouldn't reveal that no database is set.
        if (folder.isEmpty() || (switchNow && dm_.DatabasePath().isEmpty())) folder = services_.PegaPastaProgramas();
        QString chosen = folder + QFileInfo(file.isEmpty() ? kDefaultFile : file).fileName();
        if (!services_.Dlg().OpenFile(services_.Tr(Pt("Selecione o banco de dados do sistema")),
                                      services_.Tr(Pt("Banco de Dados")) + QStringLiteral(" (*.VRD)"), chosen))
            return;
        if (QFileInfo(chosen).suffix().isEmpty()) chosen += QStringLiteral(".VRD");
        file = chosen;
    }
    if (!Exists(file) && switchNow &&
        !Confirm(services_.Tr(Pt("O arquivo de banco de dados ")) + file + services_.Tr(Pt(" não existe, deseja criá-lo?"))))
        return;
    if (switchNow) {
        dm_.SetDatabasePath(file);
        // The new path is set before the close, and ReabreBanco then opens whatever the data
        // module's path names. Reopening without the close would leave the old connection and this
        // desk's presence row in place.
        FechaBancoTroca();
        ReabreBanco();
    } else {
        services_.Config().WriteString(kConfig, QStringLiteral("DBPath"), file);
        ExcluiArquivoPastas(kIniName);
    }
}

void DatabaseAdmin::ConfirmSelBD(const QString& path) {
    if (Confirm(services_.Tr(Pt("Deseja selecionar outro arquivo de banco de dados?")))) SelBDOPC(true);
    // If the same file is still open after the offer, the user declined or picked it again. The
    // program can't go on with it, so it is asked to end.
    if (FromEngineFileName(dm_.IBD().DatabaseFileName()) == path) services_.End().Request(1);
}

// Checks that the open database belongs to this program and wasn't used by a newer version. It
// gives up quietly if no file is open or the VERSAO table can't be read, since there is then
// nothing to compare.
void DatabaseAdmin::CheckDatabaseOwner() {
    const QString path = OpenDatabaseFile();
    if (path.isEmpty()) return;
    QString owner, version;
    vrd::TVRDQuery& q = dm_.Qry0();
    dm_.ProcessaSQL(q, QStringLiteral("Select Programa, NumVers From VERSAO"), false);
    try {
        if (!q.Active()) return;
        if (!q.IsEmpty()) {
            owner = FromEngine(q.Fields(0).AsString());
            version = FromEngine(q.Fields(1).AsString());
        }
        q.Close();
    } catch (...) {
        return;
    }
    const QString title = services_.Tr(Pt("Perdanova"));
    TranslationLookup& lang = services_.Lang();
    // The stored owner name is passed through the translation lookup first, because it is compared
    // with a title in the active language.
    const QString ownerName = lang.CadastraLang(owner, lang.LangBase, lang.LangAtiva);
    if (ownerName != title) {
        Inform(services_.Tr(Pt("O banco de dados ")) + Quoted(path) + services_.Tr(Pt(" pertence ao programa ")) +
               Quoted(ownerName + services_.Tr(Pt(" versão ")) + version) + QLatin1Char('.'));
        ConfirmSelBD(path);
        return;
    }
    // The file's version, written by the newest program that used it,
    // against this program's, part by part.
    if (paths::CompareVersions(version, services_.GetVersion()) > 0) {
        if (Confirm(services_.Tr(Pt("O banco de dados ")) + Quoted(path) +
                    services_.Tr(Pt(" já foi usado por uma versão mais nova do programa ")) +
                    Quoted(title + services_.Tr(Pt(" versão ")) + version) +
                    services_.Tr(Pt(". Deseja obter a versão mais nova do programa agora?")))) {
            const QString site = NetSettings::Read(services_.Config()).PublisherSite;
            // The site comes from the settings, so it is started only if it is an https address.
            // The program is asked to end in either case, since the user chose to update.
            if (launcher_ != nullptr && IsHttpsUrl(site)) launcher_->Start(QStringLiteral("xdg-open"), {site});
            services_.End().Request(1);
            return;
        }
        ConfirmSelBD(path);
    }
}

void DatabaseAdmin::MenuUtilRedeExecute() {
    if (!MenuAllowed(QStringLiteral("ConfiguraRede"))) return;
    if (!Confirm(services_.Tr(Pt("Atenção, a função de configuração de rede deve ser utilizada somente por usuários "
                                 "avançados, deseja continuar?"))))
        return;
    if (!services_.Options().GroupBoxDialog(QStringLiteral("RedeOPC"))) return;
    switch (services_.Options().OpcaoSelecionada) {
        case 0:
            MapNetworkDrive();
            break;
        case 1:
            DisconnectNetworkDrive();
            break;
        case 2:
            SelBDOPC(true);
            break;
        case 3:
            MoveBanco();
            break;
        default:
            break;
    }
}

// Moves the database to another folder by copying it, proving the copy and reopening from there,
// and deletes the original last. Until that point any failure goes back to the old file.
void DatabaseAdmin::MoveBanco() {
    QString chosen;
    if (windows_ == nullptr || !windows_->SelectFolder(services_.Tr(Pt("Selecione a pasta de destino ...")), chosen))
        return;
    const QString current = dm_.DatabasePath().isEmpty() ? PegaDBPath() : dm_.DatabasePath();
    const QString folder = QDir(chosen).absolutePath();
    // Must be tested before copying: with the same folder the target would be the database itself,
    // and CopiaArquivo deletes its target first.
    if (QFileInfo(current).absolutePath() == folder) {
        Inform(services_.Tr(Pt("O banco de dados já está armazenado no diretório selecionado!")));
        return;
    }
    const QString target = folder + QLatin1Char('/') + QFileInfo(current).fileName();
    if (Exists(target) &&
        !Confirm(services_.Tr(Pt("Existe um arquivo com o mesmo nome no diretório selecionado, deseja substituí-lo?"))))
        return;
    // Other desks would go on writing into the file after it moved.
    lastCount_ = dm_.Rede().GetDBConnectionsCount();
    if (lastCount_ != 1) {
        ExceptUserConnectExecute();
        return;
    }
    FechaBancoTroca();
    bool moved = false;
    try {
        moved = CopiaArquivo(current, target) && ProvenDatabase(target);
        if (moved) {
            dm_.SetDatabasePath(target);
            ReabreBanco();
            // Connected alone isn't enough. The open file must be the new one, or the original
            // could be deleted while still in use.
            moved = dm_.IBD().Connected() && FromEngineFileName(dm_.IBD().DatabaseFileName()) == target;
        }
    } catch (const std::exception&) {
        // An exception from copying or reopening takes the same way back as an ordinary failure,
        // in the block below.
        moved = false;
    }
    if (!moved) {
        // Back to the old file, as it was; the copy is dropped.
        if (dm_.IBD().Connected()) FechaBancoTroca();
        if (QFileInfo::exists(target)) DeleteFile(target);
        dm_.SetDatabasePath(current);
        ReabreBanco();
        return;
    }
    DeleteFile(current);
    Inform(services_.Tr(Pt("O banco de dados foi movido para o diretório ")) + Quoted(chosen) +
           services_.Tr(Pt(" com sucesso!")));
}

bool DatabaseAdmin::RepairWithProgress() { return RepairWithProgress(dm_.IBD()); }

// Repairs the given database with the wait window showing progress. Returns true when no exception
// was raised and reports the exception otherwise. It neither closes nor reopens the database,
// which is up to the caller.
bool DatabaseAdmin::RepairWithProgress(vrd::TVRDDatabase& ibd) {
    WaitWindow& wait = services_.Dlg().WaitWin();
    const QString caption = services_.Tr(Pt("Verificando e reparando dados..."));
    ibd.BeforeRepair = [&](vrd::TVRDDatabase&) {
        wait.Show(false);
        wait.SetCaption(caption);
        wait.SetLabel(services_.Tr(Pt("Por favor, aguarde.")));
        wait.SetProgress(0);
    };
    ibd.OnRepairProgress = [&](vrd::TVRDDatabase&, int32_t percent, bool&) {
        wait.SetProgress(percent);
        wait.SetCaption(caption + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'));
        services_.Scr().ProcessPendingEvents();
    };
    ibd.AfterRepair = [&](vrd::TVRDDatabase&) {
        if (wait.IsOpen()) wait.Close();
        if (MainWindowSeam* window = services_.MainWindow()) window->SetRecordLoopProgress(0);
    };
    // The callbacks capture locals of this method by reference, so they must be detached before it
    // returns. Being declared after the caption, this object is destroyed before it, and no
    // callback can reach a dead string.
    struct Unbind {
        vrd::TVRDDatabase& ibd;
        ~Unbind() {
            ibd.BeforeRepair = nullptr;
            ibd.OnRepairProgress = nullptr;
            ibd.AfterRepair = nullptr;
        }
    } unbind{ibd};
    try {
        // A database object without a file name yet gets the stored or default path. One that
        // already has a name keeps it.
        if (ibd.DatabaseFileName().empty()) ibd.SetDatabaseFileName(ToEngineFileName(PegaDBPath()));
        ibd.Password = ToEngine(dm_.DatabasePassword());
        std::string log;
        if (Hooks.Rebuild)
            Hooks.Rebuild(ibd);
        else
            ibd.RepairDatabase(log);
    } catch (const std::exception& e) {
        // AfterRepair may not have run if the repair threw, so the wait window is closed here
        // before the error is shown.
        if (wait.IsOpen()) wait.Close();
        services_.ApplicationEventsException(e);
        return false;
    }
    if (wait.IsOpen()) wait.Close();
    return true;
}

void DatabaseAdmin::MenuUtilReparaExecute() {
    if (!MenuAllowed(QStringLiteral("VerificarRepararBD"))) return;
    lastCount_ = dm_.Rede().GetDBConnectionsCount();
    if (lastCount_ != 1) {
        ExceptUserConnectExecute();
        return;
    }
    if (!Confirm(services_.Tr(Pt("Este recurso verifica e repara a estrutura do banco de dados caso esteja corrompido. "
                                 "Este procedimento pode demorar alguns minutos, deseja continuar?"))))
        return;
    FechaBD();
    const bool repaired = RepairWithProgress();
    // Runs after a failed repair as well, because FechaBD left the window disabled and the desk
    // off the presence list.
    ReabreBanco();
    if (repaired) MsgConcluidoExecute();
}

// Last resort when the database can't be read: closes it, offers a restore or backup, a repair, or
// the choice of another file, and then asks the program to end whatever was chosen. That is why
// the options used here don't reopen the database.
void DatabaseAdmin::DecryptError() {
    dm_.SetAvisaRede(false);
    FechaBD();
    Inform(services_.Tr(Pt("Ocorreu uma falha na leitura do banco de dados, o arquivo pode estar corrompido, você terá "
                           "que reabrir o programa ")) +
           Quoted(services_.Tr(Pt("Perdanova"))) + QLatin1Char('.'));
    if (Confirm(services_.Tr(Pt("Deseja visualizar opções de reparo?"))) &&
        services_.Options().GroupBoxDialog(QStringLiteral("DecryptErrorOPC"))) {
        switch (services_.Options().OpcaoSelecionada) {
            case 0:
                MenuBackup(false);
                break;
            case 1:
                if (RepairWithProgress()) MsgConcluidoExecute();
                break;
            case 2:
                // Passing false stores the choice without opening it, which suits a program that
                // is about to end and be started again.
                SelBDOPC(false);
                break;
            default:
                break;
        }
    }
    services_.End().Request(1);
}

void DatabaseAdmin::MsgConcluidoExecute() { Inform(services_.Tr(Pt("Operação concluída com sucesso!"))); }

// ---------------------------------------------------------------- network drives

void DatabaseAdmin::MapNetworkDrive() {
    Settings& config = services_.Config();
    QStringList recent = config.ReadString(kConfig, QStringLiteral("RecentShares"))
                             .split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QString address = recent.isEmpty() ? QString() : recent.first();
    if (!services_.Dlg().InputBox(services_.Tr(Pt("Mapear Unidade de Rede")),
                                  services_.Tr(Pt("Endereço da pasta de rede (ex.: smb://servidor/pasta):")), address))
        return;
    address = address.trimmed();
    if (address.isEmpty()) return;
    QString account;
    if (!services_.Dlg().InputBox(services_.Tr(Pt("Mapear Unidade de Rede")), services_.Tr(Pt("Usuário:")), account))
        return;
    QString password;
    if (!services_.Dlg().InputMaskWin(services_.Tr(Pt("Mapear Unidade de Rede")), services_.Tr(Pt("Senha:")), QString(),
                                      password, true))
        return;
    // Removing the address before putting it in front avoids duplicates and keeps the latest
    // first, to be offered as the default next time. The list is saved before mounting, so an
    // address is remembered even if this attempt fails.
    recent.removeAll(address);
    recent.prepend(address);
    while (recent.size() > 10) recent.removeLast();
    config.WriteString(kConfig, QStringLiteral("RecentShares"), recent.join(QLatin1Char('|')));
    // The account and password are answered on the command's input (user,
    // domain for a Windows share, password), never on its command line.
    QByteArray input = account.toUtf8() + '\n';
    // The empty line answers the domain question that comes between user and password for a
    // Windows share. Without it the password would be taken as the domain.
    if (address.startsWith(QStringLiteral("smb:"), Qt::CaseInsensitive)) input += '\n';
    input += password.toUtf8() + '\n';
    const int code = launcher_ == nullptr ? -1
                                          : launcher_->Run(QStringLiteral("gio"),
                                                           {QStringLiteral("mount"), address}, input, nullptr);
    // Overwrites both buffers as soon as the command has run, so the password doesn't stay in them
    // until they are released.
    input.fill('\0');
    password.fill(QLatin1Char('\0'));
    // A missing launcher gives -1, so it produces the same message as a failed mount.
    if (code != 0)
        Inform(services_.Tr(Pt("Não foi possível conectar a unidade de rede ")) + Quoted(address) + QLatin1Char('.'));
}

void DatabaseAdmin::DisconnectNetworkDrive() {
    if (launcher_ == nullptr) return;
    QByteArray listing;
    if (launcher_->Run(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-l")}, {}, &listing) != 0)
        return;
    // "Mount(0): name -> smb://server/share/" lines of network mounts.
    QStringList mounts;
    for (const QString& line : QString::fromUtf8(listing).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QStringLiteral("Mount("))) continue;
        const int arrow = trimmed.indexOf(QStringLiteral(" -> "));
        if (arrow < 0) continue;
        const QString uri = trimmed.mid(arrow + 4).trimmed();
        static const char* const kRemote[] = {"smb:", "sftp:", "ftp:", "ftps:", "dav:", "davs:", "nfs:", "afp:"};
        // Keeps network schemes only, so local disks and other mounts aren't offered for
        // disconnection. A location listed twice is added once.
        for (const char* scheme : kRemote)
            if (uri.startsWith(QLatin1String(scheme), Qt::CaseInsensitive) && !mounts.contains(uri)) mounts << uri;
    }
    if (mounts.isEmpty()) {
        Inform(services_.Tr(Pt("Nenhuma unidade de rede está conectada.")));
        return;
    }
    QString chosen = mounts.first();
    if (!services_.Dlg().InputCombo(services_.Tr(Pt("Desconectar Unidade de Rede")),
                                    services_.Tr(Pt("Unidade de rede:")), mounts, chosen))
        return;
    // The first try is a normal unmount, which can fail while files are open. Forcing comes only
    // after the user agrees, since unsaved data in those files could be lost.
    if (launcher_->Run(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), chosen}, {}, nullptr) == 0)
        return;
    // Files still open keep it: forced only when the user says so.
    if (!Confirm(services_.Tr(Pt("Existem arquivos abertos nesta unidade de rede, deseja forçar a desconexão?")))) return;
    launcher_->Run(QStringLiteral("gio"), {QStringLiteral("mount"), QStringLiteral("-u"), QStringLiteral("-f"), chosen},
                   {}, nullptr);
}

}  // namespace quarvel
