#pragma once
// The files the program carries inside itself, each reached by its index
// with its name and file name: the room-board pictures of both icon themes,
// small icons, the dictionary "lang.lng", the icon and the logo. They are
// Qt resources compiled into the program (":/stored/" + file name), made
// at build time from this project's own sources (tools/langgen,
// tools/artgen).
//
// Items that only serve on another system (libraries, help files,
// certificates, a compatibility database) are not carried; their indexes
// stay in the table with no content, so no other index moves.

#include <QByteArray>
#include <QString>
#include <span>

namespace quarvel {

struct StoredItem {
    int Index;
    const char* Name;
    const char* FileName;
};

// Every index of the collection, in index order.
std::span<const StoredItem> StoredItemTable();
// The item at index; null when the index names none.
const StoredItem* FindStoredItem(int index);
// The item's content; empty when the program does not carry it.
QByteArray StoredItemContent(int index);
// Any other carried picture by its name under ":/stored/": the language
// flags "flags/N.png" (ListaBandeiras, N the list), the central form's image
// list "menu/N.png" (MenuListaImagens) and the log levels "levels/N.png".
// Empty when there is none.
QByteArray StoredResource(const QString& name);

// The room-board icon theme marked in the main window's menu.
enum class IconTheme { None, Classico, NovoModelo };

// The stored picture a room-board image name stands for in a theme
// ("Imag5" → 5 in "Clássico", 63 in "Novo Modelo"); 0 for any other name,
// and with no theme marked.
int GetStoredItem(const QString& name, IconTheme theme);

// The dictionary's stored item.
inline constexpr int kStoredDictionary = 13;

}  // namespace quarvel
