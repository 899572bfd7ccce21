/*
 * Shows the table of translations in a grid inside a modal window and turns the user's clicks and
 * keys into calls on that table. AbreJanelaTraducao drives it all: Build makes a new dialog around
 * controls borrowed from LangWidgets, exec runs it, and GiveBack must take the controls out again
 * before the dialog is deleted. Edits go from the grid through RegLangModel into RegLangTable;
 * changes come back through the table's OnReset, OnRowChanged and OnCaption callbacks, which
 * refresh the model and the title. The model outlives each dialog and is reused at the next
 * opening.
 */
#include "app/services/ui/translation_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "app/services/guard.h"
#include "app/services/lang_grid.h"
#include "app/services/services.h"
#include "app/services/ui/image_list.h"
#include "app/services/ui/lang_widgets.h"
#include "app/services/ui/text_capture.h"
#include "app/services/ui/window_fit.h"

namespace quarvel {

namespace {

// The base column, and the filled cells of the others.
const QColor kBaseColour(0xEC, 0xDA, 0xCE);
const QColor kFilledColour(0xD7, 0xFF, 0xD7);

// Alt+O focuses "Todos" without ticking it.
class FocusOnMnemonic : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A button answers its own shortcut event by clicking itself. Returning true keeps the
        // event from the check box, so only the focus moves.
        if (event->type() == QEvent::Shortcut) {
            if (auto* w = qobject_cast<QWidget*>(watched)) w->setFocus(Qt::ShortcutFocusReason);
            return true;
        }
        return false;
    }
};

// Enter in a search box searches, instead of pressing the window's default
// button (which would put the target language in force).
class EnterSearches : public QObject {
public:
    EnterSearches(std::function<void()> search, QObject* parent) : QObject(parent), search_(std::move(search)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both the main Enter key and the keypad's are caught. Returning true ends the event here,
        // so the dialog never sees it; every other key goes on to the box as usual.
        if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
        RunGuarded(search_);
        return true;
    }

private:
    std::function<void()> search_;
};

}  // namespace

// ---- model

RegLangModel::RegLangModel(RegLangTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

// The table is flat: a valid parent is a cell, and cells have no children, so the count under one
// is 0.
int RegLangModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : table_.RowCount(); }

int RegLangModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table_.Columns().size());
}

// Columns() holds the field shown in each column. With 0, 1, 4 in it, Field(2) is 4 and Field(3)
// is -1; the callers take -1 as "no field here".
int RegLangModel::Field(int column) const {
    const auto& columns = table_.Columns();
    return column >= 0 && static_cast<size_t>(column) < columns.size() ? columns[static_cast<size_t>(column)] : -1;
}

// The inverse of Field: with columns 0, 1, 4, Column(4) is 2, and Column(3) is -1 because that
// field is not shown.
int RegLangModel::Column(int field) const {
    const auto& columns = table_.Columns();
    for (size_t c = 0; c < columns.size(); ++c)
        if (columns[c] == field) return static_cast<int>(c);
    return -1;
}

// The table has already changed when this runs, so nothing stands between begin and end. The pair
// makes the views drop their indexes and ask again for rows and columns; the grid's current cell
// goes too, and CurrentRow then falls back on the table's own.
void RegLangModel::Reset() {
    beginResetModel();
    endResetModel();
}

QVariant RegLangModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= table_.RowCount()) return {};
    const int field = Field(index.column());
    // The mark column answers with a check state and nothing else, so no text is drawn beside the
    // box.
    if (field == RegLangTable::kTraduzido) {
        if (role == Qt::CheckStateRole) return table_.Traduzido(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (field < 1) return {};
    const QString& text = table_.At(index.row()).Field(field);
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return text;
        case Qt::BackgroundRole:
            // Read-only is tested first, so a filled base cell gets the base colour and not the
            // filled one.
            if (table_.ReadOnly(field)) return kBaseColour;
            if (RegLangTable::Filled(text)) return kFilledColour;
            return {};
        default:
            return {};
    }
}

// Writes into the table only and emits nothing itself: the model's dataChanged comes from the
// OnRowChanged callback set in Build. A false return tells the view that the cell did not take the
// value.
bool RegLangModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    const int field = Field(index.column());
    if (field == RegLangTable::kTraduzido && role == Qt::CheckStateRole) {
        // Only a full check marks the row; the partial state counts as unmarked.
        table_.SetTraduzido(index.row(), value.toInt() == Qt::Checked);
        return true;
    }
    if (field > 0 && role == Qt::EditRole && !table_.ReadOnly(field)) {
        table_.SetText(index.row(), field, value.toString());
        return true;
    }
    return false;
}

Qt::ItemFlags RegLangModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    const int field = Field(index.column());
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Checkable but not editable: a click flips the mark and no text editor opens over it.
    if (field == RegLangTable::kTraduzido) return f | Qt::ItemIsUserCheckable;
    if (!table_.ReadOnly(field)) f |= Qt::ItemIsEditable;
    return f;
}

QVariant RegLangModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Row numbers are shown from 1, so row 0 reads "1".
    if (orientation == Qt::Vertical) return section + 1;
    const int field = Field(section);
    return field >= 0 ? table_.FieldLabel(field) : QVariant();
}

// ---- window

TranslationEditor::TranslationEditor(Services& services, LangWidgets& widgets)
    : services_(services), widgets_(widgets) {}

// The callbacks capture this, so they must not stay in the table once the editor is gone. The
// services must still be alive here, because the table is reached through them.
TranslationEditor::~TranslationEditor() {
    if (model_ == nullptr) return;  // never opened
    RegLangTable& table = services_.Languages().Grid();
    table.OnReset = nullptr;
    table.OnRowChanged = nullptr;
    table.OnCaption = nullptr;
}

// Prefers the grid's current cell; without one, as after a model reset, the row the table
// remembers is used.
int TranslationEditor::CurrentRow() const {
    QTableView* grid = widgets_.Grid();
    return grid != nullptr && grid->currentIndex().isValid() ? grid->currentIndex().row()
                                                             : services_.Languages().Grid().Current();
}

// There is no remembered field to fall back on, so without a current cell the answer is -1.
int TranslationEditor::CurrentField() const {
    QTableView* grid = widgets_.Grid();
    if (grid == nullptr || model_ == nullptr || !grid->currentIndex().isValid()) return -1;
    return model_->Field(grid->currentIndex().column());
}

// Does nothing until the window is visible, so caption changes made while it is being set up do
// not replace the opening title.
void TranslationEditor::UpdateCaption() {
    if (window_ != nullptr && window_->isVisible())
        window_->setWindowTitle(services_.Languages().Grid().Caption());
}

// Needs a built window, since the actions belong to its popup. The cell and column items depend on
// where the grid stands; the other three ask the table alone.
void TranslationEditor::UpdatePopup() {
    const RegLangTable& table = services_.Languages().Grid();
    const int row = CurrentRow();
    const int field = CurrentField();
    clearCell_->setEnabled(table.LimpaCelulaEnabled(row, field));
    // The field is -1 when the grid has no current cell, and then there is no column to clear.
    clearColumn_->setEnabled(table.LimpaColunaEnabled(field) && field >= 0);
    for (QAction* a : {clearRow_, clearTable_, repeat_}) a->setEnabled(table.AllToolsEnabled());
}

void TranslationEditor::Search() {
    int row = 0;
    int field = 0;
    // Procura fills in row and field for a match. Without one the grid keeps its cell, and the
    // focus stays in the search box.
    if (!services_.Languages().Grid().Procura(widgets_.SearchEdit()->text(), row, field)) return;
    QTableView* grid = widgets_.Grid();
    // The match comes as a field, while the grid counts columns, hence the conversion. Making the
    // cell current also tells the table its new row, through the currentChanged connection.
    const QModelIndex index = model_->index(row, model_->Column(field));
    grid->setCurrentIndex(index);
    grid->scrollTo(index);
    grid->setFocus();
}

void TranslationEditor::HabilitaJanelaTraducao(bool enable) {
    if (window_ == nullptr) return;
    // The property is set by bind in Build for buttons that have no command, so they stay off when
    // the rest comes back. Buttons without the property, such as Close, read as false and are
    // enabled.
    for (QPushButton* b : ownButtons_) b->setEnabled(enable && !b->property("quarvelNoCommand").toBool());
    for (QWidget* w : std::initializer_list<QWidget*>{widgets_.Grid(), widgets_.SaveButton(),
                                                      widgets_.AllCheck(), widgets_.SourceCombo(),
                                                      widgets_.TargetCombo()})
        w->setEnabled(enable);
    const bool translation = static_cast<bool>(Commands.TranslateAll);
    widgets_.TranslateAllButton()->setEnabled(enable && translation);
    widgets_.TranslateLineButton()->setEnabled(enable && translation);
    widgets_.CancelButton()->setVisible(!enable);
    widgets_.RestoreButton()->setVisible(enable);
    // Must come after the loop above, which turned Save on with the others; whether there is
    // something to save decides in the end.
    if (enable) widgets_.SaveButton()->setEnabled(services_.Languages().SaveEnabled());
}

void TranslationEditor::FocusCell(int row, int field) {
    if (window_ == nullptr || model_ == nullptr) return;
    const int column = model_->Column(field);
    // A field whose language is not shown has no column, and the grid stays where it is.
    if (column < 0) return;
    widgets_.Grid()->setCurrentIndex(model_->index(row, column));
}

void TranslationEditor::Rebuild() {
    if (model_ != nullptr) model_->Reset();
    QTableView* grid = widgets_.Grid();
    // A reset can bring new header sections at the default width of 200, so the first column is
    // narrowed again each time.
    if (grid != nullptr && model_ != nullptr && model_->columnCount() > 0) grid->setColumnWidth(0, 60);
}

void TranslationEditor::Build(QWidget* parent) {
    TranslationLookup& lang = services_.Lang();
    auto tr = [&lang](Phrase p) { return lang.Tr(p); };
    RegLangTable& table = services_.Languages().Grid();
    // Made once and without a parent, so that deleting the dialog leaves it alone. The grid is
    // lent and keeps this model between openings.
    if (model_ == nullptr) {
        model_ = std::make_unique<RegLangModel>(table);
        widgets_.Grid()->setModel(model_.get());
    }
    table.OnReset = [this] { Rebuild(); };
    // The table reports a row and not a cell, so the signal spans from the first column to the
    // last.
    table.OnRowChanged = [this](int row) {
        if (model_ != nullptr) emit model_->dataChanged(model_->index(row, 0), model_->index(row, model_->columnCount() - 1));
    };
    table.OnCaption = [this] { UpdateCaption(); };

    // A new dialog for each opening, kept as a plain pointer; AbreJanelaTraducao deletes it after
    // exec returns.
    window_ = new QDialog(parent);
    QDialog* w = window_;
    w->setObjectName(QStringLiteral("JanelaTraducao"));
    w->setProperty(kTranslationEditorProperty, true);
    QFont font = w->font();
    font.setPointSize(10);
    w->setFont(font);
    w->resize(640, 433);
    w->setWindowIcon(MenuListaImagem(66));
    w->setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                      Qt::WindowCloseButtonHint);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QWidget(w);
    top->setObjectName(QStringLiteral("PanelTopo"));
    top->setFixedHeight(56);
    auto label = [&](QWidget* panel, const QString& text, int x, int y, int width) {
        auto* l = new QLabel(text, panel);
        l->setGeometry(x, y, width, 17);
        WidenToText(*l);
        return l;
    };
    // The order matters: the geometry is relative to the new parent, and setParent hides the
    // widget, so show() must follow it.
    auto place = [](QWidget* control, QWidget* panel, int x, int y, int width, int height) {
        control->setParent(panel);
        control->setGeometry(x, y, width, height);
        control->show();
    };
    auto icon = [](QPushButton* b, int picture) { b->setIcon(MenuListaImagem(picture)); };
    label(top, tr(Pt("Traduzir de:")), 24, 5, 58);
    label(top, tr(Pt("para:")), 170, 5, 25);
    place(widgets_.SourceCombo(), top, 24, 24, 145, 22);
    place(widgets_.TargetCombo(), top, 170, 24, 145, 22);
    QCheckBox* all = widgets_.AllCheck();
    place(all, top, 255, 5, 60, 17);
    WidenToText(*all);
    all->setLayoutDirection(Qt::RightToLeft);
    // Owned by the window, so the filter goes when it is deleted, while the check box lives on.
    all->installEventFilter(new FocusOnMnemonic(w));
    place(widgets_.ApplyButton(), top, 316, 25, 77, 25);
    icon(widgets_.ApplyButton(), 70);
    label(top, tr(Pt("Procurar:")), 332, 5, 45);
    place(widgets_.SearchEdit(), top, 391, 1, 210, 21);
    place(widgets_.TranslateLineButton(), top, 393, 25, 124, 25);
    icon(widgets_.TranslateLineButton(), 69);
    WidenToText(*widgets_.TranslateLineButton());
    // Starts at 518 or just after Translate Line, whichever is further right. At its designed 393
    // and 124 wide, that button ends at 516 and 518 stands; widened to 150 it ends at 542, and
    // this one starts at 543.
    place(widgets_.TranslateAllButton(), top, std::max(518, widgets_.TranslateLineButton()->geometry().right() + 1), 25,
          112, 25);
    icon(widgets_.TranslateAllButton(), 68);
    WidenToText(*widgets_.TranslateAllButton());
    place(widgets_.SearchButton(), top, 602, 1, 28, 23);
    auto* markAll = new QPushButton(top);
    markAll->setObjectName(QStringLiteral("BtnMarcaTodas"));
    markAll->setGeometry(2, 6, 21, 22);
    markAll->setToolTip(tr(Pt("Marca todas as linhas traduzidas")));
    icon(markAll, 73);
    auto* unmarkAll = new QPushButton(top);
    unmarkAll->setObjectName(QStringLiteral("BtnDesmarcaTodas"));
    unmarkAll->setGeometry(2, 28, 21, 22);
    unmarkAll->setToolTip(tr(Pt("Desmarca todas as linhas")));
    icon(unmarkAll, 71);

    QTableView* grid = widgets_.Grid();
    grid->setParent(w);
    QFont gridFont = grid->font();
    gridFont.setPointSize(10);
    grid->setFont(gridFont);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->horizontalHeader()->setDefaultSectionSize(200);
    grid->show();

    auto* bottom = new QWidget(w);
    bottom->setObjectName(QStringLiteral("PanelRodape"));
    bottom->setFixedHeight(41);
    auto button = [&](const char* name, Phrase text, Phrase hint, int x, int width, int picture) {
        auto* b = new QPushButton(tr(text), bottom);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(tr(hint));
        b->setGeometry(x, 9, width, 25);
        b->setCursor(Qt::PointingHandCursor);
        icon(b, picture);
        return b;
    };
    place(widgets_.SaveButton(), bottom, 6, 9, 80, 25);
    icon(widgets_.SaveButton(), 22);
    QPushButton* exportButton = button("BtnExportar", Pt("&Exportar"), Pt("Salva as traduções em uma arquivo"), 86,
                                       80, 72);
    QPushButton* importButton = button("BtnImportar", Pt("&Importar"), Pt("Carrega as traduções de um arquivo"),
                                       166, 80, 65);
    QPushButton* sendButton = button("BtnEnviar", Pt("E&nviar"),
                                     Pt("Envia a sua revisão de palavras para ou autor deste programa"), 246, 80, 33);
    QPushButton* downloadButton = button("BtnDownload", Pt("&Download"),
                                         Pt("Restaura todas as traduções oficiais deste programa"), 326, 90, 74);
    place(widgets_.RestoreButton(), bottom, 416, 9, 90, 25);
    icon(widgets_.RestoreButton(), 75);
    QPushButton* cancel = widgets_.CancelButton();
    place(cancel, bottom, 416, 9, 90, 25);
    icon(cancel, 32);
    cancel->hide();
    QPushButton* close = button("BtnFechar", Pt("&Fechar"), Pt("Fecha a janela"), 545, 80, 36);
    // Each as wide as its text needs, one after the other from their designed
    // places; Cancel takes Restore's.
    int x = 6;
    for (QPushButton* b : {widgets_.SaveButton(), exportButton, importButton, sendButton, downloadButton,
                           widgets_.RestoreButton()}) {
        WidenToText(*b);
        // A button moves only when the one before has grown into it. Save at 6 and 80 wide ends at
        // 85, so x is 86 and Export stays; at 100 wide, x is 106, Export moves there and ends at
        // 185, and Import starts at 186.
        b->move(std::max(x, b->x()), b->y());
        x = b->geometry().right() + 1;
    }
    // After the loop, because only now is Restore in its final place.
    cancel->setGeometry(widgets_.RestoreButton()->geometry());
    WidenToText(*cancel);
    WidenToText(*close);
    // Keeps at least 10 pixels after Restore. At the designed widths x is 506, so 545 stands; with
    // x at 560, Close moves to 570.
    close->move(std::max(close->x(), x + 10), close->y());
    // The window may not shrink below the rightmost button of either panel plus 10. Designed: 624
    // + 10 for Close and 629 + 10 for Translate All, so 639, just under the initial width of 640.
    w->setMinimumWidth(std::max({w->minimumWidth(), close->geometry().right() + 10,
                                 widgets_.TranslateAllButton()->geometry().right() + 10}));

    layout->addWidget(top);
    // The stretch of 1 gives the grid all the spare height; both panels are fixed.
    layout->addWidget(grid, 1);
    layout->addWidget(bottom);

    // The tab order: the grid, the bottom panel, then the top panel.
    QWidget* order[] = {grid,
                        close,
                        widgets_.SaveButton(),
                        exportButton,
                        importButton,
                        sendButton,
                        downloadButton,
                        widgets_.RestoreButton(),
                        cancel,
                        widgets_.SourceCombo(),
                        widgets_.TargetCombo(),
                        all,
                        widgets_.ApplyButton(),
                        widgets_.TranslateLineButton(),
                        widgets_.TranslateAllButton(),
                        widgets_.SearchEdit(),
                        widgets_.SearchButton(),
                        markAll,
                        unmarkAll};
    // Each control is chained to the one before. Qt asks for both to be in the same window, so
    // this waits until the lent ones have been reparented.
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    // The popup menu.
    popup_ = new QMenu(w);
    popup_->setObjectName(QStringLiteral("PopupMenuTranslate"));
    clearCell_ = popup_->addAction(tr(Pt("Limpar Célula")));
    clearRow_ = popup_->addAction(tr(Pt("Limpar Linha")));
    clearTable_ = popup_->addAction(tr(Pt("Limpar Tabela")));
    clearColumn_ = popup_->addAction(tr(Pt("Limpar Coluna")));
    repeat_ = popup_->addAction(tr(Pt("Repetir Texto")));
    clearRow_->setEnabled(table.AllToolsEnabled());
    clearTable_->setEnabled(table.AllToolsEnabled());
    repeat_->setEnabled(table.AllToolsEnabled());

    // Behaviour, tied to the window so that it ends with it.
    auto columns = [this] {
        services_.Languages().Grid().SetLanguages(widgets_.SourceCombo()->currentIndex(),
                                                  widgets_.TargetCombo()->currentIndex());
    };
    // With w as context the connection dies with the dialog. The combo boxes live on, so otherwise
    // each opening would add another connection, and one change would run several times.
    QObject::connect(widgets_.SourceCombo(), &QComboBox::currentIndexChanged, w, Guarded([columns](int) { columns(); }));
    QObject::connect(widgets_.TargetCombo(), &QComboBox::currentIndexChanged, w, Guarded([columns](int) { columns(); }));
    QObject::connect(all, &QCheckBox::toggled, w, Guarded([this](bool on) {
                         services_.Languages().Grid().SetAll(on);
                         UpdatePopup();
                     }));
    QObject::connect(widgets_.SearchButton(), &QPushButton::clicked, w, Guarded([this] { Search(); }));
    // The filter belongs to this window: the box, lent, outlives it.
    widgets_.SearchEdit()->installEventFilter(new EnterSearches([this] { Search(); }, w));
    QObject::connect(markAll, &QPushButton::clicked, w,
                     Guarded([this] { services_.Languages().Grid().MarcaLinhasTraduzidas(true); }));
    QObject::connect(unmarkAll, &QPushButton::clicked, w,
                     Guarded([this] { services_.Languages().Grid().MarcaLinhasTraduzidas(false); }));
    // Only the buttons made here; HabilitaJanelaTraducao names the lent ones itself.
    ownButtons_ = {close, exportButton, importButton, sendButton, downloadButton, markAll, unmarkAll};
    // The command is copied and the button's state fixed now, so Export, Import, Send and Download
    // must be bound before the window opens. Translate All, Translate Line and Cancel look their
    // command up at each click instead.
    auto bind = [w](QPushButton* b, const std::function<void()>& command) {
        b->setEnabled(static_cast<bool>(command));
        b->setProperty("quarvelNoCommand", !command);
        if (command) QObject::connect(b, &QPushButton::clicked, w, Guarded([command] { command(); }));
    };
    bind(exportButton, Commands.Export);
    bind(importButton, Commands.Import);
    bind(sendButton, Commands.Send);
    bind(downloadButton, Commands.Download);
    // Without a translation page the machine translation is off, and says so.
    const bool translation = static_cast<bool>(Commands.TranslateAll);
    widgets_.TranslateAllButton()->setEnabled(translation);
    widgets_.TranslateLineButton()->setEnabled(translation);
    widgets_.TranslateAllButton()->setToolTip(translation ? tr(Pt("Traduz todas as linhas ainda não traduzidas"))
                                                          : Commands.TranslationOffHint);
    widgets_.TranslateLineButton()->setToolTip(translation ? tr(Pt("Traduz a linha selecionada"))
                                                           : Commands.TranslationOffHint);
    QObject::connect(widgets_.TranslateAllButton(), &QPushButton::clicked, w, Guarded([this] {
                         if (Commands.TranslateAll) Commands.TranslateAll();
                     }));
    QObject::connect(widgets_.TranslateLineButton(), &QPushButton::clicked, w, Guarded([this] {
                         if (Commands.TranslateLine) Commands.TranslateLine();
                     }));
    QObject::connect(cancel, &QPushButton::clicked, w, Guarded([this] {
                         // Lowered before the owner's command, which therefore already finds
                         // KeepRunning false.
                         services_.Languages().Grid().KeepRunning = false;
                         if (Commands.Cancel) Commands.Cancel();
                     }));
    QObject::connect(close, &QPushButton::clicked, w, [w] { w->reject(); });
    QObject::connect(grid, &QWidget::customContextMenuRequested, w, Guarded([this, grid](const QPoint& at) {
                         // The states are worked out just before showing, for the cell current at
                         // that moment.
                         UpdatePopup();
                         // A scroll area gives the position in its viewport's coordinates, so the
                         // viewport does the mapping; the grid's own would be off by the headers.
                         popup_->popup(grid->viewport()->mapToGlobal(at));
                     }));
    // The selection model exists only since setModel, so this connection must come after it. Keeps
    // the table's current row in step with the grid.
    QObject::connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, w,
                     [this](const QModelIndex& index) { services_.Languages().Grid().SetCurrent(index.row()); });
    QObject::connect(clearCell_, &QAction::triggered, w, Guarded([this] {
                         services_.Languages().Grid().LimpaCelula(CurrentRow(), CurrentField());
                     }));
    QObject::connect(clearRow_, &QAction::triggered, w,
                     Guarded([this] { services_.Languages().Grid().LimpaLinha(CurrentRow()); }));
    QObject::connect(clearColumn_, &QAction::triggered, w,
                     Guarded([this] { services_.Languages().Grid().LimpaColuna(CurrentField()); }));
    QObject::connect(clearTable_, &QAction::triggered, w,
                     Guarded([this] { services_.Languages().Grid().LimpaTabela(); }));
    QObject::connect(repeat_, &QAction::triggered, w,
                     Guarded([this] { services_.Languages().Grid().RepetirTexto(CurrentRow(), CurrentField()); }));
}

// Must run before the dialog is deleted: a widget deletes its children, and these controls would
// go with it. Reparenting hides them as well.
void TranslationEditor::GiveBack() {
    QWidget* holder = widgets_.Holder();
    for (QWidget* control : std::initializer_list<QWidget*>{
             widgets_.SourceCombo(), widgets_.TargetCombo(), widgets_.AllCheck(), widgets_.ApplyButton(),
             widgets_.SearchEdit(), widgets_.TranslateLineButton(), widgets_.TranslateAllButton(),
             widgets_.SearchButton(), widgets_.SaveButton(), widgets_.RestoreButton(), widgets_.CancelButton(),
             widgets_.Grid()})
        control->setParent(holder);
}

void TranslationEditor::AbreJanelaTraducao(QWidget* parent) {
    TranslationLookup& lang = services_.Lang();
    RegLangTable& table = services_.Languages().Grid();
    Build(parent);
    // With no language active, the editor starts on the default list as its target.
    if (!lang.LangAtiva) services_.Languages().SetTarget(TranslationLookup::kDefaultList);
    table.SetLanguages(widgets_.SourceCombo()->currentIndex(), widgets_.TargetCombo()->currentIndex());
    table.SetAll(widgets_.AllCheck()->isChecked());
    table.SetCurrent(0);
    // Column 1 is the first after the narrow one. An empty table gets no current cell.
    if (table.RowCount() > 0) widgets_.Grid()->setCurrentIndex(model_->index(0, 1));
    // Shown: "Tradução", the rows marked.
    window_->setWindowTitle(lang.Tr(Pt("Tradução")));
    table.MarcaLinhasTraduzidas(true);
    // Blocks until the window closes; all that follows is clean-up, and its order matters:
    // controls out, dialog deleted, then the pointers into it cleared.
    window_->exec();
    GiveBack();
    delete window_;
    window_ = nullptr;
    popup_ = nullptr;
    ownButtons_.clear();
    // The grid and its model remain after the window, so a table reset must still reach them or
    // they would show rows and columns that no longer exist. Only the caption has nothing left to
    // update.
    table.OnReset = [this] { Rebuild(); };
    table.OnCaption = nullptr;
    // Whatever target was picked in the window, the one in force is set again.
    services_.Languages().SetTarget(lang.LangAtual);
}

}  // namespace quarvel
