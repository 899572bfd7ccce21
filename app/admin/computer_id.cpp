/*
 * Finds the eight-digit identifier by trying the machine-id files, then the settings, then a
 * random draw that is stored. The overload without a machine identifier reads the files and passes
 * the result, empty or not, to the other, which picks the source.
 */
#include "app/admin/computer_id.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <mutex>

#include "app/services/settings.h"

namespace quarvel {

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kComputerId = QStringLiteral("ComputerId");

// Lower-case digits fail here, so callers trim and upper-case the text first.
bool IsComputerId(const QString& text) {
    static const QRegularExpression eightHex(QStringLiteral("^[0-9A-F]{8}$"));
    return eightHex.match(text).hasMatch();
}

}  // namespace

std::optional<std::string> ReadWholeFile(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // A machine identifier is 33 bytes; anything far longer is not one.
    const QByteArray bytes = file.read(4096);
    return bytes.toStdString();
}

QString MachineComputerId(const FileReader& read) {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        const std::optional<std::string> text = read(path);
        if (!text) continue;
        // A file holding "3f9a07c2b1" gives "3F9A07C2"; one with fewer than eight digits fails the
        // check and the next path is tried.
        const QString id = QString::fromStdString(*text).trimmed().left(8).toUpper();
        if (IsComputerId(id)) return id;
    }
    return {};
}

QString ComputerIdFor(Settings& settings, const QString& machineId) {
    if (!machineId.isEmpty()) return machineId;
    const QString kept = settings.ReadString(kConfig, kComputerId).trimmed().toUpper();
    if (IsComputerId(kept)) return kept;
    // Padded with zeros to eight places: a draw of 0x1A2B becomes "00001A2B", which IsComputerId
    // accepts at the next start.
    const QString drawn =
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')).toUpper();
    settings.WriteString(kConfig, kComputerId, drawn);
    return drawn;
}

QString ComputerIdFor(Settings& settings) {
    static std::once_flag once;
    static QString machineId;
    std::call_once(once, [] { machineId = MachineComputerId(ReadWholeFile); });
    return ComputerIdFor(settings, machineId);
}

}  // namespace quarvel
