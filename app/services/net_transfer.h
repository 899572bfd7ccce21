#pragma once
// The network layer: every exchange that leaves the computer (a web GET, a
// mail) runs here, over libcurl, without widgets.
//
// Invariants:
//  1. A transfer runs on a worker thread of its own. The calling thread (the
//     user-interface thread) waits for it in an event loop of its own, so
//     windows keep painting; it never blocks on a socket and never calls
//     processEvents for it. Without an application object (a console tool),
//     or when the caller is itself a worker thread, the transfer runs on
//     the calling thread.
//  2. Whatever the worker wants the caller to see (status lines, progress)
//     is posted as a queued call and runs on the calling thread, in the
//     order posted, before RunTransfer returns.
//  3. Every transfer is bounded: a connect limit, a total limit and, for
//     reads, a stall limit; nothing waits for ever.
//  4. A cancel request is read on the calling thread (the wait window's
//     flag) and handed to the worker through an atomic flag; libcurl's
//     progress callback stops the transfer at its next call.
//  5. Only https:// addresses are fetched, peers and host names verified,
//     redirects too; a mail goes to the relay with STARTTLS required.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace quarvel {

// Time bounds of one transfer, in milliseconds (0: none).
struct TransferLimits {
    int ConnectMs = 10000;
    int TotalMs = 120000;
    // A read that receives nothing for this long stops.
    int StallMs = 0;
};

// What the worker of a transfer may do with its caller.
class TransferChannel {
public:
    virtual ~TransferChannel() = default;
    // Runs call on the caller's thread (queued, in order).
    virtual void Post(std::function<void()> call) = 0;
    // Whether the caller asked to stop (read on the worker).
    virtual bool Cancelled() const = 0;
};

// How the caller follows a transfer.
struct TransferWatch {
    // Polled on the caller's thread while the transfer runs; true stops it.
    std::function<bool()> CancelRequested;
    // Whether the user may use the windows while waiting (a wait window's
    // Cancel button); otherwise only painting and timers run.
    bool UserInput = false;
};

// Runs job on a worker thread and returns when it ended (invariant 1).
void RunTransfer(const std::function<void(TransferChannel&)>& job, const TransferWatch& watch = {});

// Whether url is an https:// address (the scheme in any letter case).
bool IsHttpsUrl(const QString& url);

// One https GET.
struct HttpGetRequest {
    QString Url;
    TransferLimits Limits;
    // The certificates to trust instead of the system's (empty: the
    // system's).
    QString CaFile;
    // An answer longer than this is refused (-1: no cap).
    qint64 MaxBytes = -1;
    // With a cap: the first MaxBytes bytes are kept and the rest is not
    // read, instead of refusing the answer.
    bool CutAtMax = false;
    QByteArray UserAgent;
    QByteArray Accept;
    // Stops as soon as the first byte came (a probe).
    bool FirstByteEnough = false;
    // Receives the body on the worker thread; false stops the transfer.
    // Without it the body is kept in the result.
    std::function<bool(const char* data, size_t size)> Sink;
    // Progress on the caller's thread: bytes received, the length the
    // server announced (0 when unknown), the bytes per second so far.
    std::function<void(qint64 done, qint64 total, qint64 perSecond)> Progress;
};

struct HttpGetResult {
    bool Ok = false;
    bool NotHttps = false;   // refused before any contact
    bool Cancelled = false;  // the caller's cancel stopped it
    bool TooLarge = false;   // longer than MaxBytes
    long Status = 0;         // the HTTP status
    qint64 Bytes = 0;        // bytes received
    QByteArray Body;         // without a sink
    QString Error;           // libcurl's words, for the messages
    int CurlCode = 0;        // libcurl's result (CURLE_...)
};

HttpGetResult HttpGet(const HttpGetRequest& request, const TransferWatch& watch = {});

// The headers of an https HEAD (of the last answer, after redirects).
struct HttpHeadResult {
    bool Ok = false;
    bool NotHttps = false;
    long Status = 0;
    QByteArray LastModified;  // the header's value, empty when absent
    QByteArray Date;
    qint64 Length = -1;       // Content-Length, -1 when absent
    QString Error;
};

// Url, Limits, CaFile and UserAgent of request are used.
HttpHeadResult HttpHead(const HttpGetRequest& request, const TransferWatch& watch = {});

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994") as a UTC
// time; invalid when the text is none of them.
QDateTime ParseHttpDate(const QByteArray& text);

// Percent-encodes text (UTF-8) for a query value.
QString EncodeQueryValue(const QString& text);

}  // namespace quarvel
