/*
 * Runs libcurl transfers without freezing the application and builds https GET and HEAD requests
 * on top. HttpGet and HttpHead go through RunHttps, which refuses other schemes, prepares the
 * handle and calls their lambda inside RunTransfer. On the application's own thread RunTransfer
 * starts a worker and waits in a local event loop; on another thread, or without an application,
 * the job runs in place. Either way it returns only when the job is over, so the result can then
 * be read without a lock. A TransferChannel carries calls from the job to the caller and the
 * cancel request back.
 */
#include "app/services/net_transfer.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <thread>

#include "app/services/net_curl.h"

namespace quarvel {

namespace {

// The channel of a transfer run on the caller's own thread (no event loop
// to wait in): posted calls run at once.
class InlineChannel : public TransferChannel {
public:
    explicit InlineChannel(const std::function<bool()>& cancel) : cancel_(cancel) {}
    void Post(std::function<void()> call) override { call(); }
    bool Cancelled() const override { return cancel_ && cancel_(); }

private:
    const std::function<bool()>& cancel_;
};

// The channel of a job on the worker thread: calls are queued to the context's thread, so Post
// returns without waiting for them. The flag is atomic because the caller's thread sets it while
// the worker reads it.
class ThreadChannel : public TransferChannel {
public:
    ThreadChannel(QObject* context, std::atomic<bool>& cancel) : context_(context), cancel_(cancel) {}
    void Post(std::function<void()> call) override {
        QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
    }
    bool Cancelled() const override { return cancel_.load(); }

private:
    QObject* context_;
    std::atomic<bool>& cancel_;
};

}  // namespace

void RunTransfer(const std::function<void(TransferChannel&)>& job, const TransferWatch& watch) {
    EnsureCurl();
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        InlineChannel channel(watch.CancelRequested);
        job(channel);
        return;
    }
    // The context lives on this thread: calls posted to it run here, in
    // order, the last one ending the loop.
    QObject context;
    std::atomic<bool> cancel{false};
    QEventLoop loop;
    ThreadChannel channel(&context, cancel);
    QTimer poll;
    // The caller's function is asked here, on the caller's thread, every 50 ms; the worker sees
    // just the flag, when it next calls Cancelled.
    if (watch.CancelRequested) {
        QObject::connect(&poll, &QTimer::timeout, &context, [&] {
            if (watch.CancelRequested()) cancel.store(true);
        });
        poll.start(50);
    }
    std::thread worker([&] {
        job(channel);
        // Queued behind the calls the job posted, so they run before the loop ends. Should the job
        // finish before exec starts, the request waits in the queue, where a direct quit would be
        // lost.
        QMetaObject::invokeMethod(&context, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    // Painting and timers go on during the wait; user input is held back unless the watch admits
    // it.
    loop.exec(watch.UserInput ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

bool IsHttpsUrl(const QString& url) { return url.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive); }

// Works on the UTF-8 bytes of the text: "a b&c" becomes "a%20b%26c", so the value cannot end its
// own parameter.
QString EncodeQueryValue(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

namespace {

struct GetState {
    const HttpGetRequest* request = nullptr;
    TransferChannel* channel = nullptr;
    HttpGetResult* result = nullptr;
    bool stoppedBySink = false;
    // Marks a stop that GetWrite wanted, for libcurl reports it with the same CURLE_WRITE_ERROR as
    // a failed write.
    bool enough = false;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastPost{};
    qint64 lastDone = -1;
};

// Returning fewer bytes than were delivered makes libcurl end the transfer; the early stops here
// rely on that by returning 0.
size_t GetWrite(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<GetState*>(user);
    size_t n = size * count;
    const HttpGetRequest& r = *s.request;
    bool cut = false;
    // With MaxBytes 1000, 900 bytes counted and 300 arriving, CutAtMax keeps 100 and ends well;
    // without it the chunk is dropped and TooLarge is set. Exactly 1000 bytes pass, and a negative
    // MaxBytes sets no limit.
    if (r.MaxBytes >= 0 && s.result->Bytes + static_cast<qint64>(n) > r.MaxBytes) {
        if (!r.CutAtMax) {
            s.result->TooLarge = true;
            return 0;
        }
        n = static_cast<size_t>(r.MaxBytes - s.result->Bytes);
        cut = true;
    }
    s.result->Bytes += static_cast<qint64>(n);
    // With a Sink the Body stays empty. Bytes already counts the chunk, even if the Sink then
    // refuses it.
    if (r.Sink) {
        if (!r.Sink(data, n)) {
            s.stoppedBySink = true;
            return 0;
        }
    } else {
        s.result->Body.append(data, static_cast<qsizetype>(n));
    }
    if (cut || (r.FirstByteEnough && s.result->Bytes > 0)) {
        s.enough = true;
        return 0;
    }
    return n;
}

int GetProgress(void* user, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t) {
    auto& s = *static_cast<GetState*>(user);
    if (s.channel->Cancelled()) return 1;
    if (s.request->Progress && dlNow != s.lastDone) {
        const auto now = std::chrono::steady_clock::now();
        // At most one report in 100 ms, but the final one goes out at once when the size is known;
        // libcurl gives 0 for an unknown size.
        if (now - s.lastPost >= std::chrono::milliseconds(100) || (dlTotal > 0 && dlNow == dlTotal)) {
            s.lastPost = now;
            s.lastDone = dlNow;
            const double seconds = std::chrono::duration<double>(now - s.start).count();
            // The average since the request began, connecting included: 2000000 bytes after 4 s
            // give 500000 a second.
            const qint64 perSecond = seconds > 0 ? static_cast<qint64>(static_cast<double>(dlNow) / seconds) : 0;
            auto progress = s.request->Progress;
            s.channel->Post([progress, dlNow, dlTotal, perSecond] { progress(dlNow, dlTotal, perSecond); });
        }
    }
    return 0;
}

}  // namespace

namespace {

// One https request on a handle with the options every request shares
// (verification, limits, redirects to https only, the user agent); call
// adds the method's own and performs it. Refused before any contact when
// the address is not https.
template <class Result, class Call>
Result RunHttps(const HttpGetRequest& request, const TransferWatch& watch, Call call) {
    Result result;
    if (!IsHttpsUrl(request.Url)) {
        result.NotHttps = true;
        result.Error = QStringLiteral("not an https:// address");
        return result;
    }
    RunTransfer(
        [&](TransferChannel& channel) {
            CurlEasy curl;
            if (!curl) {
                result.Error = QStringLiteral("libcurl could not start");
                return;
            }
            const QByteArray url = request.Url.toUtf8();
            const QByteArray ca = request.CaFile.toLocal8Bit();
            CURL* h = curl.Get();
            curl.SetCommon(request.Limits, ca, "https");
            curl_easy_setopt(h, CURLOPT_URL, url.constData());
            curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
            curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
            curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
            // A status of 400 or more ends as an error, so the server's error page is not taken
            // for the wanted body.
            curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
            curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
            if (!request.UserAgent.isEmpty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.UserAgent.constData());
            call(curl, channel, result);
        },
        watch);
    return result;
}

}  // namespace

HttpGetResult HttpGet(const HttpGetRequest& request, const TransferWatch& watch) {
    HttpGetResult result = RunHttps<HttpGetResult>(
        request, watch, [&request](CurlEasy& curl, TransferChannel& channel, HttpGetResult& result) {
            GetState state;
            state.request = &request;
            state.channel = &channel;
            state.result = &result;
            CURL* h = curl.Get();
            curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
            // Declared outside the if because libcurl keeps only the pointer: the list must last
            // until curl_easy_perform returns.
            CurlList headers;
            if (!request.Accept.isEmpty()) {
                headers.Append("Accept: " + request.Accept);
                curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.Get());
            }
            curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &GetWrite);
            curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
            curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &GetProgress);
            curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
            const CURLcode code = curl_easy_perform(h);
            // Read even after a failure, so that a 404 leaves its number in Status beside the
            // error.
            curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.Status);
            if (code == CURLE_OK || (code == CURLE_WRITE_ERROR && state.enough)) {
                result.Ok = true;
                return;
            }
            result.Cancelled = code == CURLE_ABORTED_BY_CALLBACK;
            result.Error = curl.ErrorText(code);
            result.CurlCode = static_cast<int>(code);
        });
    // These texts replace libcurl's own, which would speak of an aborted callback or a failed
    // write.
    if (!result.Ok && result.Cancelled) result.Error = QStringLiteral("cancelled");
    if (result.TooLarge) result.Error = QStringLiteral("the answer is longer than %1 bytes").arg(request.MaxBytes);
    return result;
}

namespace {

struct HeadState {
    HttpHeadResult* result = nullptr;
};

// libcurl passes one whole header line per call, without a closing zero byte. The full count is
// returned even for skipped lines, since a smaller one would end the transfer.
size_t HeadLine(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<HeadState*>(user);
    const size_t n = size * count;
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(n)).trimmed();
    // A new status line starts the headers of the next answer (a redirect).
    if (line.startsWith("HTTP/")) {
        s.result->LastModified.clear();
        s.result->Date.clear();
        s.result->Length = -1;
        return n;
    }
    // The first colon splits the line, so those in a time such as 10:20:30 stay in the value. The
    // blank line that ends the headers has none and is skipped.
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0) return n;
    const QByteArray name = line.left(colon).trimmed().toLower();
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (name == "last-modified") {
        s.result->LastModified = value;
    } else if (name == "date") {
        s.result->Date = value;
    } else if (name == "content-length") {
        bool ok = false;
        const qint64 length = value.toLongLong(&ok);
        // A length that is negative or not a number leaves Length unchanged.
        if (ok && length >= 0) s.result->Length = length;
    }
    return n;
}

int HeadProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<TransferChannel*>(user)->Cancelled() ? 1 : 0;
}

// Matches the English names in exact case, whatever the locale; 0 means unknown, and ParseHttpDate
// refuses it.
int MonthNumber(const QString& name) {
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (int i = 0; i < 12; ++i)
        if (name == QLatin1String(months[i])) return i + 1;
    return 0;
}

}  // namespace

// Asks for the headers alone. A cancel ends here as a plain failure with libcurl's own text.
HttpHeadResult HttpHead(const HttpGetRequest& request, const TransferWatch& watch) {
    return RunHttps<HttpHeadResult>(request, watch, [](CurlEasy& curl, TransferChannel& channel, HttpHeadResult& result) {
        HeadState state{&result};
        CURL* h = curl.Get();
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HeadLine);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HeadProgress);
        // HeadProgress casts this void pointer straight back to TransferChannel*, so it must be
        // made from that very type.
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, static_cast<TransferChannel*>(&channel));
        const CURLcode code = curl_easy_perform(h);
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.Status);
        if (code == CURLE_OK)
            result.Ok = true;
        else
            result.Error = curl.ErrorText(code);
    });
}

// Tries three date forms in turn, each pattern covering the whole text, and gives a null QDateTime
// if none fits. The weekday is not compared with the date.
QDateTime ParseHttpDate(const QByteArray& bytes) {
    const QString text = QString::fromLatin1(bytes).trimmed();
    static const QRegularExpression imf(
        QStringLiteral("^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun), (\\d{2}) ([A-Z][a-z]{2}) (\\d{4}) "
                       "(\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression rfc850(
        QStringLiteral("^(?:Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday), (\\d{2})-([A-Z][a-z]{2})-"
                       "(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2}) GMT$"));
    static const QRegularExpression asctime(
        QStringLiteral("^(?:Mon|Tue|Wed|Thu|Fri|Sat|Sun) ([A-Z][a-z]{2}) ([ \\d]\\d) (\\d{2}):(\\d{2}):(\\d{2}) "
                       "(\\d{4})$"));
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (const QRegularExpressionMatch m = imf.match(text); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = MonthNumber(m.captured(2));
        year = m.captured(3).toInt();
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (const QRegularExpressionMatch m = rfc850.match(text); m.hasMatch()) {
        day = m.captured(1).toInt();
        month = MonthNumber(m.captured(2));
        // Two digits: the century that puts the date nearest the past.
        const int yy = m.captured(3).toInt();
        // The cut is fixed at 70: 69 gives 2069 and 70 gives 1970.
        year = yy < 70 ? 2000 + yy : 1900 + yy;
        hour = m.captured(4).toInt();
        minute = m.captured(5).toInt();
        second = m.captured(6).toInt();
    } else if (const QRegularExpressionMatch m = asctime.match(text); m.hasMatch()) {
        month = MonthNumber(m.captured(1));
        // This form pads a day below 10 with a blank, as in " 6", which is trimmed before the
        // conversion.
        day = m.captured(2).trimmed().toInt();
        hour = m.captured(3).toInt();
        minute = m.captured(4).toInt();
        second = m.captured(5).toInt();
        year = m.captured(6).toInt();
    } else {
        return {};
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    // The patterns check only the number of digits, so 31 Feb or 25:00:00 gets this far and is
    // refused here.
    if (month == 0 || !date.isValid() || !time.isValid()) return {};
    return QDateTime(date, time, Qt::UTC);
}

}  // namespace quarvel
