/*
 * Keeps named menu items and actions in the order they were added and finds them by exact name
 * through one shared search.
 */
#include "app/access/menu_model.h"

namespace quarvel {

namespace {

template <typename Item>
Item* FindByName(const std::vector<std::unique_ptr<Item>>& items, const QString& name) {
    // Unnamed items, such as separators may be, are never found. With duplicate names the first
    // one added wins.
    if (name.isEmpty()) return nullptr;
    for (const auto& item : items)
        if (item->Name == name) return item.get();
    return nullptr;
}

}  // namespace

MenuItem& MenuModel::Add(const QString& name, MenuItem* parent, bool popup, bool separator) {
    auto item = std::make_unique<MenuItem>();
    item->Name = name;
    item->Parent = parent;
    item->Popup = popup;
    item->Separator = separator;
    // The list owns items through pointers, so references returned earlier and Parent links stay
    // valid when it grows.
    items_.push_back(std::move(item));
    return *items_.back();
}

MenuItem* MenuModel::Find(const QString& name) const { return FindByName(items_, name); }

ActionItem& ActionList::Add(const QString& name) {
    auto item = std::make_unique<ActionItem>();
    item->Name = name;
    items_.push_back(std::move(item));
    return *items_.back();
}

ActionItem* ActionList::Find(const QString& name) const { return FindByName(items_, name); }

}  // namespace quarvel
