#pragma once
// The rights editor's logic (TUserPermis), without widgets: three trees of
// switches (the main menu, the actions, the extra controls), what the
// rights rows already grant marked on them, the click rules, and the rows
// a save writes. The window binds one QTreeWidget to each tree.
//
// Node states: 0 refused, 1 granted, 2 granted through the user's profile
// (a user's own rows never hold it; it is shown, not written). The state
// is also the node's picture; group nodes of the action and controls trees
// always show picture 2.
//
// Rules of a click (the selected node):
//  - menu: state 2 does not change; 0 grants the node and every node above
//    it (a granted item must be reachable through its menus); 1 refuses the
//    node, and a node with children refuses its whole subtree, profile
//    nodes included (they show refused until the window opens again: the
//    profile's own rows are not touched);
//  - actions and controls: group nodes do not change; 0 and 1 swap; 2
//    stays;
//  - grant all and refuse all: every node below state 2, groups apart.
//
// Saving deletes the subject's rows of both rights tables for the
// application and inserts one row per node in state 1, in tree order, in
// one transaction: a failure leaves the rows as they were.

#include <QString>
#include <set>
#include <utility>
#include <vector>

#include "app/access/access_control.h"

namespace quarvel {

enum class RightsTreeKind { Menu, Actions, Controls };

struct RightsNode {
    QString Text;
    // The menu item's, action's or control's name; "Grupo" for a group.
    QString Name;
    // Controls only: the form that holds the control ("Grupo" for a group).
    QString FormName;
    int State = 0;
    bool Group = false;
    int Depth = 0;
};

class RightsTree {
public:
    explicit RightsTree(RightsTreeKind kind = RightsTreeKind::Menu) : kind_(kind) {}

    RightsTreeKind Kind() const { return kind_; }
    // Every node, in tree order (a node, then its subtree).
    const std::vector<RightsNode>& Nodes() const { return nodes_; }
    bool Empty() const { return nodes_.empty(); }
    int Add(RightsNode node);
    // -1 for a top-level node.
    int Parent(int i) const;
    bool HasChildren(int i) const;
    // One past the last node of i's subtree.
    int SubtreeEnd(int i) const;
    int Image(int i) const;

    // The click rules above (i out of range: nothing).
    void Click(int i);
    // Grant all (true) or refuse all (false).
    void SetAll(bool grant);
    // Sets a node's state (marking).
    void SetState(int i, int state) { nodes_.at(static_cast<size_t>(i)).State = state; }

private:
    RightsTreeKind kind_;
    std::vector<RightsNode> nodes_;
};

// The trees, as the editor builds them.
// The main menu's items (popup items apart), captions without "&"; a
// top-level separator shows as "-", deeper ones are skipped.
RightsTree BuildMenuTree(const MenuModel& menu);
// A group per category (sorted by category, name and caption), each action
// under it.
RightsTree BuildActionTree(const ActionList& actions);
// A group per group name (sorted by group, caption, form and control),
// each control under it; captions are kept as they are.
RightsTree BuildControlsTree(const std::vector<TACCollectionItem>& items);

// The rights rows of one subject, as the editor reads and writes them.
struct RightsRows {
    std::set<QString> Names;
    // (form name, control name).
    std::set<std::pair<QString, QString>> Controls;
};

// Marks a tree from the subject's own rows, then from the profile's
// (state 2), when a profile is given.
void MarkTree(RightsTree& tree, const RightsRows& own, const RightsRows* profile);

// Whom the editor edits.
struct RightsSubject {
    int Id = 0;
    // The user's login, or the profile's name.
    QString Name;
    bool IsProfile = false;
    // A user's profile (0: none).
    int ProfileId = 0;
};

class TUserPermis {
public:
    // Builds the trees from the access's menu, actions and extra rights.
    TUserPermis(TACDefine& access, RightsSubject subject);

    // The error the editor shows when the owner has neither a main menu nor
    // an action list (the window is then empty).
    static QString NoMenuText(TACDefine& access);
    bool HasMenuOrActions() const { return access_.Menu != nullptr || access_.Actions != nullptr; }

    // Reads the subject's rows (and, for a user with a profile, the
    // profile's) and marks the trees.
    void Load();
    // Rewrites the subject's rows in one transaction.
    void Save();

    const RightsSubject& Subject() const { return subject_; }
    TACDefine& Access() { return access_; }
    RightsTree& Tree(RightsTreeKind kind);
    RightsTree Menu{RightsTreeKind::Menu};
    RightsTree Actions{RightsTreeKind::Actions};
    RightsTree Controls{RightsTreeKind::Controls};

private:
    RightsRows ReadRows(int id);

    TACDefine& access_;
    RightsSubject subject_;
};

}  // namespace quarvel
