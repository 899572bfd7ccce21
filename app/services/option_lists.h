#pragma once
// The option lists of the central form and the rules of the option dialog
// (GroupBoxDialog), apart from its window.
//
// ListGroupBox holds named items; the first line of an item is the
// question, shown as the window's caption, and every further line is one
// option. Building the list for a key joins the lines of every item of
// that name in order (two items of one name are concatenated), takes the
// first line as the caption, drops empty options (they do not count in the
// indexes) and translates the rest; an unknown key gives no caption and no
// options, and OK then stores -1. The stored lists are the program's 48, in
// their stored order and wording ("Filtar Registros ...", "... e Ordenar
// Código" included); they stay changeable for the run, as the language
// set-up blanks and restores some lines.
//
// Layout (pixels): the radio group 198 x 40 at 6,8; wider at 10 pixels per
// character of the longest translated option when that is more; with more
// than one option the group is 20 x options + 20 high, the window the
// group + 17 wide and the group + 71 high (else the size of the default
// group). Cancel (95 x 25) at the group's width - 90, OK 102 pixels to its
// left, both at the group's height + 15. Their glyphs are the images 32 and
// 69 of the central form's image list, the window's icon image 77.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "app/services/text.h"

namespace quarvel {

struct OptionListItem {
    QString Key;
    QStringList Lines;
};

// The images of the central form's list MenuListaImagens that the dialogs
// use.
inline constexpr int kImageCancel = 32;
inline constexpr int kImageOK = 69;
inline constexpr int kImageOptions = 77;

struct BuiltOptions {
    QString Caption;
    QStringList Options;
    // The length of the longest option, in characters.
    int Longest = 0;
};

struct GroupBoxLayout {
    int GroupLeft = 6, GroupTop = 8, GroupWidth = 198, GroupHeight = 40;
    int WindowWidth = 0, WindowHeight = 0;
    int ButtonWidth = 95, ButtonHeight = 25, ButtonTop = 0, CancelLeft = 0, OKLeft = 0;
};

class OptionLists {
public:
    // The stored lists.
    OptionLists();
    std::vector<OptionListItem> Items;

    // translate: the translation of one phrase (the central form's).
    BuiltOptions Build(const QString& key, const std::function<QString(const QString&)>& translate) const;
};

// leastWindowWidth: the window at least this wide (its title), the group
// and the buttons widened with it.
GroupBoxLayout LayOutGroupBox(int longest, int optionCount, int leastWindowWidth = 0);

}  // namespace quarvel
