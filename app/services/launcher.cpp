#include "app/services/launcher.h"

#include <QProcess>
#include <QStandardPaths>

namespace quarvel {

bool SystemLauncher::Start(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

QString SystemLauncher::Find(const QString& program) { return QStandardPaths::findExecutable(program); }

}  // namespace quarvel
