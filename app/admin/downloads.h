#pragma once
// Files fetched from the publisher's server, and the program's own update.
//
// A download asks first, waits for the internet (asking again while it is
// absent), and runs in the wait window: "Abrindo conexão...", then the bytes
// received, the speed once a whole second has passed, and the main window's
// percentage. The main window and the board are disabled meanwhile and the
// board is reloaded after it, however it ended. A file is written under a
// temporary name and renamed only when whole, so a failure or a Cancel
// leaves the previous file and no partial one, and nothing half-fetched is
// ever opened.
//
// With the date check, the server's Last-Modified (else its Date) must be
// later than the running program file's modification time, compared in
// UTC; an unreadable date counts as not newer, and then nothing is
// fetched.
//
// The update. "Web"/"UpdateURL" is the folder of program updates and
// "UpdateFile" the update's name (CryptMSG holds these roles, with the
// questions, the names the launcher refuses and the leftovers ExcluirDownloads
// deletes); empty, there are no updates. The update
// file is the new program itself. It is started (as the installer of the
// new version, "--install") only when "UpdateFile" + ".sig" on the server
// holds an Ed25519 detached signature of it that "Web"/"UpdatePublicKey"
// (base64) verifies; otherwise it is deleted and the user told why. No key
// is written in the program: without one nothing is started.
//
// The update alert runs once per run on a worker (the desks' job 4): while
// the main window is not closing, its menu item carries the tick and the
// internet is there, a HEAD of the update; when the server's file is newer
// the question (30 seconds, then No) is asked on the user-interface thread.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

#include "app/services/crypt_msg.h"
#include "app/services/net_transfer.h"

namespace quarvel {

class ProcessLauncher;
class Services;
class TDM;
class Web;

// Whether the server's copy is newer than a file modified at fileTimeUtc:
// its Last-Modified, else its Date; false when neither can be read.
bool ServerFileNewer(const HttpHeadResult& head, const QDateTime& fileTimeUtc);

// Whether signature (64 bytes) is the Ed25519 signature of data under
// publicKey (32 bytes, base64).
bool SignatureValid(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64);

class Downloads {
public:
    enum class Outcome { Downloaded, NotNewer, Failed, Cancelled, NoInternet };

    Downloads(TDM& dm, Services& services, Web& web, ProcessLauncher& launcher);
    ~Downloads();

    // ---- what tests and the program replace
    // Milliseconds of a steady clock (the transfer's speed).
    std::function<qint64()> ClockMs;
    // The running program file, whose date the servers' dates are compared
    // with.
    QString ProgramFile;
    // The tick of the menu item "Alertar sobre novas atualizações na
    // internet" (read on the alert's worker).
    std::function<bool()> AlertTicked;

    // Asks question (Yes/No) while the internet is absent; true once it is
    // there, false on No.
    bool AguardaInternet(const QString& question);
    // Asks, then fetches folder + name into the data folder (through the
    // program, or the default browser for any file but the dictionary),
    // then opens what was fetched.
    void BaixarArquivo(const QString& folder, const QString& name, bool dateCheck);
    // The transfer of BaixarArquivo.
    Outcome Baixando(const QString& folder, const QString& name, bool dateCheck);
    // The file of the current or last download.
    QString ArquivoBaixado;

    // The update alert (worker job 4); its question comes on the thread
    // that made this object.
    void Alertas();
    bool AlertandoAtualizacao() const { return alertando_.load(); }
    // The update command of the menu.
    void MenuAtualizarSistemaExecute();
    // The folder of program updates and the update's name (settings).
    QString URLAtualizacao() const;
    QString UpdateFileName() const;

    // Runs file with arguments, started in folder, waiting or not; a file
    // that is not a program opens with its desktop program ("xdg-open").
    // The dictionary and the skin archive are never run. True when started.
    bool ExecutarComando(const QString& file, const QStringList& arguments, bool wait, const QString& folder);
    // Deletes the update, its signature and unfinished downloads from the
    // data folder.
    void ExcluirDownloadsExecute();

    // The transfer's events: its start (the length expected, 0 unknown) and
    // each report of bytes received.
    void WebCopyWorkBegin(qint64 expected);
    void WebCopyWork(qint64 done, qint64 expected);

private:
    bool DateSaysNewer(const QString& url);
    void OpenDownloaded(const QString& name);
    bool StartUpdate(const QString& path);
    void AskAboutUpdate();

    TDM& dm_;
    Services& services_;
    Web& web_;
    ProcessLauncher& launcher_;
    // Lives on the thread that made this object: the alert's question is
    // queued to it.
    std::unique_ptr<QObject> receiver_;
    std::atomic<bool> alertando_{false};
    qint64 workStart_ = 0;
};

}  // namespace quarvel
