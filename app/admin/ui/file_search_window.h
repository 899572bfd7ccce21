#pragma once
// The file search window ("Procura de arquivos"), modal, built each time
// it is shown. The general mode searches the folders of the volumes and
// folder the user picks for a mask and returns the file chosen with
// "&Abrir arquivo selecionado"; the backup mode ("Lista de Backups ...")
// lists the archives of "Backups" at once and restores the one chosen.
// The search runs on a worker thread; "&Cancelar procura" stops it.
//
// Widgets by object name: DriveList, FolderTree, CurrentFolder, MaskEdit,
// CbRemovable, CbFixed, CbRemote, CbCdrom, CbSubfolders, BtnStart,
// BtnCancel, Busy, ResultList, SelectedName, SelectedFolder, FilesFound,
// FoldersSearched, BtnOpen, BtnOpenOther, BtnClose.

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app/admin/database_admin.h"
#include "app/admin/file_search.h"

class QCheckBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QTreeView;
class QTreeWidget;

namespace quarvel {

class Services;

struct FileSearchOptions {
    QString Mode;  // "Backup" or "Normal"
    QString Mask;
    bool Subfolders = false;
    bool MaskEditable = false;
    QString Caption;
};

class FileSearchWindow : public QDialog {
    Q_OBJECT

public:
    FileSearchWindow(Services& services, DatabaseAdmin& admin, const FileSearchOptions& options,
                     std::vector<Volume> volumes, QWidget* parent = nullptr);
    ~FileSearchWindow() override;

    bool BackupMode() const { return backup_; }
    // The file chosen with the open button in the general mode.
    const QString& Result() const { return result_; }
    bool Searching() const { return worker_.joinable(); }
    // Tests: runs on the worker before each folder is searched.
    std::function<void(const QString& folder)> FolderHook;
    bool CancelRequested() const { return cancel_.load(); }

    void StartSearch();
    void CancelSearch();

private:
    void Build(const FileSearchOptions& options);
    void FillDrives();
    void DriveSelectionChanged();
    void AddRow(const FoundFile& file);
    void SearchDone(int generation);
    void RowSelected();
    void OpenClicked();
    void CloseClicked();
    void SetControlsEnabled(bool enabled);
    QStringList SelectedRoots() const;
    void StopWorker();

    Services& services_;
    DatabaseAdmin& admin_;
    bool backup_ = false;
    std::vector<Volume> volumes_;
    QString currentFolder_;
    QString result_;
    QString mask_;
    int foldersSearched_ = 0;
    int generation_ = 0;
    std::atomic<bool> cancel_{false};
    std::thread worker_;

    QListWidget* drives_ = nullptr;
    QTreeView* tree_ = nullptr;
    QFileSystemModel* model_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QLineEdit* maskEdit_ = nullptr;
    QCheckBox* removable_ = nullptr;
    QCheckBox* fixed_ = nullptr;
    QCheckBox* remote_ = nullptr;
    QCheckBox* cdrom_ = nullptr;
    QCheckBox* subfolders_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* cancel_button_ = nullptr;
    QProgressBar* busy_ = nullptr;
    QTreeWidget* list_ = nullptr;
    QLabel* selectedName_ = nullptr;
    QLabel* selectedFolder_ = nullptr;
    QLabel* filesFound_ = nullptr;
    QLabel* foldersSearchedLabel_ = nullptr;
    QPushButton* open_ = nullptr;
    QPushButton* openOther_ = nullptr;
    QPushButton* close_ = nullptr;
};

// The windows of the database administration in Qt: the search window and
// the folder dialog. volumes: where the volumes come from (the system's
// by default; tests give folders).
class QtAdminWindows : public AdminWindows {
public:
    QtAdminWindows(Services& services, DatabaseAdmin& admin);
    QString NewBuscWinProcF(const QString& mode, const QString& mask, bool subfolders, bool maskEditable,
                            const QString& caption) override;
    bool SearchWindowShowing() const override { return window_ != nullptr; }
    void CloseSearchWindow() override;
    bool SelectFolder(const QString& prompt, QString& folder) override;

    std::function<std::vector<Volume>()> Volumes = SystemVolumes;
    FileSearchWindow* Window() const { return window_; }

private:
    Services& services_;
    DatabaseAdmin& admin_;
    FileSearchWindow* window_ = nullptr;
};

}  // namespace quarvel
