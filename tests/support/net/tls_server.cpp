/*
 * Gives a test's fake server its certificate, its listening socket and blocking I/O on one
 * connection. A TlsIdentity builds and signs the certificate, saves it for the client and holds
 * the SSL_CTX; a Listener hands out raw descriptors, which a ServerConnection takes over and
 * closes. A connection starts in plain text and switches once StartTls succeeds, after which the
 * same calls go through OpenSSL. Reads pass through one buffer, so bytes beyond a line or marker
 * wait there for the next call.
 */
#include "tests/support/net/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <thread>

namespace vrd::test {

namespace {

// Issuer and subject of the context are both this certificate, since it signs itself. The "hash"
// value is computed from its public key, so the key must be set before that call. X509_add_ext
// stores a copy, which is why ext is freed here.
void AddExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) throw std::runtime_error("certificate extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

}  // namespace

TlsIdentity::TlsIdentity(const std::string& caFile) : caFile_(caFile) {
    // A client that stops reading must not end the test program when the
    // server's TLS write meets the closed socket.
    std::signal(SIGPIPE, SIG_IGN);
    key_ = EVP_EC_gen("P-256");
    cert_ = X509_new();
    if (key_ == nullptr || cert_ == nullptr) throw std::runtime_error("TLS identity");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert_, 2);
    std::random_device rd;
    ASN1_INTEGER_set(X509_get_serialNumber(cert_), static_cast<long>(rd() & 0x7fffffff));
    X509_gmtime_adj(X509_getm_notBefore(cert_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert_), 24 * 3600);
    X509_set_pubkey(cert_, key_);
    X509_NAME* name = X509_get_subject_name(cert_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1,
                               0);
    X509_set_issuer_name(cert_, name);
    AddExtension(cert_, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert_, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(cert_, NID_subject_key_identifier, "hash");
    AddExtension(cert_, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    // The signature covers the fields and extensions set above, so changing the certificate after
    // this point would invalidate it.
    if (X509_sign(cert_, key_, EVP_sha256()) == 0) throw std::runtime_error("certificate signature");
    FILE* f = std::fopen(caFile_.c_str(), "w");
    if (f == nullptr) throw std::runtime_error("CA file");
    PEM_write_X509(f, cert_);
    std::fclose(f);
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate(ctx_, cert_) != 1 || SSL_CTX_use_PrivateKey(ctx_, key_) != 1)
        throw std::runtime_error("server context");
}

// The context holds its own references to the certificate and the key, so all three are released.
TlsIdentity::~TlsIdentity() {
    SSL_CTX_free(ctx_);
    X509_free(cert_);
    EVP_PKEY_free(key_);
}

Listener::Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("listener");
    port_ = ntohs(a.sin_port);
}

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

int Listener::Accept(int waitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (!stopped_ && std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        // Polling in slices of 20 ms lets a Stop from another thread end the wait soon, not only
        // after the whole of waitMs.
        if (::poll(&p, 1, 20) > 0) return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }
    return -1;
}

ServerConnection::ServerConnection(int fd, int ioMs) : fd_(fd) {
    // Splits milliseconds into seconds and microseconds: 2500 becomes 2 and 500000. An ioMs of 0
    // would mean no timeout at all.
    timeval t{ioMs / 1000, (ioMs % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &t, sizeof t);
}

ServerConnection::~ServerConnection() {
    if (ssl_ != nullptr) {
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool ServerConnection::StartTls(SSL_CTX* ctx) {
    ssl_ = SSL_new(ctx);
    SSL_set_fd(ssl_, fd_);
    // Plain-text bytes read ahead of the handshake are dropped, so they can't pass for data that
    // came over TLS.
    buffer_.clear();
    if (SSL_accept(ssl_) != 1) {
        ERR_clear_error();
        SSL_free(ssl_);
        ssl_ = nullptr;
        return false;
    }
    return true;
}

bool ServerConnection::Fill() {
    char chunk[4096];
    const long n = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk) : ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        ERR_clear_error();
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    return true;
}

bool ServerConnection::ReadLine(std::string& line) {
    std::string out;
    if (!ReadUntil("\n", out)) return false;
    out.pop_back();
    if (!out.empty() && out.back() == '\r') out.pop_back();
    line = out;
    return true;
}

// With "A\r\nB\r\n" buffered and "\n" as marker, out gets "A\r\n" and the rest waits for the next
// call. On failure out is left alone and the bytes read so far stay buffered. The size limit, 64
// MiB, stops a peer that never sends the marker.
bool ServerConnection::ReadUntil(const std::string& marker, std::string& out) {
    size_t at;
    while ((at = buffer_.find(marker)) == std::string::npos) {
        if (buffer_.size() > (64u << 20) || !Fill()) return false;
    }
    out = buffer_.substr(0, at + marker.size());
    buffer_.erase(0, at + marker.size());
    return true;
}

bool ServerConnection::Write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Either call may take only part of the bytes, so the loop resumes at done.
        const long n = ssl_ != nullptr ? SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done))
                                       : ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void ServerConnection::Reset() {
    // Linger on with a time of zero makes close drop unsent data and send a reset. SSL_free runs
    // without SSL_shutdown, so the client gets no TLS goodbye either.
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    ::close(fd_);
    fd_ = -1;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace vrd::test
