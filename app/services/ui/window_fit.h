#pragma once
// Windows drawn for a Windows font meet larger fonts here: a window is at
// least as wide as its title needs in the title bar (the text in the title
// font, beside the window manager's icon and buttons), and a control at
// least as wide as its text needs. The windows' designed sizes stay the least sizes.

class QWidget;
class QAbstractButton;
class QLabel;
class QComboBox;

namespace quarvel {

// The title bar's icon and buttons beside the title, in pixels.
constexpr int kTitleBarAllowance = 128;

// The width the window's title needs in its title bar.
int TitleBarWidth(const QWidget& window);
// A fixed-size window widened to show its title whole (its height kept);
// any other window's least width raised to it.
void WidenForTitle(QWidget& window);
// The control widened, at its place, to show its text whole.
void WidenToText(QLabel& label);
void WidenToText(QAbstractButton& button);
void WidenToText(QComboBox& combo);

}  // namespace quarvel
