#pragma once
// The rights editor's window (UserPermis): three trees of switches on the
// pages "Itens do Menu", "Ações" and "Controles" (a page whose tree is
// empty is hidden), each node with its state picture; a click on a node
// runs the editor's click rule; "Liberar" and "Bloquear" grant or refuse
// everything on the page shown; "Gravar" saves and closes (a failed save
// reaches the failure sink and leaves the window open); "Cancelar" and the
// title bar close without saving.

#include <QDialog>

#include "app/access/access_control.h"
#include "app/access/rights_editor.h"

class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace quarvel {

class RightsWindow : public QDialog, public AccessWindow {
public:
    explicit RightsWindow(TUserPermis& editor, QWidget* parent = nullptr);

    void ShowModal() override { exec(); }
    void Close() override { reject(); }

    TUserPermis& Editor() { return editor_; }
    QTreeWidget* Tree(RightsTreeKind kind) const;
    // The item of node i of a tree.
    QTreeWidgetItem* Item(RightsTreeKind kind, int i) const;
    QTabWidget* Pages() const { return pages_; }
    QPushButton* BtLibera() const { return btLibera_; }
    QPushButton* BtBloqueia() const { return btBloqueia_; }
    QPushButton* BtGrava() const { return btGrava_; }
    QPushButton* BtCancel() const { return btCancel_; }

private:
    QTreeWidget* MakeTree(RightsTreeKind kind, const char* page, const char* tree, const QString& caption);
    void Refresh(RightsTreeKind kind);
    void NodeClicked(RightsTreeKind kind, QTreeWidgetItem* item);
    RightsTreeKind ShownKind() const;
    void Save();

    TUserPermis& editor_;
    QTabWidget* pages_ = nullptr;
    QTreeWidget* trees_[3] = {};
    QPushButton* btLibera_ = nullptr;
    QPushButton* btBloqueia_ = nullptr;
    QPushButton* btGrava_ = nullptr;
    QPushButton* btCancel_ = nullptr;
};

}  // namespace quarvel
