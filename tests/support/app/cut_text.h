#pragma once
// The texts a window shows cut off. The windows were drawn for a Windows
// font; under a larger font a label, a button or a combo box's text may no
// longer fit the room its widget was given, and a window's title may not
// fit its title bar. The check walks a window at its shown size and lists
// every such text, measured with the widget's own font against the
// widget's room:
//   - a label (plain or rich text, mnemonics drawn without their "&"): one
//     line wider than its contents, or a word-wrapped text taller than them;
//   - a push button: text and icon with the style's margins wider than the
//     button; a check box or radio button: its size hint wider than it;
//   - a combo box: the text it shows wider than its edit field;
//   - a group box's title, a tab's text (Qt elides it);
//   - the window's title with the title bar's buttons and icon (an
//     allowance of kTitleBarAllowance pixels) wider than the window.
// Hidden widgets, and those outside the window's visible area, are not
// looked at.

#include <QString>
#include <vector>

class QWidget;

namespace vrd::test {

struct CutText {
    QString Widget;  // object name (class name when it has none)
    QString Text;
    int Needed = 0;  // pixels the text needs
    int Room = 0;    // pixels it has
};

// The title bar's icon and buttons beside the title.
constexpr int kTitleBarAllowance = 120;

std::vector<CutText> FindCutTexts(QWidget& window);

// One line per cut text, for a test's failure message.
QString Describe(const std::vector<CutText>& cut);

}  // namespace vrd::test
