/*
 * Starts other programs through QProcess: Start and StartIn detach the program and return without
 * waiting for its end, while Run blocks and collects its exit code and output.
 */
#include "app/services/launcher.h"

#include <QProcess>
#include <QStandardPaths>

#include "app/services/translation.h"

namespace quarvel {

QString MissingProgramText(TranslationLookup& lang) {
    return lang.Tr(Pt("Você deve instalar um programa específico no seu computador para poder realizar este "
                      "procedimento!"));
}

bool SystemLauncher::Start(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

bool SystemLauncher::StartIn(const QString& program, const QStringList& arguments, const QString& folder) {
    return QProcess::startDetached(program, arguments, folder);
}

int SystemLauncher::Run(const QString& program, const QStringList& arguments, const QByteArray& input,
                        QByteArray* output) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted()) return -1;
    process.write(input);
    // Closing the channel gives the program its end of input; one that reads to the end would
    // otherwise wait until the time runs out.
    process.closeWriteChannel();
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    // A crashed program still leaves its output here, though the result is -1.
    if (output != nullptr) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

QString SystemLauncher::Find(const QString& program) { return QStandardPaths::findExecutable(program); }

}  // namespace quarvel
