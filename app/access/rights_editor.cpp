/*
 * Keeps the application's menu, actions and extra controls as three flat node lists, marks on them
 * what the rights tables grant, applies clicks and writes the result back. TUserPermis builds the
 * trees when constructed, Load reads the rows and hands them to MarkTree, Click and SetAll change
 * states, and Save turns the states into rows again. In a tree, depth and position alone define
 * parents and subtrees, so nodes must be added in tree order. Save deletes the stored rows before
 * it inserts from the trees; saving without a Load first would therefore lose the existing grants.
 */
#include "app/access/rights_editor.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "app/access/row_values.h"
#include "app/services/services.h"
#include "app/services/text.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"

namespace quarvel {

namespace {

const QString kGroup = QStringLiteral("Grupo");

QString WithoutAmpersands(QString caption) { return caption.remove(QLatin1Char('&')); }

// Sorts the keys as the platform's string list does (letter case ignored)
// and walks them, a group node each time the group changes.
template <typename Item>
void BuildGrouped(RightsTree& tree, std::vector<std::pair<QStringList, const Item*>> keyed,
                  const std::function<QString(const Item&)>& groupText,
                  const std::function<RightsNode(const Item&)>& leaf, bool groupHasForm) {
    // The key parts are joined with character 1, which sorts below printable text, so group "Cad"
    // comes wholly before group "Cad 2" whatever follows in the key. Items with equal keys keep
    // their input order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        return a.first.join(QChar(1)).compare(b.first.join(QChar(1)), Qt::CaseInsensitive) < 0;
    });
    // An empty group name equals the initial value of group; without this flag, leading items with
    // an empty group would get no group node above them.
    bool first = true;
    QString group;
    for (const auto& [key, item] : keyed) {
        if (first || key.front() != group) {
            first = false;
            group = key.front();
            RightsNode g;
            g.Text = groupText(*item);
            g.Name = kGroup;
            if (groupHasForm) g.FormName = kGroup;
            g.Group = true;
            tree.Add(g);
        }
        RightsNode n = leaf(*item);
        // Groups stay at depth 0, so depth 1 is what makes Parent find the group from its leaves;
        // a depth set by the leaf callback is overwritten.
        n.Depth = 1;
        tree.Add(n);
    }
}

}  // namespace

// ---------------------------------------------------------------- tree

int RightsTree::Add(RightsNode node) {
    nodes_.push_back(std::move(node));
    // Nodes are appended and not removed, so an index stays good as long as the tree is not
    // replaced.
    return static_cast<int>(nodes_.size()) - 1;
}

// Walks back to the nearest earlier node that is shallower. With depths 0, 1, 2, 1 the parent of
// index 3 is index 0, as indexes 2 and 1 are not shallower. A bad index throws from at().
int RightsTree::Parent(int i) const {
    const int depth = nodes_.at(static_cast<size_t>(i)).Depth;
    for (int j = i - 1; j >= 0; --j)
        if (nodes_[static_cast<size_t>(j)].Depth < depth) return j;
    return -1;
}

// Passes over the following nodes while they are deeper than i. With depths 0, 1, 2, 1 the subtree
// of index 1 ends at 3; a leaf gives i + 1, which is what HasChildren tests.
int RightsTree::SubtreeEnd(int i) const {
    const int depth = nodes_.at(static_cast<size_t>(i)).Depth;
    int j = i + 1;
    while (j < static_cast<int>(nodes_.size()) && nodes_[static_cast<size_t>(j)].Depth > depth) ++j;
    return j;
}

bool RightsTree::HasChildren(int i) const { return SubtreeEnd(i) > i + 1; }

int RightsTree::Image(int i) const {
    const RightsNode& n = nodes_.at(static_cast<size_t>(i));
    return n.Group ? 2 : n.State;
}

void RightsTree::Click(int i) {
    if (i < 0 || i >= static_cast<int>(nodes_.size())) return;
    RightsNode& node = nodes_[static_cast<size_t>(i)];
    if (kind_ != RightsTreeKind::Menu) {
        if (node.Group) return;
        // State 2 matches neither branch and so stays as it is.
        if (node.State == 0)
            node.State = 1;
        else if (node.State == 1)
            node.State = 0;
        return;
    }
    if (node.State == 2) return;
    if (node.State == 0) {
        // Climbs until Parent returns -1. Ancestors become 1 whatever they held, so one that was
        // shown as 2 turns into a grant of the subject's own, which Save writes.
        for (int j = i; j >= 0; j = Parent(j)) nodes_[static_cast<size_t>(j)].State = 1;
        return;
    }
    // For a node without children the end is i + 1, so the same loop refuses just that node.
    const int end = SubtreeEnd(i);
    for (int j = i; j < end; ++j) nodes_[static_cast<size_t>(j)].State = 0;
}

void RightsTree::SetAll(bool grant) {
    for (RightsNode& n : nodes_)
        if (n.State < 2 && !n.Group) n.State = grant ? 1 : 0;
}

// ---------------------------------------------------------------- building

RightsTree BuildMenuTree(const MenuModel& menu) {
    RightsTree tree(RightsTreeKind::Menu);
    // The model keeps each item after its parent, so a walk from each top
    // item over its children gives tree order.
    std::function<void(const MenuItem*, int)> add = [&](const MenuItem* parent, int depth) {
        // Each call scans the whole list for the children of one parent, so siblings keep the
        // model's order and the work grows with the square of the item count.
        for (const auto& item : menu.Items()) {
            // A skipped popup item is not descended into, so its children stay out of the tree
            // too.
            if (item->Parent != parent || item->Popup) continue;
            if (item->Separator && depth > 0) continue;
            RightsNode n;
            n.Text = item->Separator ? QStringLiteral("-") : WithoutAmpersands(item->Caption);
            // The name is kept as it is, since MarkTree and Save match rows by it; the caption is
            // for display.
            n.Name = item->Name;
            n.Depth = depth;
            tree.Add(n);
            add(item.get(), depth + 1);
        }
    };
    add(nullptr, 0);
    return tree;
}

RightsTree BuildActionTree(const ActionList& actions) {
    RightsTree tree(RightsTreeKind::Actions);
    std::vector<std::pair<QStringList, const ActionItem*>> keyed;
    // The category is compared with its ampersands, and they are dropped from the shown text
    // alone. The pointers need to last until BuildGrouped has copied the texts into nodes.
    for (const auto& a : actions.Items()) keyed.push_back({{a->Category, a->Name, a->Caption}, a.get()});
    BuildGrouped<ActionItem>(
        tree, std::move(keyed), [](const ActionItem& a) { return WithoutAmpersands(a.Category); },
        [](const ActionItem& a) {
            RightsNode n;
            n.Text = WithoutAmpersands(a.Caption);
            n.Name = a.Name;
            return n;
        },
        false);
    return tree;
}

RightsTree BuildControlsTree(const std::vector<TACCollectionItem>& items) {
    RightsTree tree(RightsTreeKind::Controls);
    std::vector<std::pair<QStringList, const TACCollectionItem*>> keyed;
    for (const TACCollectionItem& c : items) keyed.push_back({{c.GroupName, c.Caption, c.FormName, c.CompName}, &c});
    BuildGrouped<TACCollectionItem>(
        tree, std::move(keyed), [](const TACCollectionItem& c) { return c.GroupName; },
        [](const TACCollectionItem& c) {
            RightsNode n;
            n.Text = c.Caption;
            n.Name = c.CompName;
            n.FormName = c.FormName;
            return n;
        },
        true);
    return tree;
}

void MarkTree(RightsTree& tree, const RightsRows& own, const RightsRows* profile) {
    const auto found = [&](const RightsRows& rows, const RightsNode& n) {
        // A control is known by form and name together, so the same control name on two forms
        // gives two separate rights. Both lookups respect letter case.
        return tree.Kind() == RightsTreeKind::Controls ? rows.Controls.count({n.FormName, n.Name}) > 0
                                                       : rows.Names.count(n.Name) > 0;
    };
    for (int i = 0; i < static_cast<int>(tree.Nodes().size()); ++i) {
        const RightsNode& n = tree.Nodes()[static_cast<size_t>(i)];
        int state = found(own, n) ? 1 : 0;
        // The profile is tested last and wins: a name in both sets goes to 1 and then 2, so the
        // next Save leaves it out of the user's own rows.
        if (profile != nullptr && found(*profile, n)) state = 2;
        tree.SetState(i, state);
    }
}

// ---------------------------------------------------------------- editor

TUserPermis::TUserPermis(TACDefine& access, RightsSubject subject) : access_(access), subject_(std::move(subject)) {
    // A missing source leaves the default empty tree of the right kind, over which Load and Save
    // simply loop zero times.
    if (access_.Menu != nullptr) Menu = BuildMenuTree(*access_.Menu);
    if (access_.Actions != nullptr) Actions = BuildActionTree(*access_.Actions);
    if (!access_.ExtraRight.empty()) Controls = BuildControlsTree(access_.ExtraRight);
}

QString TUserPermis::NoMenuText(TACDefine& access) {
    return access.services().Tr(Pt("Aplicação não possui menu no Form principal e não foi atribuido um "
                                    "Actionlist/ActionManager/ActionMainManuBar !"));
}

RightsTree& TUserPermis::Tree(RightsTreeKind kind) {
    switch (kind) {
        case RightsTreeKind::Actions:
            return Actions;
        case RightsTreeKind::Controls:
            return Controls;
        case RightsTreeKind::Menu:
            break;
    }
    return Menu;
}

RightsRows TUserPermis::ReadRows(int id) {
    RightsRows rows;
    const std::vector<SqlParam> params{{QStringLiteral("IdUser"), id},
                                       {QStringLiteral("Modulo"), access_.ApplicationID}};
    const QString rights = access_.TableRights;
    // A table name cannot be bound as a parameter and has to be joined into the SQL text, hence
    // the check before its use.
    CheckSqlName(rights);
    {
        auto q = access_.OpenQuery(
            QStringLiteral("Select * from ") + rights + QStringLiteral(" Where IdUser = :IdUser and Modulo = :Modulo"),
            params);
        // A null query counts as no rows, and the set folds repeated names into one.
        for (; q != nullptr && !q->Eof(); q->Next()) rows.Names.insert(RowText(*q, "ObjName"));
    }
    // Control rights live in a second table, named as the first plus "EX", because they need the
    // form name as well.
    auto q = access_.OpenQuery(
        QStringLiteral("Select * from ") + rights + QStringLiteral("EX Where IdUser = :IdUser and Modulo = :Modulo"),
        params);
    for (; q != nullptr && !q->Eof(); q->Next()) rows.Controls.insert({RowText(*q, "FormName"), RowText(*q, "ObjName")});
    return rows;
}

void TUserPermis::Load() {
    const RightsRows own = ReadRows(subject_.Id);
    // A profile inherits nothing; a user without a profile neither.
    std::optional<RightsRows> profile;
    if (!subject_.IsProfile && subject_.ProfileId > 0) profile = ReadRows(subject_.ProfileId);
    // Marking overwrites the state of all nodes, so loading again discards clicks that were not
    // saved.
    for (RightsTree* tree : {&Actions, &Menu, &Controls}) MarkTree(*tree, own, profile ? &*profile : nullptr);
}

void TUserPermis::Save() {
    const QString rights = access_.TableRights;
    CheckSqlName(rights);
    const SqlParam id{QStringLiteral("IdUser"), subject_.Id};
    const SqlParam modulo{QStringLiteral("Modulo"), access_.ApplicationID};
    access_.InTransaction([&] {
        // Both deletes are limited to this subject and application, and must precede the inserts
        // or they would remove the new rows as well.
        access_.ExecuteSQL(
            QStringLiteral("Delete from ") + rights + QStringLiteral(" Where IdUser = :IdUser and Modulo = :Modulo"),
            {id, modulo});
        access_.ExecuteSQL(
            QStringLiteral("Delete from ") + rights + QStringLiteral("EX Where IdUser = :IdUser and Modulo = :Modulo"),
            {id, modulo});
        // Menu and action names share one table with nothing to tell them apart, so a name found
        // in both trees is marked in both at the next Load. Of three nodes in states 1, 2 and 0,
        // one row is written.
        for (const RightsTree* tree : {&Menu, &Actions})
            for (const RightsNode& n : tree->Nodes())
                if (n.State == 1 && !n.Group)
                    access_.ExecuteSQL(QStringLiteral("Insert into ") + rights +
                                           QStringLiteral(" (IdUser, Modulo, ObjName) Values (:IdUser, :Modulo, :ObjName)"),
                                       {id, modulo, {QStringLiteral("ObjName"), n.Name}});
        for (const RightsNode& n : Controls.Nodes())
            if (n.State == 1 && !n.Group)
                access_.ExecuteSQL(
                    QStringLiteral("Insert into ") + rights +
                        QStringLiteral("EX (IdUser, Modulo, FormName, ObjName) Values (:IdUser, :Modulo, :FormName, "
                                       ":ObjName)"),
                    {id, modulo, {QStringLiteral("FormName"), n.FormName}, {QStringLiteral("ObjName"), n.Name}});
    });
}

}  // namespace quarvel
