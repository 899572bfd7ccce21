/*
 * Serves canned HTTPS answers on a thread of its own, one connection after another. Run accepts
 * until the time, the count of served connections or the stop flag ends it, and hands each
 * connection to Serve, which reads one request and picks its answer: a file registered for that
 * target wins, otherwise the next script entry is used up. The test's thread may add files and
 * read the recorded requests meanwhile, so the mutex guards both.
 */
#include "tests/support/net/fake_https_server.h"

#include <chrono>

namespace vrd::test {

// The thread starts inside the initializer list and uses the other members at once; that works
// because thread_ is declared last and so is built last. The identity is held by reference and
// must outlive the server.
FakeHttpsServer::FakeHttpsServer(const TlsIdentity& identity, std::vector<HttpAnswer> script, int lifeMs)
    : identity_(identity), script_(std::move(script)), lifeMs_(lifeMs), thread_([this] { Run(); }) {}

FakeHttpsServer::~FakeHttpsServer() {
    stop_ = true;
    listener_.Stop();
    thread_.join();
}

std::string FakeHttpsServer::Base() const { return "https://127.0.0.1:" + std::to_string(Port()) + "/"; }

std::vector<std::string> FakeHttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<std::string> FakeHttpsServer::RequestHeads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return heads_;
}

void FakeHttpsServer::ServeFile(const std::string& target, HttpAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    files_[target] = std::move(answer);
}

void FakeHttpsServer::Run() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(lifeMs_);
    // Twice the script: room for clients that retry after a refused
    // handshake, bounded all the same.
    for (size_t served = 0; served < script_.size() * 2 + 4;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || stop_) return;
        const int fd = listener_.Accept(static_cast<int>(left.count()));
        if (fd < 0) return;
        ++connections_;
        ServerConnection c(fd, 5000);
        if (Serve(c)) ++served;
    }
}

bool FakeHttpsServer::Serve(ServerConnection& c) {
    if (!c.StartTls(identity_.ServerContext())) return true;
    std::string head;
    if (!c.ReadUntil("\r\n\r\n", head)) return true;
    const size_t sp1 = head.find(' ');
    const size_t sp2 = head.find(' ', sp1 + 1);
    HttpAnswer answer;
    answer.Status = 404;
    bool scripted = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string target = sp1 == std::string::npos ? std::string() : head.substr(sp1 + 1, sp2 - sp1 - 1);
        const auto file = files_.find(target);
        if (file != files_.end()) {
            answer = file->second;
            scripted = false;
        } else {
            if (scriptUsed_ < script_.size()) answer = script_[scriptUsed_];
            ++scriptUsed_;
        }
        requests_.push_back(target);
        heads_.push_back(head);
    }
    if (answer.DelayMs > 0) {
        // Waits in small steps, so that a stopping server does not hold its
        // owner.
        for (int waited = 0; waited < answer.DelayMs && !stop_; waited += 20) SleepMs(20);
    }
    if (answer.Reset) {
        c.Reset();
        return scripted;
    }
    std::string reply = "HTTP/1.1 " + std::to_string(answer.Status) + (answer.Status < 400 ? " OK" : " Error") +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(answer.Body.size()) +
                        "\r\nConnection: close\r\n" + answer.Headers + "\r\n";
    // A HEAD gets the headers of the GET, without the body.
    if (head.rfind("HEAD ", 0) == 0) {
        c.Write(reply);
        return scripted;
    }
    if (answer.PieceBytes <= 0) {
        c.Write(reply + answer.Body);
        return scripted;
    }
    if (!c.Write(reply)) return scripted;
    for (size_t at = 0; at < answer.Body.size() && !stop_; at += static_cast<size_t>(answer.PieceBytes)) {
        if (!c.Write(answer.Body.substr(at, static_cast<size_t>(answer.PieceBytes)))) return scripted;
        for (int waited = 0; waited < answer.PieceDelayMs && !stop_; waited += 20) SleepMs(20);
    }
    return scripted;
}

}  // namespace vrd::test
