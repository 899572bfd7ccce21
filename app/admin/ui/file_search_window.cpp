/*
 * Shows a dialog that searches folders on a worker thread and lists the files found, either to
 * pick one or, in backup mode, to restore one. StartSearch collects the folders and starts the
 * thread, which never touches the widgets itself: it posts rows, counters and the final SearchDone
 * to the window's event queue. A generation number marks these posted calls, so that ones from an
 * earlier search are dropped. The worker uses the window and its cancel flag, and must be joined
 * before the window goes. QtAdminWindows opens the dialog and lets other code close it.
 */
#include "app/admin/ui/file_search_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/admin/data_module.h"
#include "app/services/services.h"

namespace quarvel {

namespace {

// The first two roles belong to items of the drive list, the last two to column 0 of the result
// rows. They hold the raw values, so that logic need not parse the translated or combined text on
// screen.
constexpr int kRootRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 1;
constexpr int kPathRole = Qt::UserRole + 2;
constexpr int kSituationRole = Qt::UserRole + 3;

QPushButton* Button(QWidget* parent, const QString& name, const QString& text, const QString& hint) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setToolTip(hint);
    return b;
}

QLabel* Label(QWidget* parent, const QString& name, const QString& text = QString()) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

}  // namespace

// mask_ is filled here because Build connects textChanged only after the edit already has its
// text, so the starting mask would otherwise never reach it.
FileSearchWindow::FileSearchWindow(Services& services, DatabaseAdmin& admin, const FileSearchOptions& options,
                                   std::vector<Volume> volumes, QWidget* parent)
    : QDialog(parent),
      services_(services),
      admin_(admin),
      backup_(options.Mode == QStringLiteral("Backup")),
      volumes_(std::move(volumes)),
      mask_(options.Mask) {
    setObjectName(QStringLiteral("FileSearchWindow"));
    Build(options);
}

// The worker holds this and a pointer to cancel_, so it must have ended before the members go.
// Destroying a std::thread that is still joinable would also end the program.
FileSearchWindow::~FileSearchWindow() { StopWorker(); }

// The flag is set before the join; the other way round the window would wait for the whole search.
// It may be called again, as a joined thread is no longer joinable.
void FileSearchWindow::StopWorker() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
}

// Creates all widgets with their starting values first and connects the signals afterwards, so no
// slot runs while members it uses are still unset. The list is filled, or the backup search
// queued, as the last step for the same reason.
void FileSearchWindow::Build(const FileSearchOptions& options) {
    setWindowTitle(backup_ ? services_.Tr(Pt("Lista de Backups (Cópias de Segurança do Banco de Dados)"))
                           : services_.Tr(Pt("Procura de arquivos")));
    setFixedSize(780, 500);
    setWindowFlags(windowFlags() | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint);
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("TopPanel"));
    auto* grid = new QGridLayout(top);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Label(top, QStringLiteral("LbDrives"), services_.Tr(Pt("Disposistivos do sistema"))), 0, 0);
    drives_ = new QListWidget(top);
    drives_->setObjectName(QStringLiteral("DriveList"));
    drives_->setSelectionMode(QAbstractItemView::MultiSelection);
    drives_->setIconSize(QSize(32, 32));
    grid->addWidget(drives_, 1, 0, 4, 1);
    model_ = new QFileSystemModel(this);
    model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    tree_ = new QTreeView(top);
    tree_->setObjectName(QStringLiteral("FolderTree"));
    tree_->setModel(model_);
    tree_->setIndentation(19);
    // Column 0 is the folder name; size, type and date are hidden to leave a plain tree.
    for (int c = 1; c < model_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    grid->addWidget(tree_, 1, 1, 4, 1);
    grid->addWidget(Label(top, QStringLiteral("LbCurrent"), services_.Tr(Pt("Diretório de pesquisa atual:"))), 0, 2);
    currentLabel_ = Label(top, QStringLiteral("CurrentFolder"));
    grid->addWidget(currentLabel_, 0, 3, 1, 3);
    grid->addWidget(Label(top, QStringLiteral("LbType"), services_.Tr(Pt("Tipo de arquivo:")) + QLatin1Char(' ') +
                                                             options.Caption),
                    1, 2, 1, 2);
    grid->addWidget(Label(top, QStringLiteral("LbMask"), services_.Tr(Pt("&Máscaras:"))), 2, 2);
    maskEdit_ = new QLineEdit(options.Mask, top);
    maskEdit_->setObjectName(QStringLiteral("MaskEdit"));
    maskEdit_->setEnabled(options.MaskEditable);
    grid->addWidget(maskEdit_, 2, 3);
    auto box = [&](const QString& name, const Phrase& text, bool on) {
        auto* c = new QCheckBox(services_.Tr(text), top);
        c->setObjectName(name);
        c->setChecked(on);
        return c;
    };
    removable_ = box(QStringLiteral("CbRemovable"), Pt("&Removíveis"), false);
    fixed_ = box(QStringLiteral("CbFixed"), Pt("&Fixos"), true);
    remote_ = box(QStringLiteral("CbRemote"), Pt("Remo&tos"), true);
    cdrom_ = box(QStringLiteral("CbCdrom"), Pt("&CDROM"), false);
    subfolders_ = box(QStringLiteral("CbSubfolders"), Pt("&Pesquisar nos subdiretórios?"), options.Subfolders);
    auto* boxes = new QHBoxLayout;
    for (QCheckBox* c : {removable_, fixed_, remote_, cdrom_}) boxes->addWidget(c);
    grid->addLayout(boxes, 3, 2, 1, 4);
    grid->addWidget(subfolders_, 4, 2, 1, 2);
    start_ = Button(top, QStringLiteral("BtnStart"), services_.Tr(Pt("&Iniciar procura")),
                    services_.Tr(Pt("Inicia a procura por arquivos")));
    cancel_button_ = Button(top, QStringLiteral("BtnCancel"), services_.Tr(Pt("&Cancelar procura")),
                            services_.Tr(Pt("Cancela a procura por arquivos")));
    cancel_button_->setEnabled(false);
    grid->addWidget(start_, 4, 4);
    grid->addWidget(cancel_button_, 4, 5);
    busy_ = new QProgressBar(this);
    busy_->setObjectName(QStringLiteral("Busy"));
    // A range of 0 to 0 makes the bar show endless movement, as the number of folders is not known
    // beforehand.
    busy_->setRange(0, 0);
    busy_->setTextVisible(false);
    busy_->setMaximumHeight(8);
    busy_->hide();
    layout->addWidget(top);
    layout->addWidget(busy_);
    // Backup mode only hides this panel. Its widgets still exist, so StartSearch and
    // SetControlsEnabled can use them in both modes without null checks.
    top->setVisible(!backup_);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("ResultList"));
    list_->setRootIsDecorated(false);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setMouseTracking(true);
    list_->viewport()->setCursor(Qt::PointingHandCursor);
    list_->setStyleSheet(QStringLiteral("QTreeWidget { background: #FFFFF9; gridline-color: #C0C0C0; }"));
    QStringList headers{services_.Tr(Pt("Nome")), services_.Tr(Pt("Diretório")), services_.Tr(Pt("Data")),
                        services_.Tr(Pt("Tamanho")), services_.Tr(Pt("Atributos"))};
    // The extra column comes last, so columns 0 to 4 mean the same in both modes. AddRow must
    // append its texts in this order.
    if (!backup_) headers << services_.Tr(Pt("Situação"));
    list_->setHeaderLabels(headers);
    // There are six widths but only five headers in backup mode; the loop below runs over the
    // headers and leaves the sixth unused.
    const int widths[] = {backup_ ? 155 : 100, backup_ ? 295 : 210, 130, 80, 110, 100};
    for (int c = 0; c < headers.size(); ++c) list_->setColumnWidth(c, widths[c]);
    layout->addWidget(list_, 1);

    auto* bottom = new QWidget(this);
    bottom->setObjectName(QStringLiteral("BottomPanel"));
    bottom->setFixedHeight(84);
    auto* b = new QGridLayout(bottom);
    b->setContentsMargins(0, 0, 0, 0);
    b->addWidget(Label(bottom, QStringLiteral("LbSelName"), services_.Tr(Pt("Nome do arquivo selecionado:"))), 0, 0);
    selectedName_ = Label(bottom, QStringLiteral("SelectedName"));
    b->addWidget(selectedName_, 0, 1);
    b->addWidget(Label(bottom, QStringLiteral("LbSelFolder"), services_.Tr(Pt("Diretório do arquivo selecionado:"))), 1, 0);
    selectedFolder_ = Label(bottom, QStringLiteral("SelectedFolder"));
    b->addWidget(selectedFolder_, 1, 1);
    b->addWidget(Label(bottom, QStringLiteral("LbFound"), services_.Tr(Pt("Quantidade de arquivos encontrados:"))), 2, 0);
    filesFound_ = Label(bottom, QStringLiteral("FilesFound"), QStringLiteral("0"));
    b->addWidget(filesFound_, 2, 1);
    b->addWidget(Label(bottom, QStringLiteral("LbSearched"), services_.Tr(Pt("Quantidade de diretórios pesquisados:"))),
                 3, 0);
    foldersSearchedLabel_ = Label(bottom, QStringLiteral("FoldersSearched"), QStringLiteral("0"));
    b->addWidget(foldersSearchedLabel_, 3, 1);
    open_ = Button(bottom, QStringLiteral("BtnOpen"), services_.Tr(Pt("&Abrir arquivo selecionado")),
                   services_.Tr(Pt("Abre o arquivo selecionado")));
    // Hidden until RowSelected finds a row that may be opened.
    open_->hide();
    b->addWidget(open_, 3, 2);
    // This button is created in backup mode only, so code outside such a check must not use
    // openOther_.
    if (backup_) {
        openOther_ = Button(bottom, QStringLiteral("BtnOpenOther"), services_.Tr(Pt("Abrir &outro arquivo")),
                            services_.Tr(Pt("Abre um arquivo selecionado em um diretório específico")));
        b->addWidget(openOther_, 3, 3);
        connect(openOther_, &QPushButton::clicked, this, [this] { admin_.RestBackUpExecute(); });
    }
    close_ = Button(bottom, QStringLiteral("BtnClose"), services_.Tr(Pt("&Fechar")),
                    services_.Tr(Pt("Cancela o procedimento e fecha a janela")));
    b->addWidget(close_, 3, 4, Qt::AlignRight);
    b->setColumnStretch(1, 1);
    layout->addWidget(bottom);

    connect(start_, &QPushButton::clicked, this, &FileSearchWindow::StartSearch);
    connect(cancel_button_, &QPushButton::clicked, this, &FileSearchWindow::CancelSearch);
    connect(close_, &QPushButton::clicked, this, &FileSearchWindow::CloseClicked);
    connect(open_, &QPushButton::clicked, this, &FileSearchWindow::OpenClicked);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &FileSearchWindow::RowSelected);
    // A changed box rebuilds the whole drive list, which also drops the user's drive selection.
    for (QCheckBox* c : {removable_, fixed_, remote_, cdrom_}) connect(c, &QCheckBox::toggled, this, [this] { FillDrives(); });
    connect(drives_, &QListWidget::itemSelectionChanged, this, &FileSearchWindow::DriveSelectionChanged);
    connect(tree_, &QTreeView::clicked, this, [this](const QModelIndex& index) {
        currentFolder_ = model_->filePath(index);
        // currentFolder_ is kept with a trailing slash, as DriveSelectionChanged does;
        // "/home/docs" becomes "/home/docs/" and "/" stays as it is.
        if (!currentFolder_.endsWith(QLatin1Char('/'))) currentFolder_ += QLatin1Char('/');
        currentLabel_->setText(currentFolder_);
    });
    connect(maskEdit_, &QLineEdit::textChanged, this, [this](const QString& text) { mask_ = text; });

    if (backup_) {
        resize(780, 500);
        // Queued, so the search starts from the event loop after the constructor has returned, not
        // in the middle of it.
        QMetaObject::invokeMethod(this, &FileSearchWindow::StartSearch, Qt::QueuedConnection);
    } else {
        FillDrives();
    }
}

// Rebuilds the list from the volumes whose kind is ticked and selects one drive again, so there is
// a folder to search unless nothing is listed.
void FileSearchWindow::FillDrives() {
    // Clearing and selecting would each fire itemSelectionChanged on a half-filled list. The
    // signals are held back and DriveSelectionChanged is called once at the end.
    const QSignalBlocker block(drives_);
    drives_->clear();
    for (const Volume& v : volumes_) {
        const bool shown = (v.Kind == VolumeKind::Removable && removable_->isChecked()) ||
                           (v.Kind == VolumeKind::Fixed && fixed_->isChecked()) ||
                           (v.Kind == VolumeKind::Remote && remote_->isChecked()) ||
                           (v.Kind == VolumeKind::CdRom && cdrom_->isChecked());
        if (!shown) continue;
        // A volume named Data at /mnt/data shows as "Data (/mnt/data)"; without a name only the
        // root is shown.
        auto* item = new QListWidgetItem(v.Name.isEmpty() ? v.Root : v.Name + QStringLiteral(" (") + v.Root + QLatin1Char(')'),
                                         drives_);
        item->setData(kRootRole, v.Root);
        item->setData(kKindRole, static_cast<int>(v.Kind));
        item->setSizeHint(QSize(item->sizeHint().width(), 53));
    }
    if (drives_->count() > 0) {
        // The root file system is preferred when it is listed, otherwise the first entry is taken.
        QListWidgetItem* first = drives_->item(0);
        for (int i = 0; i < drives_->count(); ++i)
            if (drives_->item(i)->data(kRootRole).toString() == QStringLiteral("/")) first = drives_->item(i);
        first->setSelected(true);
    }
    DriveSelectionChanged();
}

// Roots come in list order, not in the order in which the user clicked them.
QStringList FileSearchWindow::SelectedRoots() const {
    QStringList roots;
    for (int i = 0; i < drives_->count(); ++i)
        if (drives_->item(i)->isSelected()) roots << drives_->item(i)->data(kRootRole).toString();
    return roots;
}

// Ties the folder tree to the drive selection. Exactly one drive sets the tree and currentFolder_
// to its root; with none or several, currentFolder_ keeps its last value.
void FileSearchWindow::DriveSelectionChanged() {
    const QStringList roots = SelectedRoots();
    // A tree can show one root only, so it is hidden for several drives, and StartSearch then
    // searches the whole of each.
    tree_->setVisible(drives_->count() > 0 && roots.size() <= 1);
    if (roots.size() != 1) return;
    QString root = roots.first();
    if (!root.endsWith(QLatin1Char('/'))) root += QLatin1Char('/');
    // The comparison uses the root without the added slash, the form given to setRootPath.
    // Choosing the same drive again keeps the tree as it was opened but still moves currentFolder_
    // back to the root.
    if (model_->rootPath() != roots.first()) {
        tree_->collapseAll();
        model_->setRootPath(roots.first());
        tree_->setRootIndex(model_->index(roots.first()));
    }
    currentFolder_ = root;
    currentLabel_->setText(currentFolder_);
}

// Switches between the idle and the searching state. The close button is not in the list, so the
// window can be closed during a search.
void FileSearchWindow::SetControlsEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{start_, removable_, fixed_, remote_, cdrom_, subfolders_, drives_,
                                                      tree_, list_})
        w->setEnabled(enabled);
    // The mask returns to the state StartSearch stored in this property. If the options made it
    // read-only, it stays disabled after the search too.
    maskEdit_->setEnabled(enabled && maskEdit_->property("editable").toBool());
    cancel_button_->setEnabled(!enabled);
    busy_->setVisible(!enabled);
}

// Runs on the window's thread: it locks the controls, works out the folders, resets the counters
// and starts the worker. With no usable folder it ends through SearchDone, leaving the earlier
// rows in place because the list is cleared only later.
void FileSearchWindow::StartSearch() {
    if (Searching()) return;
    // Must come before SetControlsEnabled(false), after which isEnabled would report false and the
    // mask would stay locked for good.
    maskEdit_->setProperty("editable", maskEdit_->isEnabled());
    SetControlsEnabled(false);
    // From here on, calls posted by an earlier search no longer match and do nothing.
    const int generation = ++generation_;
    QStringList folders;
    if (backup_) {
        folders << admin_.BackupsFolder();
    } else if (drives_->count() > 0) {
        // Several selected drives are searched from their roots. With one, the folder last clicked
        // in the tree counts, which may lie deep below the drive's root.
        const QStringList roots = SelectedRoots();
        if (roots.size() > 1)
            folders = roots;
        else if (!currentFolder_.isEmpty())
            folders << currentFolder_;
    }
    // Folders that do not exist, such as those of a drive removed since, are taken out before the
    // worker starts.
    folders.erase(std::remove_if(folders.begin(), folders.end(), [](const QString& f) { return !QDir(f).exists(); }),
                  folders.end());
    if (folders.isEmpty()) {
        SearchDone(generation);
        return;
    }
    list_->clear();
    foldersSearched_ = 0;
    filesFound_->setText(QStringLiteral("0"));
    foldersSearchedLabel_->setText(QStringLiteral("0"));
    // Reset before the thread starts, since an earlier cancel leaves the flag set and the new
    // search would see it.
    cancel_ = false;
    FolderSearch search;
    search.Mask = mask_;
    search.Subfolders = !backup_ && subfolders_->isChecked();
    search.OpenDatabase = admin_.OpenDatabaseFile();
    // Only the address is passed on, so CancelSearch can reach a running search; cancel_ must
    // outlive the worker.
    search.Cancel = &cancel_;
    QPointer<FileSearchWindow> self(this);
    // Both callbacks run on the worker thread. FolderHook is called there directly, so it must not
    // touch widgets, while label updates are posted to the window.
    search.OnFolder = [this, generation](const QString& folder) {
        if (FolderHook) FolderHook(folder);
        QMetaObject::invokeMethod(
            this,
            [this, generation, folder] {
                // Checked when the call is delivered, not when it is posted, because a new search
                // may have begun in between.
                if (generation != generation_) return;
                ++foldersSearched_;
                foldersSearchedLabel_->setText(QString::number(foldersSearched_));
                currentLabel_->setText(folder);
            },
            Qt::QueuedConnection);
    };
    search.OnFile = [this, generation](const FoundFile& file) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, file] {
                if (generation == generation_) AddRow(file);
            },
            Qt::QueuedConnection);
    };
    // Assigning to a std::thread that is still joinable ends the program, so the earlier worker
    // must be joined first; SearchDone and CancelSearch both do that. The folders and search
    // settings are copied into the thread.
    worker_ = std::thread([this, search, folders, generation]() mutable {
        for (const QString& folder : folders) search.Run(folder);
        // Posted after all rows, and calls queued to one object arrive in order, so the list is
        // complete when SearchDone runs.
        QMetaObject::invokeMethod(this, [this, generation] { SearchDone(generation); }, Qt::QueuedConnection);
    });
}

// Waits for the worker while the window's thread stands still. That cannot deadlock, since the
// worker posts its calls without waiting for them.
void FileSearchWindow::CancelSearch() {
    cancel_ = true;
    if (worker_.joinable()) worker_.join();
    // The rows already found stay; what the worker still posted arrives.
    QCoreApplication::sendPostedEvents(this);
    // The worker's own posted SearchDone has usually run just before; a second run finds nothing
    // to join and sets the same state again.
    SearchDone(generation_);
}

// Ends a search, whether complete, cancelled or never started for lack of folders. The generation
// check stops a late call from unlocking the controls during a newer search.
void FileSearchWindow::SearchDone(int generation) {
    if (generation != generation_) return;
    // The worker has nothing left to do after posting this call, so the wait is short, and worker_
    // is free for the next search.
    if (worker_.joinable()) worker_.join();
    SetControlsEnabled(true);
    if (list_->topLevelItemCount() > 0) {
        // Selecting the first row fires RowSelected, which fills the labels and decides on the
        // open button. A row the user has already chosen is kept.
        if (list_->selectedItems().isEmpty()) list_->setCurrentItem(list_->topLevelItem(0));
        list_->setFocus();
    }
    const bool rows = list_->topLevelItemCount() > 0;
    selectedName_->setVisible(rows);
    selectedFolder_->setVisible(rows);
}

void FileSearchWindow::AddRow(const FoundFile& file) {
    QStringList texts{file.Name, file.Folder, file.Modified.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                      SizeText(file.Size, locale()), services_.Tr(file.Attributes)};
    if (!backup_) texts << services_.Tr(SituationPhrase(file.Situation));
    auto* item = new QTreeWidgetItem(list_, texts);
    // Folder and name are joined without a separator, so Folder must end in one.
    item->setData(0, kPathRole, file.Folder + file.Name);
    item->setData(0, kSituationRole, static_cast<int>(file.Situation));
    const QColor colour(QRgb(RowColour(file.Situation)));
    for (int c = 0; c < texts.size(); ++c) item->setBackground(c, colour);
    // Uses the number of rows in the list, so the figure cannot drift from what is shown.
    filesFound_->setText(QString::number(list_->topLevelItemCount()));
}

// Copies the first selected row to the labels. Without a selection only the open button is hidden
// and the labels keep their last text.
void FileSearchWindow::RowSelected() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        open_->hide();
        return;
    }
    QTreeWidgetItem* item = selected.first();
    selectedName_->setText(item->text(0));
    selectedFolder_->setText(item->text(1));
    const auto situation = static_cast<FileSituation>(item->data(0, kSituationRole).toInt());
    // Backups can be opened whatever their situation; in a plain search only Available files can.
    open_->setVisible(backup_ || situation == FileSituation::Available);
}

// In backup mode the file is restored and the window stays open, with the closing message shown
// only on success. Otherwise the path becomes the result and the dialog ends.
void FileSearchWindow::OpenClicked() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return;
    const QString path = selected.first()->data(0, kPathRole).toString();
    if (backup_) {
        if (admin_.RestauraBackUp(path)) admin_.MsgConcluidoExecute();
        return;
    }
    result_ = path;
    accept();
}

// Ends a running search first, then clears the result, so that closing always counts as no choice.
void FileSearchWindow::CloseClicked() {
    if (Searching()) CancelSearch();
    result_.clear();
    reject();
}

QtAdminWindows::QtAdminWindows(Services& services, DatabaseAdmin& admin) : services_(services), admin_(admin) {}

// Runs the dialog and returns the chosen path. The caller waits here until the dialog closes, and
// backup mode hands back no path, since the restore happens inside the window.
QString QtAdminWindows::NewBuscWinProcF(const QString& mode, const QString& mask, bool subfolders, bool maskEditable,
                                        const QString& caption) {
    // Without backups there is nothing to list: the open dialog instead.
    if (mode == QStringLiteral("Backup") && DatabaseAdmin::IsFolderEmpty(admin_.BackupsFolder())) {
        admin_.RestBackUpExecute();
        return {};
    }
    // Backup mode gets no volumes, because its search looks only in the backups folder and the
    // drive panel is hidden.
    FileSearchWindow window(services_, admin_, {mode, mask, subfolders, maskEditable, caption},
                            mode == QStringLiteral("Backup") ? std::vector<Volume>{} : Volumes(),
                            QApplication::activeWindow());
    // window_ points to a local object and is valid only while exec runs. Forget is declared after
    // the window and so destroyed before it, which resets the pointer on every way out, exceptions
    // included.
    window_ = &window;
    struct Forget {
        FileSearchWindow*& w;
        ~Forget() { w = nullptr; }
    } forget{window_};
    window.exec();
    return window.Result();
}

// Can be called while exec is running, from code its event loop reaches. The search is cancelled
// first so that the worker is joined before the dialog ends; without an open window the call does
// nothing.
void QtAdminWindows::CloseSearchWindow() {
    if (window_ == nullptr) return;
    if (window_->Searching()) window_->CancelSearch();
    window_->reject();
}

// folder serves as both the starting point and the result. When the user cancels, it is left
// unchanged and false is returned.
bool QtAdminWindows::SelectFolder(const QString& prompt, QString& folder) {
    const QString chosen = QFileDialog::getExistingDirectory(QApplication::activeWindow(), prompt, folder);
    if (chosen.isEmpty()) return false;
    folder = chosen;
    return true;
}

}  // namespace quarvel
