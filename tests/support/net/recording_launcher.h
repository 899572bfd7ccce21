#pragma once
// A process launcher that starts nothing: it keeps every program and
// argument list it was asked to start, and answers which programs are
// "installed".

#include <QString>
#include <QStringList>
#include <set>
#include <vector>

#include "app/services/launcher.h"

namespace vrd::test {

struct LaunchRecord {
    QString Program;
    QStringList Arguments;
    QString Folder;
};

class RecordingLauncher : public quarvel::ProcessLauncher {
public:
    bool Start(const QString& program, const QStringList& arguments) override {
        Started.push_back({program, arguments, QString()});
        return StartSucceeds;
    }
    bool StartIn(const QString& program, const QStringList& arguments, const QString& folder) override {
        Started.push_back({program, arguments, folder});
        return StartSucceeds;
    }
    QString Find(const QString& program) override {
        return Installed.count(program) != 0 ? QStringLiteral("/usr/bin/") + program : QString();
    }
    std::vector<LaunchRecord> Started;
    std::set<QString> Installed{QStringLiteral("xdg-open"), QStringLiteral("xdg-email")};
    bool StartSucceeds = true;
};

}  // namespace vrd::test
