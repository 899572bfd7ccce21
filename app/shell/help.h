#pragma once
// The program's help: one HTML manual carried inside the program (stored
// item 3, "Quarvel.html"), written into the data folder and opened in the
// default browser.
//
// Settings: "Config"/"NewHelp" is 21 once this program's manual was
// written; "Web"/"Site" the publisher's site, whose "Langs/Quarvel/" page
// serves the other languages (none while it is empty).

#include <QString>

namespace quarvel {

class Services;
class Web;

inline constexpr int kHelpLevel = 21;
inline constexpr const char* kManualFile = "Quarvel.html";

// The manual's path in the data folder.
QString ManualPath(Services& services);
// CriarAjuda: the manual written over the one in the data folder, then
// "NewHelp" 21. False when it could not be written.
bool CriarAjuda(Services& services);
// ConteudoAjuda: in Portuguese the manual (written first when missing);
// in another language the site's language page when a site is set, else
// the manual.
void ConteudoAjuda(Services& services, Web& web);

}  // namespace quarvel
