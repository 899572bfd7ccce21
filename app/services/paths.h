#pragma once
// Where the program keeps its data and settings, and what it runs on.
//
//   data folder      $XDG_DATA_HOME/Quarvel/ (default ~/.local/share/Quarvel/),
//                    made when missing (0700); the program's own folder when
//                    it cannot be made. It holds the database, "Quarvel.Ini",
//                    the dictionary, the backups and the report layouts.
//   settings file    $XDG_CONFIG_HOME/quarvel/quarvel.ini (default
//                    ~/.config/quarvel/), 0600 in a folder 0700.
//   temporary folder $TMPDIR when set, else /tmp (the file seam's).
//
// Every folder is given with a trailing "/". The Windows questions have
// fixed answers here: Vista or later, not a 32-bit process on 64 bits, no
// drive letter.

#include <QChar>
#include <QString>

namespace quarvel {

// The database component's name: "Quarvel" ("Quarvel.Ini", "Quarvel.VRD").
inline constexpr const char* kDatabaseName = "Quarvel";

namespace paths {

QString AplicationDataPath();
// The data folder + kDatabaseName + ".Ini".
QString IniFileBase();
QString PegaPastaTemp();
// Programs of this user: ~/.local/opt/.
QString PegaPastaProgramas();
QString PegaPastaSistema();
QChar GetWindowsDrive();
bool IsVistaOrLater();
bool IsWow64();
// The user's desktop folder (XDG_DESKTOP_DIR of the user's folders, else
// ~/Desktop), without a trailing delimiter.
QString DesktopFolder();
// "a.b.c.d" of the build.
QString GetVersion();
// Orders two "a.b.c.d" versions part by part as integers (a part missing
// or not a number counts 0): below 0 when a is older, 0 when equal, above
// 0 when newer. So 1.1.0.0 is newer than 1.0.10.0, and 10.0.0.0 newer than
// 9.0.0.0, as neither the text order nor the number of the joined digits
// has them.
int CompareVersions(const QString& a, const QString& b);
// The n-th word (from 1) of text split at every blank; the whole text when
// it has fewer than n words (two blanks in a row give an empty word).
QString Palavra(const QString& text, int n);

QString SettingsFolder();
QString SettingsFile();

}  // namespace paths

}  // namespace quarvel
