/*
 * Writes a desktop entry file that starts the program. The path is worked out first, since without
 * a desktop folder nothing is written, then the icon is put in place, the entry's text is built
 * line by line and saved as a whole. ExecArgument and Plain keep a path or title from breaking the
 * entry's line format.
 */
#include "app/shell/desktop_shortcut.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "app/services/paths.h"
#include "app/services/services.h"
#include "app/services/stored_items.h"

namespace quarvel {

namespace {

// A value of the entry's Exec key: quoted, with the characters the
// desktop entry format reserves escaped.
QString ExecArgument(const QString& path) {
    // Two escapes are layered here. A folder "a$b" becomes a\$b in the loop and a\\$b after the
    // doubling; a backslash in the path itself ends as four. The doubling must follow the loop, or
    // the backslashes the loop adds would stay single.
    QString quoted;
    for (const QChar c : path) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        quoted += c;
    }
    // The entry's own escape of a backslash, then "%" as "%%".
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// A string value: no line breaks.
QString Plain(QString value) {
    // A line break inside a value would end its key and start a new line of the entry, so each
    // becomes a space.
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return value;
}

}  // namespace

QString DesktopShortcutPath(Services& services) {
    const QString desktop = paths::DesktopFolder();
    if (desktop.isEmpty()) return {};
    return desktop + QLatin1Char('/') + services.Tr(Pt("Perdanova")) + QStringLiteral(".desktop");
}

bool CriarAtalhoDeskTop(Services& services, const QString& programFile) {
    const QString entry = DesktopShortcutPath(services);
    if (entry.isEmpty()) return false;
    QDir().mkpath(QFileInfo(entry).absolutePath());
    if (QFileInfo::exists(entry)) QFile::remove(entry);
    const QString icon = services.AplicationDataPath() + QStringLiteral("Quarvel.ico");
    if (!QFileInfo::exists(icon)) {
        QFile out(icon);
        const QByteArray data = StoredItemContent(65);
        if (!data.isEmpty() && out.open(QIODevice::WriteOnly)) out.write(data);
    }
    const QFileInfo program(programFile);
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + Plain(services.Tr(Pt("Perdanova"))) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + ExecArgument(program.absoluteFilePath()) + QLatin1Char('\n');
    text += QStringLiteral("Path=") + Plain(program.absolutePath()) + QLatin1Char('\n');
    text += QStringLiteral("Icon=") + Plain(icon) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    QSaveFile file(entry);
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-made entry under the final name.
    bool written = file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
    // The desktop runs only entries that are executable.
    if (written)
        written = QFile::setPermissions(entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                   QFileDevice::ExeOther);
    services.Config().WriteString(QStringLiteral("Config"), QStringLiteral("CriaIcon"), QStringLiteral("Não"));
    return written;
}

}  // namespace quarvel
