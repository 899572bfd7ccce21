#pragma once
// The main menu and the board's popup menu as data: one table of every
// item, in order, with its caption, its item name (the name rights are
// stored under) and its depth. The main window builds its menu bar and
// popup menu from the menu model made from this table, and the user access
// governs the same model.

#include <span>

#include "app/access/menu_model.h"
#include "app/services/text.h"

namespace quarvel {

enum class MenuKind { Main, Popup };

struct MenuEntry {
    MenuKind Menu = MenuKind::Main;
    // 0 for a menu of the bar (or an item of the popup menu), 1 for its
    // items, and so on.
    int Depth = 0;
    Phrase Caption{""};
    const char* Name = "";
    // Hidden until something shows it (the security items until a login).
    bool Hidden = false;
};

// The popup menu's object name.
inline constexpr const char* kMainPopupMenu = "MainPopupMenu";

std::span<const MenuEntry> MainMenuTable();

// Adds every entry of the table to model, in order: a main-menu item under
// the last entry one level up, a popup item flagged Popup.
void BuildMenuModel(MenuModel& model);

// A command that writes an access line while a user is logged in: the
// item whose right it tests, and the line's fixed text, which names the
// item and its menu (the user's name and login follow it).
struct AccessLineEntry {
    const char* Item;
    Phrase Text;
};

std::span<const AccessLineEntry> AccessLineTable();
// The fixed text of the item's access line; null for an item that writes
// none.
const Phrase* AccessLineText(const QString& itemName);

// The items whose submenu holds other items (they run no command).
bool HasChildren(const MenuModel& model, const MenuItem& item);

}  // namespace quarvel
