#include "tests/support/net/fake_smtp_server.h"

#include <QByteArray>
#include <QList>
#include <chrono>

namespace vrd::test {

namespace {

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Between(const std::string& s, char open, char close) {
    const size_t a = s.find(open);
    const size_t b = s.find(close, a == std::string::npos ? 0 : a + 1);
    if (a == std::string::npos || b == std::string::npos) return {};
    return s.substr(a + 1, b - a - 1);
}

}  // namespace

FakeSmtpServer::FakeSmtpServer(const TlsIdentity& identity, SmtpServerOptions options)
    : identity_(identity), options_(std::move(options)), thread_([this] { Run(); }) {}

FakeSmtpServer::~FakeSmtpServer() {
    stop_ = true;
    listener_.Stop();
    thread_.join();
}

std::vector<ReceivedMail> FakeSmtpServer::Mails() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mails_;
}

void FakeSmtpServer::Run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.LifeMs);
    for (int served = 0; served < options_.Connections; ++served) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        const int fd = listener_.Accept(static_cast<int>(left.count()));
        if (fd < 0) return;
        ++connections_;
        ServerConnection c(fd, 5000);
        Serve(c);
        ++served_;
    }
}

bool FakeSmtpServer::WaitServed(int timeoutMs) const {
    for (int waited = 0; served_ < connections_; waited += 10) {
        if (waited >= timeoutMs) return false;
        SleepMs(10);
    }
    return true;
}

bool FakeSmtpServer::Reply(ServerConnection& c, const std::string& text) {
    // In small steps, so that a stopping server does not hold its owner.
    for (int waited = 0; waited < options_.ReplyDelayMs && !stop_; waited += 20) SleepMs(20);
    return c.Write(text + "\r\n");
}

void FakeSmtpServer::Serve(ServerConnection& c) {
    if (!Reply(c, "220 fake.relay ESMTP")) return;
    ReceivedMail mail;
    bool authed = false;
    std::string line;
    while (c.ReadLine(line)) {
        const std::string verb = Upper(line.substr(0, line.find(' ')));
        if (verb == "EHLO" || verb == "HELO") {
            std::string r = "250-fake.relay\r\n";
            if (!c.Tls() && options_.OfferStartTls) r += "250-STARTTLS\r\n";
            if (c.Tls()) r += "250-AUTH PLAIN\r\n";
            r += "250 SIZE 20000000";
            if (!Reply(c, r)) return;
        } else if (verb == "STARTTLS") {
            if (c.Tls() || !options_.OfferStartTls) {
                if (!Reply(c, "502 not now")) return;
                continue;
            }
            sawStartTls_ = true;
            if (!Reply(c, "220 2.0.0 ready for TLS")) return;
            if (!c.StartTls(identity_.ServerContext())) {
                handshakeFailed_ = true;
                return;
            }
            mail.Tls = true;
        } else if (verb == "AUTH") {
            std::string rest = line.size() > 10 ? line.substr(11) : std::string();
            if (Upper(line.substr(0, 10)) != "AUTH PLAIN") {
                if (!Reply(c, "504 mechanism not offered")) return;
                continue;
            }
            if (rest.empty()) {
                if (!Reply(c, "334 ") || !c.ReadLine(rest)) return;
            }
            const QByteArray plain = QByteArray::fromBase64(QByteArray::fromStdString(rest));
            const QList<QByteArray> parts = plain.split('\0');
            authed = c.Tls() && parts.size() == 3 && parts[1].toStdString() == options_.User &&
                     parts[2].toStdString() == options_.Password;
            if (authed) mail.AuthUser = parts[1].toStdString();
            if (!Reply(c, authed ? "235 2.7.0 accepted" : "535 5.7.8 bad credentials")) return;
        } else if (verb == "MAIL") {
            if (!authed) {
                if (!Reply(c, "530 5.7.0 authentication required")) return;
                continue;
            }
            mail.EnvelopeFrom = Between(line, '<', '>');
            mail.Recipients.clear();
            if (!Reply(c, "250 2.1.0 ok")) return;
        } else if (verb == "RCPT") {
            const std::string to = Between(line, '<', '>');
            if (options_.RefusedRecipients.count(to) != 0) {
                if (!Reply(c, "550 5.1.1 no such user here")) return;
            } else {
                mail.Recipients.push_back(to);
                if (!Reply(c, "250 2.1.5 ok")) return;
            }
        } else if (verb == "DATA") {
            if (mail.Recipients.empty()) {
                if (!Reply(c, "554 no valid recipients")) return;
                continue;
            }
            if (!Reply(c, "354 end with <CRLF>.<CRLF>")) return;
            if (options_.DropInData) {
                std::string some;
                c.ReadLine(some);
                c.Reset();
                return;
            }
            std::string data;
            std::string l;
            while (true) {
                if (!c.ReadLine(l)) return;
                if (l == ".") break;
                if (!l.empty() && l[0] == '.') l.erase(0, 1);
                data += l + "\r\n";
            }
            mail.Data = data;
            mail.Message = ReadMime(data);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                mails_.push_back(mail);
            }
            if (!Reply(c, "250 2.0.0 queued")) return;
        } else if (verb == "RSET" || verb == "NOOP") {
            if (!Reply(c, "250 ok")) return;
        } else if (verb == "QUIT") {
            Reply(c, "221 bye");
            return;
        } else {
            if (!Reply(c, "502 unknown command")) return;
        }
    }
}

}  // namespace vrd::test
