#pragma once
// The care of the database file: backups into zip archives and their
// restore, the choice and the move of the file, network drives, verify and
// repair, and what happens when the file fails to open. One per data
// module, which owns it.
//
// Backups. The weekday archive "QuarvelBackUp" + weekday (1 Sunday to 7
// Saturday, of rtl::Now) + ".zip" in "Backups" of the data folder holds the
// database under its bare name. It is made from a copy of the file that
// CheckDatabaseFile finds sound: another desk may be committing while the
// file is read, so a torn copy is made again, three copies at most; then
// the day's backup is skipped (the old archive stays) with a notice. An
// archive is written under a temporary name and renamed into place.
//
// Restore. Every "*.VRD" entry of the archive must be a bare name; each is
// written to a temporary file of the data folder and proven (opened with
// the database password, then CheckDatabaseFile) before anything changes;
// then the file it replaces becomes its name + ".bak" (one, replaced by the
// next restore) and the new one takes its place. A bad archive changes no
// file. Afterwards the settings point the next open at the data folder
// ("DBPath" rules below), the login and the menu rights start again
// ("IncPermiss" "50"), and "Quarvel.Ini" goes.
//
// Backup, restore, move and repair refuse while another desk uses the file
// (ExceptUserConnect). A move deletes the source only once the copy was
// checked and opened as the database; a failed move returns to the old
// file. A failed open (DecryptError) offers the backup menu, the repair
// and another file, and ends the program whatever was chosen.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

#include "app/admin/zip_archive.h"

namespace vrd {
class TVRDDatabase;
}

namespace quarvel {

class ProcessLauncher;
class Services;
class TDM;

// The windows this part needs, served by the desktop program.
class AdminWindows {
public:
    virtual ~AdminWindows() = default;
    // The file search window, modal: mode "Backup" lists the backups (its
    // open button restores), any other mode searches. The file chosen
    // (folder + name) in the general mode, else empty.
    virtual QString NewBuscWinProcF(const QString& mode, const QString& mask, bool subfolders, bool maskEditable,
                                    const QString& caption) = 0;
    virtual bool SearchWindowShowing() const = 0;
    // Its "&Fechar".
    virtual void CloseSearchWindow() = 0;
    // The system's folder dialog; true with the folder chosen.
    virtual bool SelectFolder(const QString& prompt, QString& folder) = 0;
};

// What the main window and the rest of the program lend, while they exist.
struct AdminHooks {
    // A menu command's frame before its work: the logoff test, the item's
    // right (refused with UserNotAut) and its access line. False: refused.
    // Unset (no main window): every such command is refused.
    std::function<bool(const QString& itemName)> MenuCheck;
    // No login at the next start, the security items hidden.
    std::function<void()> DesligaSecurityMenu;
    // The room panels freed before the database changes.
    std::function<void()> ScrollAptsFreeAll;
    // The rooms page of the main window shown.
    std::function<void()> MostraPaginaQuartos;
    // The installer's target folder, while its window exists.
    std::function<QString()> InstallerFolder;
    // The installer's progress bar, while it copies: CopiaArquivo reports
    // there instead of the wait window.
    std::function<void(int percent)> InstallerProgress;
    // Tests: runs after each copy the weekday backup makes.
    std::function<void(const QString& copy)> AfterBackupCopy;
    // Tests: runs after each chunk CopiaArquivo writes (bytes so far).
    std::function<void(int64_t written)> AfterCopyChunk;
    // Tests: the rebuild of the file in place of the engine's; it raises
    // the database's repair events itself.
    std::function<void(vrd::TVRDDatabase& ibd)> Rebuild;
};

class DatabaseAdmin {
public:
    static constexpr int kBackupCopyAttempts = 3;

    DatabaseAdmin(TDM& dm, Services& services);

    AdminHooks Hooks;
    void SetWindows(AdminWindows* windows) { windows_ = windows; }
    AdminWindows* Windows() const { return windows_; }
    void SetLauncher(ProcessLauncher* launcher) { launcher_ = launcher; }

    // ---- zip routine
    // Packs the files matching mask (a name pattern, or a path whose folder
    // is searched) into archive, or, unpacking, extracts the entries that
    // match into base. An archive without a folder lies in base. Failures
    // are shown (invalid archive, a file that cannot be made) and not
    // raised; the answer says whether everything was done.
    bool CompactaDescompacta(const QString& base, const QString& archive, bool unpack, const QString& mask);
    // Entry names: bare (the weekday backup) or relative to the base.
    bool StoreNamesWithoutPath = false;

    // ---- backup and restore
    QString BackupsFolder() const;
    QString WeekdayArchive() const;
    void SaveBackUp();
    // The save dialog, then the database (database, else the open file,
    // else PegaDBPath) packed into the archive chosen; false when
    // cancelled or failed.
    bool BackUpExecute(const QString& database = QString());
    // The open dialog, then the restore of the archive chosen; says
    // "Operação concluída com sucesso!" when it was restored.
    void RestBackUpExecute();
    // True when the archive's database took the place of the file.
    bool RestauraBackUp(const QString& archive);
    void MenuBackup(bool withChecks);
    void MenuUtilBackUpExecute();
    void ExceptUserConnectExecute();
    // The refusal for count desks on the file (this one among them).
    void ExceptUserConnect(int count) {
        lastCount_ = count;
        ExceptUserConnectExecute();
    }
    // A menu command's frame (Hooks.MenuCheck); refused without a main
    // window.
    bool MenuAllowed(const QString& itemName);
    static int QtdFilesFolder(const QString& folder, const QString& mask);
    static bool IsFolderEmpty(const QString& folder);

    // ---- the database file
    void FechaBD();
    void FechaBancoTroca();
    void ReabreBanco();
    void SelBDOPC(bool switchNow);
    // file: the dialog's file name (proposed, or the one chosen).
    void SelecionaBanco(bool showDialog, bool switchNow, QString file);
    void ConfirmSelBD(const QString& path);
    // The owner of the open file: a database of another program, or one a
    // newer version of this program has used, is not used silently; the
    // user may choose another file, else the program ends. Part of the
    // start-up configuration, run once the file is open.
    void CheckDatabaseOwner();
    void MenuUtilRedeExecute();
    void MoveBanco();
    void MenuUtilReparaExecute();
    void DecryptError();
    void MsgConcluidoExecute();
    QString PegaDBPath() const;
    // The folders the program's files may lie in, in order: that of
    // "DBPath", "SoftPath", the installer's target (while its window
    // exists) and the data folder.
    QStringList ProgramFolders() const;
    void ExcluiArquivoPastas(const QString& fileName);
    // Whether another process (or desk) has path open.
    bool TargetHeldElsewhere(const QString& path);
    bool CopiaArquivo(const QString& source, const QString& target);
    // The rebuild of the closed file with the wait window's progress (the
    // data module's database, or another component's).
    bool RepairWithProgress();
    bool RepairWithProgress(vrd::TVRDDatabase& ibd);
    // The file of the open database; empty while it is closed.
    QString OpenDatabaseFile() const;
    // Whether path is a sound database file under the database password.
    bool ProvenDatabase(const QString& path);

    // ---- network drives (the desktop's virtual file system)
    void MapNetworkDrive();
    void DisconnectNetworkDrive();

private:
    bool Confirm(const QString& text);
    void Inform(const QString& text);
    void ShowZipFailure(const QString& archive, const ZipFailure& failure);
    void ZipProgress(int percent, ZipPhase phase);
    bool RestoreEntries(const QString& archive, const QString& folder);
    bool ZipWrite(const QString& archive, const std::vector<ZipSource>& sources);
    void PointAtDataFolder();
    int ConnectionCount();

    TDM& dm_;
    Services& services_;
    AdminWindows* windows_ = nullptr;
    ProcessLauncher* launcher_ = nullptr;
    // The backup menu runs without checks (after a failed open).
    bool unchecked_ = false;
    // While set (a backup the user asked for), packing shows the wait
    // window with this caption.
    QString zipWaitCaption_;
    bool zipWaitOpened_ = false;
    int lastCount_ = 1;
};

}  // namespace quarvel
