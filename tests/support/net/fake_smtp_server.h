#pragma once
// A fake mail relay on 127.0.0.1 for the mail tests: ESMTP with STARTTLS
// (the throwaway identity), AUTH PLAIN after it, and the mails it received
// kept whole (envelope, headers, body, attachments). It can refuse
// recipients, leave STARTTLS out, drop the connection during DATA or
// answer slowly. It serves a bounded number of connections and stops by
// itself after LifeMs.

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net/mime_reader.h"
#include "tests/support/net/tls_server.h"

namespace vrd::test {

struct SmtpServerOptions {
    std::string User = "desk@hotel.test";
    std::string Password = "relay-password";
    std::set<std::string> RefusedRecipients;
    bool OfferStartTls = true;
    bool DropInData = false;
    int ReplyDelayMs = 0;
    int Connections = 1;
    int LifeMs = 15000;
};

struct ReceivedMail {
    std::string EnvelopeFrom;
    std::vector<std::string> Recipients;
    std::string AuthUser;
    bool Tls = false;
    std::string Data;  // the message as received, dot-stuffing undone
    MimeMessage Message;
};

class FakeSmtpServer {
public:
    FakeSmtpServer(const TlsIdentity& identity, SmtpServerOptions options);
    ~FakeSmtpServer();
    int Port() const { return listener_.Port(); }
    std::vector<ReceivedMail> Mails() const;
    // Whether a client issued STARTTLS, and whether a handshake failed.
    bool SawStartTls() const { return sawStartTls_; }
    bool HandshakeFailed() const { return handshakeFailed_; }
    int ConnectionsSeen() const { return connections_; }
    // Waits (at most timeoutMs) until every accepted connection has been
    // served to its end: the client may give up before the server has
    // noticed, and what the server saw is only settled then.
    bool WaitServed(int timeoutMs) const;

private:
    void Run();
    void Serve(ServerConnection& c);
    bool Reply(ServerConnection& c, const std::string& text);

    const TlsIdentity& identity_;
    SmtpServerOptions options_;
    Listener listener_;
    mutable std::mutex mutex_;
    std::vector<ReceivedMail> mails_;
    std::atomic<bool> sawStartTls_{false};
    std::atomic<bool> handshakeFailed_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> served_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace vrd::test
