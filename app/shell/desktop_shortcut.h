#pragma once
// The shortcut to the program on the user's desktop: an XDG desktop entry
// named after the translated program title ("Perdanova.desktop"), starting
// the program file in its folder, with the program's icon ("Quarvel.ico",
// stored item 65, written into the data folder when missing). An entry of
// that name is replaced; one made under another title (another language)
// stays. Then "Config"/"CriaIcon" is "Não". Failures are not reported.

#include <QString>

namespace quarvel {

class Services;

// The entry's path; empty when the desktop folder is unknown.
QString DesktopShortcutPath(Services& services);
// CriarAtalhoDeskTopExecute for the program file programFile.
bool CriarAtalhoDeskTop(Services& services, const QString& programFile);

}  // namespace quarvel
