#pragma once
// The translation editor "Tradução": a modal window over the dictionary's
// grid table (RegLangTable), with the set-up's reusable controls (the two
// language combo boxes, "Todos", the search, Apply, Save, Cancel, Restore,
// Translate All and Translate Line, the grid), lent to the window while it
// is open and given back to their holder when it closes.
//
// The grid shows the Traduzido column and the languages chosen; the base
// column is read-only and painted #ECDACE, every other filled cell (not
// empty, not one blank) #D7FFD7. Its popup menu clears a cell, a row, a
// column or the table, and repeats a text into every language.
//
// The exchange buttons (Export, Import, Send, Download) and Translate All
// and Translate Line run what their owner binds (EditorCommands); a button
// without a command is disabled.

#include <QAbstractTableModel>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QMenu;
class QPushButton;
class QWidget;

namespace quarvel {

class LangWidgets;
class RegLangTable;
class Services;

// The grid's model over the table: one column per field shown.
class RegLangModel : public QAbstractTableModel {
public:
    explicit RegLangModel(RegLangTable& table, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The field of a column.
    int Field(int column) const;
    int Column(int field) const;
    void Reset();

private:
    RegLangTable& table_;
};

// What the editor's buttons run beyond the grid (bound by their owners).
struct EditorCommands {
    std::function<void()> Export, Import, Send, Download, TranslateAll, TranslateLine, Cancel;
    // Why Translate All and Translate Line are off, when they are (their
    // hint).
    QString TranslationOffHint;
};

class TranslationEditor {
public:
    TranslationEditor(Services& services, LangWidgets& widgets);
    ~TranslationEditor();

    EditorCommands Commands;

    // AbreJanelaTraducao: builds the window, shows it modally, gives the
    // reusable controls back when it closes.
    void AbreJanelaTraducao(QWidget* parent);
    // The window while open (null otherwise).
    QDialog* Window() const { return window_; }
    RegLangModel* Model() const { return model_.get(); }
    // The popup menu's items, for the grid's current cell.
    QMenu* Popup() const { return popup_; }
    // PopupMenuTranslatePopup: the items' enabled states for the current
    // cell.
    void UpdatePopup();
    // The grid's current row and field.
    int CurrentRow() const;
    int CurrentField() const;
    // ProcuraTraducaoClick.
    void Search();
    // HabilitaJanelaTraducao: the window's controls on or off for a long
    // loop, Cancel shown (in Restore's place) while they are off; Apply and
    // Restore keep their state.
    void HabilitaJanelaTraducao(bool enable);
    // Makes the grid show a cell.
    void FocusCell(int row, int field);

private:
    void Build(QWidget* parent);
    void GiveBack();
    void Rebuild();
    void UpdateCaption();

    Services& services_;
    LangWidgets& widgets_;
    std::unique_ptr<RegLangModel> model_;
    QDialog* window_ = nullptr;
    QMenu* popup_ = nullptr;
    QAction* clearCell_ = nullptr;
    QAction* clearRow_ = nullptr;
    QAction* clearTable_ = nullptr;
    QAction* clearColumn_ = nullptr;
    QAction* repeat_ = nullptr;
    // The window's own buttons (Close, the exchange, mark and unmark all).
    std::vector<QPushButton*> ownButtons_;
};

}  // namespace quarvel
