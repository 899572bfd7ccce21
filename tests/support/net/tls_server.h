#pragma once
// What the fake servers of the network tests share: a throwaway TLS
// identity made at run time (a self-signed certificate for 127.0.0.1 and
// "localhost", written as the CA file a client is told to trust), a
// listening socket on 127.0.0.1 with a port the system picks, and one
// accepted connection that reads and writes in plain text or, after a
// handshake, in TLS, every wait bounded.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <string>

namespace vrd::test {

class TlsIdentity {
public:
    // Writes the certificate, in PEM, to caFile.
    explicit TlsIdentity(const std::string& caFile);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;
    const std::string& CaFile() const { return caFile_; }
    // A server context presenting this certificate (owned here).
    SSL_CTX* ServerContext() const { return ctx_; }

private:
    std::string caFile_;
    EVP_PKEY* key_ = nullptr;
    X509* cert_ = nullptr;
    SSL_CTX* ctx_ = nullptr;
};

// A socket listening on 127.0.0.1, port chosen by the system.
class Listener {
public:
    Listener();
    ~Listener();
    int Port() const { return port_; }
    // An accepted connection's descriptor, or -1 when none came within
    // waitMs or the listener was stopped.
    int Accept(int waitMs);
    void Stop() { stopped_ = true; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopped_{false};
};

// One connection of a fake server. Every read and write waits at most
// ioMs; a failure or a timeout ends the connection (the calls return
// false).
class ServerConnection {
public:
    ServerConnection(int fd, int ioMs);
    ~ServerConnection();
    bool StartTls(SSL_CTX* ctx);
    bool Tls() const { return ssl_ != nullptr; }
    // One line without its CR LF.
    bool ReadLine(std::string& line);
    // Bytes up to and including marker.
    bool ReadUntil(const std::string& marker, std::string& out);
    bool Write(const std::string& bytes);
    // Closes at once with a reset.
    void Reset();
    int Fd() const { return fd_; }

private:
    bool Fill();
    int fd_;
    SSL* ssl_ = nullptr;
    std::string buffer_;
};

void SleepMs(int ms);

}  // namespace vrd::test
