#pragma once
// The web services of a desk: the URL probe, the download of one file, the
// postcode lookup, the link dialog and the browser, other programs, and
// the network probes. Addresses come from the settings ("Web"); an empty
// address means the service is off. Every request goes through the
// network layer (net_transfer.h): https only, verified, bounded in time.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

#include "app/services/net_transfer.h"

namespace vrd::data {
class TField;
}

namespace quarvel {

class Services;
class ProcessLauncher;
struct NetSettings;

// The link dialog ("Link de Acesso"): the address in a memo, Copiar, OK and
// Cancelar. True for Copiar (which puts the address on the clipboard) and
// OK. A program without windows has none: no link is opened there.
class LinkWindow {
public:
    virtual ~LinkWindow() = default;
    virtual bool LinkAcessoWin(const QString& link) = 0;
};

// One field of an address the postcode lookup fills.
class AddressField {
public:
    virtual ~AddressField() = default;
    virtual QString Text() const = 0;
    virtual void SetText(const QString& text) = 0;
    // Puts the field's record into edit mode.
    virtual void Edit() {}
};

// A field of a dataset as an address field.
class DataFieldAddress : public AddressField {
public:
    explicit DataFieldAddress(vrd::data::TField& field) : field_(field) {}
    QString Text() const override;
    void SetText(const QString& text) override;
    void Edit() override;

private:
    vrd::data::TField& field_;
};

// The postcode fallback of the bank-slip library. The library is a Windows
// one: there is no implementation here, and the lookup skips it.
class PostcodeLibrary {
public:
    virtual ~PostcodeLibrary() = default;
    virtual bool LoadACBrDLL() = 0;
    // Fills lines with the postcode's address lines (the service's five-line
    // form) or leaves them empty.
    virtual void DllGetCEP(const std::string& postcode, QStringList& lines, int provider) = 0;
};

// A network interface as the presence probe sees it.
struct NetInterface {
    QString Name;
    bool Up = false;
    bool Loopback = false;
};
std::vector<NetInterface> SystemInterfaces();

// What a download must be to replace its target.
struct DownloadCheck {
    qint64 MaxBytes = 64 * 1024 * 1024;
    // The bytes the file must start with (empty: any).
    QByteArray Header;
};

// One file fetched into Target by FetchFile.
struct FileFetch {
    QString Url;
    QString Target;
    DownloadCheck Check;
    // On the caller's thread: bytes received and the length announced (0
    // when unknown).
    std::function<void(qint64 done, qint64 total)> Progress;
    // Polled on the caller's thread; true stops the transfer.
    std::function<bool()> CancelRequested;
};

struct FileFetchResult {
    bool Ok = false;
    bool Cancelled = false;
    // Why it failed, in words for a message (empty when cancelled).
    QString Error;
};

class Web {
public:
    Web(Services& services, ProcessLauncher& launcher, LinkWindow* links = nullptr);
    void SetLinkWindow(LinkWindow* links) { links_ = links; }

    // A GET of address with 5-second connect and read limits; every error
    // swallowed; true when at least one byte came.
    bool TestaURL(const QString& address);

    // Downloads url into target: an https GET into a temporary file beside
    // it, its speed and a Cancel button in the wait window, the size cap
    // and the header checked, then renamed over target. A failure, a
    // refused check or a Cancel leaves target as it was and no temporary
    // file. True when target was replaced.
    bool BaixarArquivo(const QString& url, const QString& target, const DownloadCheck& check);
    // The transfer under BaixarArquivo, without windows or messages: an
    // https GET into a temporary file beside the target (".name.*.part"),
    // renamed over it only when whole (the announced length reached, the
    // checks passed); otherwise no file is left and the target stays.
    FileFetchResult FetchFile(const FileFetch& fetch);
    // An https HEAD of url within the settings' limits.
    HttpHeadResult Head(const QString& url);
    // A GET of url within the settings' limits (a stall of the connect
    // time stops it) and trusting the settings' certificates.
    HttpGetRequest NewRequest(const QString& url);

    // Fills the address fields from a postcode through the postcode
    // service; setButtonEnabled (may be empty) switches the edit's search
    // button off while it runs and on again in every case. True also when
    // the answer had not five lines; false on every failure, without a
    // message.
    bool PegaCEP(const std::function<void(bool)>& setButtonEnabled, const QString& postcode, AddressField* street,
                 AddressField* district, AddressField* city, AddressField* state, bool overwrite);
    void PegaCEPBoleto(const QString& postcode, QStringList& lines);

    // The short form of address from the shortener, empty on failure.
    QString EncurtaURL(const QString& address);
    // "xdg-open" when installed, else empty.
    QString GetDefaultBrowser();
    // Starts program with arguments, not waiting; an empty program gives
    // the message that a program must be installed.
    bool OpenSoftware(const QString& program, const QStringList& arguments);
    bool LinkAcessoWin(const QString& link) { return links_ != nullptr && links_->LinkAcessoWin(link); }
    // Shows the link dialog for address (shortened first when asked; a
    // failure keeps the full address) and opens it in the browser on OK or
    // Copiar.
    void OpenURL(const QString& address, bool shorten);
    // The address the link dialog showed last.
    QString AcessarLink;

    // Whether an interface other than loopback is up.
    bool RedePresente();
    // RedePresente, then TestaURL of the publisher's site; false when the
    // site is not configured.
    bool InternetAvailable();

    void SetInterfaces(std::function<std::vector<NetInterface>()> list) { interfaces_ = std::move(list); }
    void SetPostcodeLibrary(PostcodeLibrary* library) { postcodeLibrary_ = library; }

private:
    NetSettings Net();
    // The answer of the postcode service as lines; empty on failure.
    bool AskPostcode(const QString& url, bool convert, QStringList& lines);

    Services& services_;
    ProcessLauncher& launcher_;
    LinkWindow* links_;
    std::function<std::vector<NetInterface>()> interfaces_ = SystemInterfaces;
    PostcodeLibrary* postcodeLibrary_ = nullptr;
};

// Text split into lines at CR LF, LF or CR; a last line break ends the last
// line.
QStringList SplitTextLines(const QString& text);

}  // namespace quarvel
