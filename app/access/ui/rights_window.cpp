/*
 * Shows the editor's rights trees as tree widgets and sends clicks back to the editor, which holds
 * the switch states. Each widget item carries only the index of its node, and after a click or a
 * grant or refusal of everything Refresh reads the pictures again from the editor, so the widgets
 * never work out a state themselves. MakeTree builds one tree and its page; ShownKind tells the
 * two bulk buttons which tree is in front. The editor is held by reference and must outlive the
 * window.
 */
#include "app/access/ui/rights_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <vector>

#include "app/access/ui/access_widgets.h"
#include "app/services/guard.h"
#include "app/services/services.h"
#include "app/services/text.h"

namespace quarvel {

namespace {

// The item data role holding the node's index in its RightsTree, the one link from a widget item
// back to the editor.
constexpr int kNodeRole = Qt::UserRole;

// The result indexes trees_, which has three slots, so the kinds must keep the values 0 to 2.
int Index(RightsTreeKind kind) { return static_cast<int>(kind); }

}  // namespace

RightsWindow::RightsWindow(TUserPermis& editor, QWidget* parent) : QDialog(parent), editor_(editor) {
    setObjectName(QStringLiteral("UserPermis"));
    const TPermissFormMSG& texts = editor_.Access().BuiltinTexts.Rights;
    setWindowTitle(texts.WindowCaption);
    resize(420, 480);

    QLabel* lbDescricao =
        NamedLabel(this, "LbDescricao", editor_.Subject().IsProfile ? texts.LabelProfile : texts.LabelUser);
    QLabel* lbUser = NamedLabel(this, "lbUser", editor_.Subject().Name);
    lbUser->setStyleSheet(QStringLiteral("color: blue; font-weight: bold;"));
    auto* heading = new QHBoxLayout;
    heading->addWidget(lbDescricao);
    heading->addWidget(lbUser, 1);

    // Made before the MakeTree calls, which add their pages to it; the order of those calls is the
    // order of the tabs.
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("PC"));
    pages_->setDocumentMode(true);
    MakeTree(RightsTreeKind::Menu, "PageMenu", "TreeMenu", texts.PageMenu);
    MakeTree(RightsTreeKind::Actions, "PageAction", "TreeAction", texts.PageActions);
    // The controls page has no text of its own: its caption is translated.
    MakeTree(RightsTreeKind::Controls, "PageControls", "TreeControls",
             editor_.Access().services().Tr(Pt("Controles")));
    pages_->setCurrentIndex(0);

    auto button = [this](const char* name, const QString& caption) { return NamedButton(this, name, caption); };
    btLibera_ = button("BtLibera", texts.BtUnlock);
    btBloqueia_ = button("BtBloqueia", texts.BtLock);
    btGrava_ = button("BtGrava", texts.BtSave);
    btCancel_ = button("BtCancel", texts.BtCancel);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btLibera_);
    buttons->addWidget(btBloqueia_);
    buttons->addStretch(1);
    buttons->addWidget(btGrava_);
    buttons->addWidget(btCancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heading);
    layout->addWidget(pages_, 1);
    layout->addLayout(buttons);

    // The kind is looked up at the click, not when connecting, so the button acts on the page then
    // in front.
    connect(btLibera_, &QPushButton::clicked, this, Guarded([this] {
                editor_.Tree(ShownKind()).SetAll(true);
                Refresh(ShownKind());
            }));
    connect(btBloqueia_, &QPushButton::clicked, this, Guarded([this] {
                editor_.Tree(ShownKind()).SetAll(false);
                Refresh(ShownKind());
            }));
    connect(btGrava_, &QPushButton::clicked, this, Guarded([this] { Save(); }));
    connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Builds one tree in a single pass over its nodes. A parent must come before its children, because
// it is fetched from the items already made: with parents -1, 0, 0, 1, node 3 goes under items[1],
// while a parent listed later would be read past the end of the vector.
QTreeWidget* RightsWindow::MakeTree(RightsTreeKind kind, const char* page, const char* name, const QString& caption) {
    auto* tree = new QTreeWidget;
    tree->setObjectName(QString::fromUtf8(name));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Stored before Refresh is called below, since Refresh reaches the widget through Tree(kind).
    trees_[Index(kind)] = tree;
    const RightsTree& nodes = editor_.Tree(kind);
    std::vector<QTreeWidgetItem*> items;
    for (int i = 0; i < static_cast<int>(nodes.Nodes().size()); ++i) {
        const int parent = nodes.Parent(i);
        auto* item = parent < 0 ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(items[static_cast<size_t>(parent)]);
        item->setText(0, nodes.Nodes()[static_cast<size_t>(i)].Text);
        item->setData(0, kNodeRole, i);
        items.push_back(item);
    }
    tree->expandAll();
    tree->scrollToTop();
    Refresh(kind);
    connect(tree, &QTreeWidget::itemClicked, this,
            Guarded([this, kind](QTreeWidgetItem* item, int) { NodeClicked(kind, item); }));
    // The keyboard's way to the same switch.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), tree, nullptr, nullptr, Qt::WidgetShortcut);
    // The current item can be null, which NodeClicked ignores. The widget-only context keeps the
    // three trees' shortcuts apart: only the tree with the focus answers.
    connect(space, &QShortcut::activated, this, Guarded([this, kind, tree] { NodeClicked(kind, tree->currentItem()); }));
    // An empty tree's page is not shown.
    if (!nodes.Empty()) {
        auto* pageWidget = new QWidget;
        pageWidget->setObjectName(QString::fromUtf8(page));
        auto* l = new QVBoxLayout(pageWidget);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(tree);
        pages_->addTab(pageWidget, caption);
    } else {
        // The widget is kept even without a page, because Tree, Item and ShownKind use the slot of
        // every kind. No layout adopts it here, so the window becomes its parent and deletes it.
        tree->setParent(this);
        tree->hide();
    }
    return tree;
}

QTreeWidget* RightsWindow::Tree(RightsTreeKind kind) const { return trees_[Index(kind)]; }

// Searches the items one by one for the stored index; null when the tree has no such node.
QTreeWidgetItem* RightsWindow::Item(RightsTreeKind kind, int i) const {
    QTreeWidgetItemIterator it(Tree(kind));
    for (; *it != nullptr; ++it)
        if ((*it)->data(0, kNodeRole).toInt() == i) return *it;
    return nullptr;
}

// Renews every picture, not just the clicked one, so that changes the editor makes to other nodes
// show as well.
void RightsWindow::Refresh(RightsTreeKind kind) {
    const RightsTree& nodes = editor_.Tree(kind);
    QTreeWidgetItemIterator it(Tree(kind));
    for (; *it != nullptr; ++it) (*it)->setIcon(0, RightsStateIcon(nodes.Image((*it)->data(0, kNodeRole).toInt())));
}

void RightsWindow::NodeClicked(RightsTreeKind kind, QTreeWidgetItem* item) {
    if (item == nullptr) return;
    editor_.Tree(kind).Click(item->data(0, kNodeRole).toInt());
    Refresh(kind);
}

// Asks which tree lies inside the current page instead of using the tab's index, since left-out
// pages shift the indexes: with an empty menu tree, tab 0 holds the actions. Menu is the answer
// when there is no page at all.
RightsTreeKind RightsWindow::ShownKind() const {
    QWidget* page = pages_->currentWidget();
    for (RightsTreeKind kind : {RightsTreeKind::Menu, RightsTreeKind::Actions, RightsTreeKind::Controls})
        if (page != nullptr && page->isAncestorOf(Tree(kind))) return kind;
    return RightsTreeKind::Menu;
}

// The editor's result is not tested here; only an exception from its Save skips accept and so
// keeps the window open.
void RightsWindow::Save() {
    editor_.Save();
    accept();
}

}  // namespace quarvel
