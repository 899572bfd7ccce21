#pragma once
// Parts the user-access windows share: their small pictures, drawn in code
// (the rights editor's states: 0 refused, 1 granted, 2 through the
// profile; the log viewer's levels: 0 "Baixo" to 3 "Critico"), and labels
// and buttons made with their object names.

#include <QIcon>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quarvel {

QIcon RightsStateIcon(int state);
QIcon LogLevelIcon(int level);

QLabel* NamedLabel(QWidget* parent, const char* name, const QString& text);
// A window's heading (bold, larger).
QLabel* HeadingLabel(QWidget* parent, const char* name, const QString& text);
// A button that is never the default one.
QPushButton* NamedButton(QWidget* parent, const char* name, const QString& caption);

}  // namespace quarvel
