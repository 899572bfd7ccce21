/*
 * Runs a desk's errands on the network: probing an address, fetching a file, looking up a
 * postcode, shortening a link and handing it to the browser. Settings are read anew through Net()
 * when a request is built, so a change counts from the next one. A download runs from
 * BaixarArquivo, which drives the wait window and the messages, down to FetchFile, which owns the
 * temporary file. A postcode goes through two readings of the service's answer, then a library.
 * Failures are reported by false, an empty string or a result's Error.
 */
#include "app/services/web.h"

#include <ifaddrs.h>
#include <net/if.h>

#include <QDateTime>
#include <QFileInfo>
#include <QUuid>
#include <memory>

#include "app/services/launcher.h"
#include "app/services/net_settings.h"
#include "app/services/net_transfer.h"
#include "app/services/services.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/files/file.h"

namespace quarvel {

QString DataFieldAddress::Text() const { return FromEngine(field_.AsString()); }
void DataFieldAddress::SetText(const QString& text) { field_.SetAsString(ToEngine(text)); }
void DataFieldAddress::Edit() { field_.DataSet().Edit(); }

// The system lists one entry per address, so an interface with several addresses appears several
// times; RedePresente needs just one that qualifies. A failed query gives an empty list, which
// reads as no network.
std::vector<NetInterface> SystemInterfaces() {
    std::vector<NetInterface> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        NetInterface n;
        n.Name = QString::fromLocal8Bit(i->ifa_name);
        // Both flags are needed: an interface can be switched on (IFF_UP) without being
        // operational (IFF_RUNNING), as with an unplugged cable.
        n.Up = (i->ifa_flags & IFF_UP) != 0 && (i->ifa_flags & IFF_RUNNING) != 0;
        n.Loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(n);
    }
    ::freeifaddrs(list);
    return out;
}

// Empty lines inside the text are kept, but no empty line follows a final break: "a", CR LF, LF,
// "b" gives "a", "", "b", while "a", LF gives just "a".
QStringList SplitTextLines(const QString& text) {
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines << line;
            line.clear();
            // Steps over the LF of a CR LF pair, which would otherwise count as a second break and
            // add an empty line.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        } else {
            line += c;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

Web::Web(Services& services, ProcessLauncher& launcher, LinkWindow* links)
    : services_(services), launcher_(launcher), links_(links) {}

NetSettings Web::Net() { return NetSettings::Read(services_.Config()); }

bool Web::TestaURL(const QString& address) {
    try {
        const NetSettings net = Net();
        HttpGetRequest r;
        r.Url = address;
        r.Limits = net.Limits();
        // Set after net.Limits(), which would overwrite them; the probe must answer fast whatever
        // the settings say.
        r.Limits.ConnectMs = 5000;
        r.Limits.StallMs = 5000;
        r.CaFile = net.CaFile;
        r.FirstByteEnough = true;
        const HttpGetResult result = HttpGet(r);
        return result.Ok && result.Bytes > 0;
    } catch (...) {
        return false;
    }
}

bool Web::BaixarArquivo(const QString& url, const QString& target, const DownloadCheck& check) {
    Dialogs& dlg = services_.Dlg();
    if (!IsHttpsUrl(url)) {
        dlg.ShowMessageDlg(services_.Tr(Pt("Somente endereços https:// são aceitos: ")) + url, kMsgInformacao,
                           kButtonsOK);
        return false;
    }
    WaitWindow& wait = dlg.WaitWin();
    wait.Show(true);
    wait.SetCaption(services_.Tr(Pt("Baixando o arquivo ")) + QFileInfo(target).fileName());
    const QString speedText = services_.Tr(Pt("Velocidade: "));
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    FileFetch fetch;
    fetch.Url = url;
    fetch.Target = target;
    fetch.Check = check;
    fetch.Progress = [&](qint64 done, qint64 total) {
        // The user can close the window while bytes still arrive, so its controls are left alone
        // from then on.
        if (!wait.IsOpen()) return;
        // At least 1 ms, or the first report could divide by zero. 2,048,000 bytes in 4000 ms give
        // 2048000 * 1000 / 4000 / 1024 = 500 KB/s.
        const qint64 ms = std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - start);
        wait.SetLabel(speedText + QString::number(done * 1000 / ms / 1024) + QStringLiteral(" KB/s"));
        if (total > 0) wait.SetProgress(static_cast<int>(done * 100 / total));
    };
    fetch.CancelRequested = [&wait] { return wait.CancelRequested(); };
    const FileFetchResult result = FetchFile(fetch);
    if (wait.IsOpen()) wait.Close();
    // A cancel is the user's own choice and gets no message; other failures do.
    if (!result.Ok && !result.Cancelled)
        dlg.ShowMessageDlg(services_.Tr(Pt("Não foi possível baixar o arquivo ")) + url + QStringLiteral(": ") +
                               result.Error,
                           kMsgInformacao, kButtonsOK);
    return result.Ok;
}

FileFetchResult Web::FetchFile(const FileFetch& fetch) {
    FileFetchResult out;
    if (!IsHttpsUrl(fetch.Url)) {
        out.Error = services_.Tr(Pt("Somente endereços https:// são aceitos: ")) + fetch.Url;
        return out;
    }
    vrd::files::FileSystem& fs = vrd::files::CurrentFileSystem();
    const QFileInfo info(fetch.Target);
    // The name lies in the target's own directory, so the later rename stays within one file
    // system, and its random part keeps two downloads of the same target apart. "nota.pdf" gives
    // ".nota.pdf.", 12 hex digits and ".part".
    const std::string temp = ToEngineFileName(info.absolutePath() + QLatin1Char('/') + QLatin1Char('.') +
                                              info.fileName() + QLatin1Char('.') +
                                              QUuid::createUuid().toString(QUuid::Id128).left(12) +
                                              QStringLiteral(".part"));
    vrd::files::OsError error, ignored;
    std::unique_ptr<vrd::files::File> file = fs.Open(temp, vrd::files::Access::ReadWrite, vrd::files::Share::None,
                                                      vrd::files::Disposition::CreateAlways, &error);
    if (!file) {
        out.Error = QString::fromLocal8Bit(error.message.c_str());
        return out;
    }
    int64_t offset = 0;
    QByteArray head;
    bool writeFailed = false;
    qint64 announced = 0;
    HttpGetRequest r = NewRequest(fetch.Url);
    r.MaxBytes = fetch.Check.MaxBytes;
    r.Sink = [&](const char* data, size_t size) {
        // Gathers just the first bytes, however the network splits them: with a 4-byte header and
        // pieces of 3 and 10 bytes, 3 are taken, then 1. An empty header gathers nothing and so
        // matches any file.
        if (head.size() < fetch.Check.Header.size())
            head.append(data, std::min<qsizetype>(static_cast<qsizetype>(size), fetch.Check.Header.size() - head.size()));
        // A short write counts as a failure too. The flag lets the error text below name the disk
        // problem instead of the stopped transfer.
        if (file->WriteAt(offset, data, static_cast<int64_t>(size)) != static_cast<int64_t>(size)) {
            writeFailed = true;
            return false;
        }
        offset += static_cast<int64_t>(size);
        return true;
    };
    r.Progress = [&](qint64 done, qint64 total, qint64) {
        if (total > 0) announced = total;
        if (fetch.Progress) fetch.Progress(done, total);
    };
    TransferWatch watch;
    watch.CancelRequested = fetch.CancelRequested;
    watch.UserInput = true;
    const HttpGetResult result = HttpGet(r, watch);
    // Asked once more after the transfer, so a Cancel during the last bytes still keeps the target
    // from being replaced.
    out.Cancelled = result.Cancelled || (fetch.CancelRequested && fetch.CancelRequested());
    // Whole: the length the server announced, when it announced one.
    const bool whole = announced <= 0 || offset == announced;
    // Sync stands last so that the data is flushed only for a file that passed the other tests,
    // and before the rename, so that the target's name does not point to unwritten data after a
    // crash.
    const bool good = result.Ok && !out.Cancelled && whole && head == fetch.Check.Header && !writeFailed && file->Sync();
    // Must come before Close, while the file still holds its own error.
    if (!good) error = file->LastError();
    file->Close();
    if (!good) {
        fs.Delete(temp, &ignored);
        // Error stays empty here; Cancelled alone tells the caller what happened.
        if (out.Cancelled) return out;
        if (writeFailed)
            out.Error = QString::fromLocal8Bit(error.message.c_str());
        else if (!result.Ok)
            out.Error = result.Error;
        else
            out.Error = services_.Tr(Pt("o arquivo recebido não é válido"));
        return out;
    }
    // The target is untouched up to this point. If the rename fails, the temporary file goes and
    // the old target remains.
    if (!fs.Rename(temp, ToEngineFileName(fetch.Target), &error)) {
        fs.Delete(temp, &ignored);
        out.Error = QString::fromLocal8Bit(error.message.c_str());
        return out;
    }
    // Makes the new directory entry durable. The target is already replaced, so a failure here
    // does not change the result.
    fs.SyncDirectory(ToEngineFileName(info.absolutePath()), &ignored);
    out.Ok = true;
    return out;
}

HttpHeadResult Web::Head(const QString& url) {
    return HttpHead(NewRequest(url));
}

// Gives the common base of a request; callers add their own size cap, sink or headers. The stall
// limit is set after Limits() because it replaces the value from there: 20 seconds become 20000
// ms.
HttpGetRequest Web::NewRequest(const QString& url) {
    const NetSettings net = Net();
    HttpGetRequest r;
    r.Url = url;
    r.Limits = net.Limits();
    r.Limits.StallMs = net.ConnectSeconds * 1000;
    r.CaFile = net.CaFile;
    return r;
}

// With convert the body is read as UTF-8, without it as bytes already in the engine's encoding. On
// failure lines is left as the caller passed it.
bool Web::AskPostcode(const QString& url, bool convert, QStringList& lines) {
    HttpGetRequest r = NewRequest(url);
    r.MaxBytes = 64 * 1024;
    r.UserAgent = "Mozilla/5.0 (Windows NT 6.1; WOW64; rv:12.0) Gecko/20100101 Firefox/12.0";
    r.Accept = "text/html, */*";
    const HttpGetResult result = HttpGet(r);
    if (!result.Ok) return false;
    // The service answers in UTF-8; the fields hold the engine's
    // Windows-1252, so what that cannot hold is lost here, not later.
    const QString text = convert ? FromEngine(ToEngine(QString::fromUtf8(result.Body)))
                                 : FromEngine(std::string_view(result.Body.constData(),
                                                               static_cast<size_t>(result.Body.size())));
    lines = SplitTextLines(text);
    return true;
}

bool Web::PegaCEP(const std::function<void(bool)>& setButtonEnabled, const QString& postcode, AddressField* street,
                  AddressField* district, AddressField* city, AddressField* state, bool overwrite) {
    // These refusals come before the button is touched, so the callback is not called for them.
    if (services_.Lang().LangAtual != TranslationLookup::kBaseList || postcode.isEmpty()) return false;
    if (setButtonEnabled) setButtonEnabled(false);
    // The destructor switches the button on again at each return below, and after an exception
    // too, because it stands outside the try block.
    struct Enable {
        const std::function<void(bool)>& f;
        ~Enable() {
            if (f) f(true);
        }
    } enable{setButtonEnabled};
    AddressField* fields[4] = {street, district, city, state};
    // A null field counts as unfilled. When all four hold text and overwrite is off there is
    // nothing to write, so the network is not asked.
    bool allFilled = true;
    for (AddressField* f : fields) allFilled = allFilled && f != nullptr && !f->Text().isEmpty();
    if (allFilled && !overwrite) return false;
    try {
        if (!InternetAvailable()) return false;
        QString digits = postcode;
        // "01.310-100" becomes "01310100".
        digits.remove(QLatin1Char('.')).remove(QLatin1Char('-'));
        const QString service = Net().PostcodeService;
        if (service.isEmpty()) return false;
        const QString url = service + QStringLiteral("cep.php?cep=") + EncodeQueryValue(digits);
        QStringList lines;
        if (!AskPostcode(url, true, lines)) return false;
        // An answer without a first line is asked for again and read the other way; if that line
        // is still empty, the library is tried.
        if (lines.isEmpty() || lines.first().isEmpty()) {
            lines.clear();
            if (!AskPostcode(url, false, lines)) return false;
        }
        if (lines.isEmpty() || lines.first().isEmpty()) {
            lines.clear();
            PegaCEPBoleto(digits, lines);
        }
        if (overwrite)
            for (AddressField* f : fields)
                if (f != nullptr) f->Edit();
        if (lines.size() == 5) {
            for (int i = 0; i < 4; ++i) {
                AddressField* f = fields[i];
                QString line = lines[i + 1];
                if (f == nullptr || line.isEmpty() || !(overwrite || f->Text().isEmpty())) continue;
                if (i == 0) {
                    // Drops what follows the street name: in "Rua A - lado par" the match is at
                    // index 5, so left(6) keeps "Rua A " with its blank.
                    const qsizetype dash = line.indexOf(QStringLiteral(" -"));
                    if (dash >= 0) line = line.left(dash + 1);
                }
                f->SetText(line);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

// Providers are asked in the listed order until one fills lines. Without a library, or when it
// does not load, lines stays empty and PegaCEP writes no field.
void Web::PegaCEPBoleto(const QString& postcode, QStringList& lines) {
    if (postcodeLibrary_ == nullptr || !postcodeLibrary_->LoadACBrDLL()) return;
    const std::string code = ToEngine(postcode);
    for (int provider : {8, 3, 1, 6, 11}) {
        if (!lines.isEmpty()) break;
        postcodeLibrary_->DllGetCEP(code, lines, provider);
    }
}

QString Web::EncurtaURL(const QString& address) {
    try {
        const NetSettings net = Net();
        if (net.UrlShortener.isEmpty()) return {};
        HttpGetRequest r;
        r.Url = net.UrlShortener + QStringLiteral("api-create.php?url=") + EncodeQueryValue(address);
        r.Limits = net.Limits();
        r.Limits.StallMs = net.ConnectSeconds * 1000;
        r.CaFile = net.CaFile;
        r.MaxBytes = 2048;
        r.CutAtMax = true;
        const HttpGetResult result = HttpGet(r);
        if (!result.Ok) return {};
        const QString answer = QString::fromUtf8(result.Body).trimmed();
        // Only an address goes on to the browser, never an error page.
        if (!IsHttpsUrl(answer) || answer.contains(QLatin1Char(' ')) || answer.contains(QLatin1Char('\n')))
            return {};
        return answer;
    } catch (...) {
        return {};
    }
}

QString Web::GetDefaultBrowser() {
    return launcher_.Find(QStringLiteral("xdg-open")).isEmpty() ? QString() : QStringLiteral("xdg-open");
}

bool Web::OpenSoftware(const QString& program, const QStringList& arguments) {
    if (program.isEmpty()) {
        services_.Dlg().ShowMessageDlg(MissingProgramText(services_.Lang()), kMsgInformacao, kButtonsOK);
        return false;
    }
    return launcher_.Start(program, arguments);
}

// The scheme is checked before the address reaches the dialog or another program. AcessarLink
// holds the full address first, so a failed shortening leaves it in place. Without a link window
// LinkAcessoWin is false and no browser starts.
void Web::OpenURL(const QString& address, bool shorten) {
    if (!IsHttpsUrl(address)) {
        services_.Dlg().ShowMessageDlg(services_.Tr(Pt("Somente endereços https:// são aceitos: ")) + address,
                                       kMsgInformacao, kButtonsOK);
        return;
    }
    AcessarLink = address;
    if (shorten) {
        const QString shortUrl = EncurtaURL(AcessarLink);
        if (!shortUrl.isEmpty()) AcessarLink = shortUrl;
    }
    if (LinkAcessoWin(AcessarLink)) OpenSoftware(GetDefaultBrowser(), {AcessarLink});
}

bool Web::RedePresente() {
    for (const NetInterface& n : interfaces_())
        if (n.Up && !n.Loopback) return true;
    return false;
}

// The local check comes first, so a machine without a network spends no time waiting for a
// connection.
bool Web::InternetAvailable() {
    if (!RedePresente()) return false;
    const QString site = Net().PublisherSite;
    return !site.isEmpty() && TestaURL(site);
}

}  // namespace quarvel
