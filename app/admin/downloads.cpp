/*
 * Fetches a named file into the application data folder and opens it, with a separate path for the
 * program's own update, which starts only once its signature verifies. BaixarArquivo asks the
 * user, Baixando transfers behind the wait window, and OpenDownloaded chooses between StartUpdate
 * and ExecutarComando. The menu command enters this path after checking the menu permission, the
 * address and the connection count. Alertas compares file times and, if the server's is newer,
 * queues AskAboutUpdate, which can run the same menu command; the atomic alertando_ stays set
 * across both halves. The progress methods measure speed from workStart_.
 */
#include "app/admin/downloads.h"

#include <sodium.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <chrono>

#include "app/admin/data_module.h"
#include "app/admin/database_admin.h"
#include "app/admin/desk_network.h"
#include "app/services/launcher.h"
#include "app/services/net_settings.h"
#include "app/services/services.h"
#include "app/services/web.h"
#include "platform/rtl/format_settings.h"

namespace quarvel {

namespace {

// A name that stays inside the folder it is joined to.
bool BareName(const QString& name) {
    // Both separators are refused on every platform, so "a/b" and "a\b" fail alike. The dots are
    // compared with the whole name: ".." fails, "..x" passes.
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           name != QStringLiteral(".") && name != QStringLiteral("..");
}

// A monotonic clock: setting the computer's time during a transfer can't distort the speed. Only
// differences between two readings mean anything.
qint64 SteadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// The Date header stands in only when Last-Modified is empty. A time that can't be read on either
// side, or two equal times, count as not newer.
bool ServerFileNewer(const HttpHeadResult& head, const QDateTime& fileTimeUtc) {
    const QDateTime server = ParseHttpDate(head.LastModified.isEmpty() ? head.Date : head.LastModified);
    return server.isValid() && fileTimeUtc.isValid() && server > fileTimeUtc;
}

// Checks a detached signature over the whole of data. libsodium takes the key and the signature as
// bare pointers without lengths, so both sizes must be checked first or it could read past the
// buffers. A malformed Base64 key decodes to an empty array and fails that same size check.
bool SignatureValid(const QByteArray& data, const QByteArray& signature, const QString& publicKeyBase64) {
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (key.size() != crypto_sign_PUBLICKEYBYTES || signature.size() != crypto_sign_BYTES) return false;
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) return false;
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(data.constData()),
                                       static_cast<unsigned long long>(data.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData())) == 0;
}

// Without an application object ProgramFile stays empty; its file time is then invalid and no
// server file counts as newer. receiver_ belongs to the thread that runs this constructor, and
// that is where the question queued by Alertas will run.
Downloads::Downloads(TDM& dm, Services& services, Web& web, ProcessLauncher& launcher)
    : ClockMs(SteadyMs),
      ProgramFile(QCoreApplication::instance() != nullptr ? QCoreApplication::applicationFilePath() : QString()),
      dm_(dm),
      services_(services),
      web_(web),
      launcher_(launcher),
      receiver_(std::make_unique<QObject>()) {}

Downloads::~Downloads() = default;

QString Downloads::URLAtualizacao() const { return CryptMSG::UpdateFolder(services_.Config()); }

QString Downloads::UpdateFileName() const { return CryptMSG::UpdateFile(services_.Config()); }

// Tests the connection again after each Yes, without a limit; only a connection or another answer
// ends the loop.
bool Downloads::AguardaInternet(const QString& question) {
    for (;;) {
        if (web_.InternetAvailable()) return true;
        if (services_.Dlg().ShowMessageDlg(question, kMsgConfirme, kButtonsYesNo) != kAnswerYes) return false;
    }
}

void Downloads::BaixarArquivo(const QString& folder, const QString& name, bool dateCheck) {
    if (!BareName(name)) return;
    Dialogs& dlg = services_.Dlg();
    if (dlg.ShowMessageDlg(CryptMSG::DownloadQuestion(services_, name), kMsgConfirme, kButtonsYesNo) != kAnswerYes)
        return;
    // The dictionary file skips the options dialog and keeps 0, the choice that downloads here.
    int option = 0;
    if (name != QLatin1String(CryptMSG::kDictionaryFile)) {
        if (!services_.Options().GroupBoxDialog(QStringLiteral("DownloadOPC"))) return;
        option = services_.Options().OpcaoSelecionada;
    }
    // Option 1 leaves the transfer to the browser, so nothing is opened afterwards; a value other
    // than 0 or 1 does nothing.
    if (option == 1) {
        web_.OpenURL(folder + name, false);
        return;
    }
    if (option != 0) return;
    if (Baixando(folder, name, dateCheck) == Outcome::Downloaded) OpenDownloaded(name);
}

Downloads::Outcome Downloads::Baixando(const QString& folder, const QString& name, bool dateCheck) {
    ArquivoBaixado = name;
    // Checked here as well, since the name is joined to the data folder below whoever the caller
    // is.
    if (!BareName(name)) return Outcome::Failed;
    if (!AguardaInternet(CryptMSG::InternetQuestion(services_))) return Outcome::NoInternet;
    MainWindowSeam* window = services_.MainWindow();
    dm_.WinDisable();
    if (window != nullptr) window->WinDisable();
    WaitWindow& wait = services_.Dlg().WaitWin();
    // However the transfer ends: the window closes, the board is reloaded
    // and the main window comes back.
    struct After {
        WaitWindow& wait;
        MainWindowSeam* window;
        ~After() {
            if (wait.IsOpen()) wait.Close();
            if (window != nullptr) {
                window->RefreshBoard();
                window->WinEnable();
            }
        }
    } after{wait, window};
    wait.Show(true);
    wait.SetCaption(services_.Tr(Pt("Abrindo conexão...")));
    wait.SetLabel(services_.Tr(Pt("Por favor aguarde!")));
    const QString url = folder + name;
    if (dateCheck && !DateSaysNewer(url)) return Outcome::NotNewer;
    // The HEAD request above takes no cancel callback, so a cancel made during it is noticed only
    // here, before the transfer begins.
    if (wait.CancelRequested()) return Outcome::Cancelled;
    FileFetch fetch;
    fetch.Url = url;
    fetch.Target = services_.AplicationDataPath() + name;
    // The limit handed to the fetch is 536,870,912 bytes.
    fetch.Check.MaxBytes = 512LL * 1024 * 1024;
    bool begun = false;
    // The first report restarts the clock, so time spent connecting doesn't lower the speed shown.
    fetch.Progress = [&](qint64 done, qint64 total) {
        if (!begun) {
            begun = true;
            WebCopyWorkBegin(total);
        }
        WebCopyWork(done, total);
    };
    fetch.CancelRequested = [&wait] { return wait.CancelRequested(); };
    workStart_ = ClockMs();
    const FileFetchResult result = web_.FetchFile(fetch);
    if (result.Ok) return Outcome::Downloaded;
    return result.Cancelled ? Outcome::Cancelled : Outcome::Failed;
}

// False both when the request failed and when the server's file isn't newer; only the second case
// shows a message. The comparison is with the running program's file, not with an earlier
// download.
bool Downloads::DateSaysNewer(const QString& url) {
    const HttpHeadResult head = web_.Head(url);
    // A failed HEAD fetches nothing and tells nothing.
    if (!head.Ok) return false;
    if (ServerFileNewer(head, QFileInfo(ProgramFile).lastModified().toUTC())) return true;
    services_.Dlg().ShowMessageDlg(services_.Tr(Pt("A versão que está instalada em seu computador é a mais recente, por "
                                                   "favor procure por novas atualizações em 30 dias. Obrigado!")),
                                   kMsgInformacao, kButtonsOK);
    return false;
}

void Downloads::WebCopyWorkBegin(qint64 expected) {
    workStart_ = ClockMs();
    WaitWindow& wait = services_.Dlg().WaitWin();
    if (wait.IsOpen()) wait.SetProgress(0);
}

// Does nothing once the wait window is closed. An unknown or zero total leaves the percentages
// alone, which also avoids dividing by zero; 1,536 of 2,048 bytes gives 75.
void Downloads::WebCopyWork(qint64 done, qint64 expected) {
    WaitWindow& wait = services_.Dlg().WaitWin();
    if (!wait.IsOpen()) return;
    if (expected > 0) wait.SetProgress(static_cast<int>(done * 100 / expected));
    // Whole seconds, rounded down: 2,900 ms counts as 2. Below one second no speed is shown, as
    // the divisor would be 0. With 3,145,728 bytes after 2 seconds the figure is 1536.00.
    const qint64 seconds = (ClockMs() - workStart_) / 1000;
    if (seconds >= 1) {
        QString speed = QString::number(static_cast<double>(done) / 1024.0 / static_cast<double>(seconds), 'f', 2);
        // QString::number writes a point whatever the locale, so it is swapped for the program's
        // own decimal separator.
        speed.replace(QLatin1Char('.'), QLatin1Char(vrd::rtl::FormatSettings().DecimalSeparator));
        wait.SetLabel(services_.Tr(Pt("Velocidade do Download")) + QStringLiteral(" = ") + speed + QLatin1Char(' ') +
                      services_.Tr(Pt("Kbytes por Segundo")));
    }
    wait.SetCaption(services_.Tr(Pt("Baixando ")) + QString::number(done) + services_.Tr(Pt(" de ")) +
                    QString::number(expected) + services_.Tr(Pt(" bytes")));
    if (expected > 0)
        if (MainWindowSeam* window = services_.MainWindow())
            window->SetRecordLoopProgress(static_cast<int>(done * 100 / expected));
}

// A file bearing the configured update name must pass StartUpdate's signature check; any other
// goes straight to ExecutarComando. With no update name configured, no file is taken for the
// update.
void Downloads::OpenDownloaded(const QString& name) {
    const QString path = services_.AplicationDataPath() + name;
    if (!QFileInfo::exists(path)) return;
    const QString update = UpdateFileName();
    if (!update.isEmpty() && name == update) {
        StartUpdate(path);
        return;
    }
    ExecutarComando(path, {}, false, services_.AplicationDataPath());
}

// Without a configured key the file is kept but not started. Once a key exists, a signature that
// can't be fetched, a file that can't be read or a failed check deletes the download. Otherwise
// the result is that of the launch.
bool Downloads::StartUpdate(const QString& path) {
    const NetSettings net = NetSettings::Read(services_.Config());
    Dialogs& dlg = services_.Dlg();
    const QString name = QFileInfo(path).fileName();
    if (net.UpdatePublicKey.isEmpty()) {
        dlg.ShowMessageDlg(services_.Tr(Pt("A atualização foi baixada em ")) + path +
                               services_.Tr(Pt(", mas não foi iniciada: nenhuma chave pública do fornecedor está "
                                               "configurada para conferir a sua assinatura.")),
                           kMsgInformacao, kButtonsOK);
        return false;
    }
    // Returns false so that each failed step can end the method with a single return.
    auto refuse = [&](const QString& why) {
        QFile::remove(path);
        dlg.ShowMessageDlg(services_.Tr(Pt("A atualização baixada não foi iniciada e foi excluída: ")) + why,
                           kMsgInformacao, kButtonsOK);
        return false;
    };
    // The signature: a small file beside the update on the server.
    HttpGetRequest r = web_.NewRequest(URLAtualizacao() + name + QLatin1String(CryptMSG::kSignatureSuffix));
    // The reply must be the raw 64 signature bytes, not text, so this small limit is ample.
    r.MaxBytes = 1024;
    const HttpGetResult sig = HttpGet(r);
    if (!sig.Ok) return refuse(services_.Tr(Pt("a sua assinatura não pôde ser obtida.")));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return refuse(file.errorString());
    // Read whole because the verification takes the message as one contiguous buffer.
    const QByteArray data = file.readAll();
    file.close();
    if (!SignatureValid(data, sig.Body, net.UpdatePublicKey))
        return refuse(services_.Tr(Pt("a sua assinatura não confere com a do fornecedor.")));
    // Without the execute bit ExecutarComando would pass the file to xdg-open instead of running
    // it. The existing permissions are kept and only the owner's are extended.
    QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ReadOwner);
    return ExecutarComando(path, {QStringLiteral("--install")}, false, services_.AplicationDataPath());
}

// An executable file runs directly; anything else goes to xdg-open as the first argument, ahead of
// the given ones. When waiting, true means that Run returned 0, and folder isn't used; otherwise
// the result is that of StartIn.
bool Downloads::ExecutarComando(const QString& file, const QStringList& arguments, bool wait, const QString& folder) {
    if (CryptMSG::RefusedByLauncher(file)) return false;
    const QFileInfo info(file);
    QString program = file;
    QStringList args = arguments;
    if (!(info.isFile() && info.isExecutable())) {
        program = QStringLiteral("xdg-open");
        args = QStringList{file} + arguments;
    }
    if (wait) return launcher_.Run(program, args, {}, nullptr) == 0;
    return launcher_.StartIn(program, args, folder);
}

void Downloads::ExcluirDownloadsExecute() {
    for (const QString& name : CryptMSG::DownloadLeftovers(services_.Config(), services_.AplicationDataPath()))
        services_.ExcluirArquivoExtraido(name, false);
}

void Downloads::Alertas() {
    alertando_ = true;
    bool ask = false;
    try {
        const QString update = UpdateFileName();
        // The conditions stop at the first that fails, so the network is touched only after the
        // close request, the tick and the configuration have been checked.
        if (!services_.PegaFecharAgora() && AlertTicked && AlertTicked() && !URLAtualizacao().isEmpty() &&
            BareName(update) && web_.InternetAvailable()) {
            const HttpHeadResult head = web_.Head(URLAtualizacao() + update);
            ask = head.Ok && ServerFileNewer(head, QFileInfo(ProgramFile).lastModified().toUTC());
        }
    } catch (...) {
        // An exception counts as no update, so the flag is still cleared below.
        ask = false;
    }
    if (!ask) {
        alertando_ = false;
        return;
    }
    // The dialog must run on receiver_'s thread, not on the one running this check. alertando_
    // stays set until AskAboutUpdate ends; if receiver_ is destroyed first, Qt drops the call.
    QMetaObject::invokeMethod(receiver_.get(), [this] { AskAboutUpdate(); }, Qt::QueuedConnection);
}

void Downloads::AskAboutUpdate() {
    // Clears the flag on every way out, and only after the menu command, so an update accepted
    // here counts as part of the alert until it returns.
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{alertando_};
    // Closing may have been requested while the call waited in the queue.
    if (services_.PegaFecharAgora()) return;
    if (services_.Dlg().ShowMessageDlg(services_.Tr(Pt("Uma atualização gratuita para este programa está disponível, "
                                                       "gostaria efetuar a instalação agora?")),
                                       kMsgConfirme, kButtonsYesNo, 30) == kAnswerYes)
        MenuAtualizarSistemaExecute();
}

void Downloads::MenuAtualizarSistemaExecute() {
    DatabaseAdmin& admin = dm_.Admin();
    if (!admin.MenuAllowed(QStringLiteral("AtualizarSistema"))) return;
    if (URLAtualizacao().isEmpty() || !BareName(UpdateFileName())) {
        services_.Dlg().ShowMessageDlg(
            services_.Tr(Pt("Nenhum endereço de atualização do programa está configurado.")), kMsgInformacao,
            kButtonsOK);
        return;
    }
    // Counting also renews this desk's presence row. Only a count of exactly 1 goes on to the
    // download; with 3, for example, ExceptUserConnect receives 3 and nothing is fetched.
    const int count = dm_.Rede().GetDBConnectionsCount();
    if (count != 1) {
        admin.ExceptUserConnect(count);
        return;
    }
    BaixarArquivo(URLAtualizacao(), UpdateFileName(), true);
}

}  // namespace quarvel
