#pragma once
// The main window's second ways into a command follow the main-menu items
// the rights switch: each target (a toolbar button, a drop-down panel's
// button or a popup-menu item) takes the enabled state of its main-menu
// source. And where a toolbar button's drop-down panel floats.

#include <QString>
#include <span>

#include "app/access/menu_model.h"

namespace quarvel {

struct ButtonSource {
    const char* Target;
    const char* Source;
};

// The targets and their sources, in the order they are set.
std::span<const ButtonSource> ButtonSources();

// MenuButVisiv over the menu model: "InstalarCertDig" hidden (installing
// the maker's certificates is not built: trusting a maker's root authority
// for one program is unsafe), then every target the model holds takes its
// source's Enabled. Targets the model lacks (the toolbar buttons) are the
// window's (ButtonSources).
void MenuButVisiv(MenuModel& menu);

// A rectangle by its four edges, as the screen gives a button's.
struct EdgeRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const EdgeRect&) const = default;
};

// Where the drop-down panel of a button floats: "Up", "Down", "Right",
// "Left" around the button for count buttons; any other word over the
// button itself.
EdgeRect MenuButtonRect(const EdgeRect& button, const QString& direction, int count);

}  // namespace quarvel
