#pragma once
// The items that rights govern, as the user access sees them: a tree of
// named menu items (the main window mirrors it onto its actions and menus)
// and an optional flat list of actions. The core sets Enabled and Visible
// and binds clicks; it never touches a widget.
//
// Items are kept in the order they were added, which is the order rights
// are applied in. A menu's root has no item: a top item has no parent.

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace quarvel {

struct MenuItem {
    QString Name;
    // What the window shows ("&" marks the mnemonic); empty for a
    // separator.
    QString Caption;
    MenuItem* Parent = nullptr;
    bool Separator = false;
    // The item belongs to a popup menu: rights leave it alone.
    bool Popup = false;
    bool Enabled = true;
    bool Visible = true;
    // The item's tick (an option the user switches on or off).
    bool Checked = false;
    // What a click runs (the administration items are bound by the
    // component).
    std::function<void()> OnClick;
};

class MenuModel {
public:
    MenuItem& Add(const QString& name, MenuItem* parent = nullptr, bool popup = false, bool separator = false);
    // nullptr when no item has that name (letter case as written).
    MenuItem* Find(const QString& name) const;
    const std::vector<std::unique_ptr<MenuItem>>& Items() const { return items_; }

private:
    std::vector<std::unique_ptr<MenuItem>> items_;
};

struct ActionItem {
    QString Name;
    // What the rights editor shows: the caption under its category.
    QString Caption;
    QString Category;
    bool Enabled = true;
    bool Visible = true;
    std::function<void()> OnExecute;
};

class ActionList {
public:
    ActionItem& Add(const QString& name);
    ActionItem* Find(const QString& name) const;
    const std::vector<std::unique_ptr<ActionItem>>& Items() const { return items_; }

private:
    std::vector<std::unique_ptr<ActionItem>> items_;
};

}  // namespace quarvel
