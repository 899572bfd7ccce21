#pragma once
// Other programs: the browser, the mail client, any program a command
// starts. They are started with an argument list, never one joined command
// line, so no text given can change what runs; the program does not wait
// for them. Tests put a recording launcher in its place.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace quarvel {

class TranslationLookup;

// That a program this command needs is not installed, translated.
QString MissingProgramText(TranslationLookup& lang);

class ProcessLauncher {
public:
    virtual ~ProcessLauncher() = default;
    // Starts program with arguments and does not wait; true when it started.
    virtual bool Start(const QString& program, const QStringList& arguments) = 0;
    // Start, in folder as the program's working folder (empty: this
    // program's).
    virtual bool StartIn(const QString& program, const QStringList& arguments, const QString& folder) {
        return Start(program, arguments);
    }
    // The path of an installed program found on the search path, empty
    // when there is none.
    virtual QString Find(const QString& program) = 0;
    // Runs program with arguments to its end, giving it input on its
    // standard input (a password goes there, never into an argument);
    // its standard output goes into output when given. The exit code, or
    // -1 when it could not start or did not end within a minute.
    virtual int Run(const QString& program, const QStringList& arguments, const QByteArray& input,
                    QByteArray* output) {
        return -1;
    }
};

class SystemLauncher : public ProcessLauncher {
public:
    bool Start(const QString& program, const QStringList& arguments) override;
    bool StartIn(const QString& program, const QStringList& arguments, const QString& folder) override;
    QString Find(const QString& program) override;
    int Run(const QString& program, const QStringList& arguments, const QByteArray& input,
            QByteArray* output) override;
};

}  // namespace quarvel
