#pragma once
// A fake web server on 127.0.0.1 for the web tests: TLS with the
// throwaway identity, one request per connection, canned answers taken in
// order from a bounded script (404 once it is used up). An answer may wait
// before it starts, trickle its body in slow pieces, or reset the
// connection. The request targets are kept. It stops by itself after
// LifeMs.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net/tls_server.h"

namespace vrd::test {

struct HttpAnswer {
    int Status = 200;
    std::string Body;
    int DelayMs = 0;
    // The body in pieces of PieceBytes, PieceDelayMs apart (0: at once).
    int PieceBytes = 0;
    int PieceDelayMs = 0;
    // Resets the connection instead of answering.
    bool Reset = false;
    // More header lines, each ending in CR LF ("Location: ...\r\n").
    std::string Headers;
};

class FakeHttpsServer {
public:
    FakeHttpsServer(const TlsIdentity& identity, std::vector<HttpAnswer> script, int lifeMs = 15000);
    ~FakeHttpsServer();
    int Port() const { return listener_.Port(); }
    // "https://127.0.0.1:port/"
    std::string Base() const;
    // The request targets ("/cep.php?cep=01310100"), in order.
    std::vector<std::string> Requests() const;
    // Connections accepted, answered or not.
    int Connections() const { return connections_; }
    // The request headers of each request, in order.
    std::vector<std::string> RequestHeads() const;
    // From now on a request for target ("/name") gets answer.
    void ServeFile(const std::string& target, HttpAnswer answer);

private:
    void Run();
    // False when the answer came from the files.
    bool Serve(ServerConnection& c);

    const TlsIdentity& identity_;
    std::vector<HttpAnswer> script_;
    int lifeMs_;
    Listener listener_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::vector<std::string> heads_;
    std::map<std::string, HttpAnswer> files_;
    // Script answers taken (requests not for a file).
    size_t scriptUsed_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace vrd::test
