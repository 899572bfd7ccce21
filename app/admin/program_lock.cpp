/*
 * Holds an flock on the lock file as proof that this process is the running copy, and listens on a
 * Unix socket for one-byte requests. Hold has to succeed before Serve, because owning the lock is
 * what lets Serve remove a socket file it finds in place. Qt notifiers drive the rest: Accept
 * records a connection in clients_, ReadFrom takes its byte, Drop closes it, and the byte then
 * goes to the callback. A descriptor of -1 means not held or not serving, and the destructor
 * undoes whatever was reached.
 */
#include "app/admin/program_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "app/admin/installer.h"

namespace quarvel {

namespace {

// Connections waiting for their byte at one time; more are dropped.
constexpr int kMaxClients = 8;

bool Address(const QString& path, sockaddr_un& address) {
    const QByteArray name = QFile::encodeName(path);
    address = {};
    // The name must be shorter than sun_path so that a zero from the cleared address still ends
    // it: with Linux's 108 bytes, 107 fit and 108 are refused.
    if (name.isEmpty() || name.size() >= static_cast<qsizetype>(sizeof address.sun_path)) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return true;
}

bool SameUser(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

}  // namespace

ProgramLock::ProgramLock() : owner_(std::make_unique<QObject>()) {
    const RunningCopy copy;
    lockFile_ = copy.LockFile;
    socketPath_ = copy.SocketPath;
}

ProgramLock::ProgramLock(QString lockFile, QString socketPath)
    : lockFile_(std::move(lockFile)), socketPath_(std::move(socketPath)), owner_(std::make_unique<QObject>()) {}

ProgramLock::~ProgramLock() {
    // The notifiers go with their owner, then their descriptors.
    owner_.reset();
    for (auto it = clients_.begin(); it != clients_.end(); ++it) ::close(it.key());
    clients_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(QFile::encodeName(socketPath_).constData());
    }
    if (lockFd_ >= 0) {
        // Emptied while still held, so that no later reader takes a stale
        // id; a failure leaves an id that names no running copy.
        const int emptied = ::ftruncate(lockFd_, 0);
        static_cast<void>(emptied);
        ::close(lockFd_);
    }
}

bool ProgramLock::Hold() {
    if (lockFd_ >= 0) return true;
    // Opened without O_TRUNC, because the lock is not ours yet: a process that loses the flock
    // below must leave the holder's id readable.
    const int fd = ::open(QFile::encodeName(lockFile_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const QByteArray pid = QByteArray::number(static_cast<qint64>(::getpid())) + '\n';
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.constData(), static_cast<size_t>(pid.size()), 0) != pid.size()) {
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

bool ProgramLock::Serve(std::function<void(char)> onRequest) {
    if (lockFd_ < 0 || listenFd_ >= 0) return false;
    sockaddr_un address{};
    if (!Address(socketPath_, address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    // The lock is ours: a socket file here was left by a copy that died.
    const QByteArray path = QFile::encodeName(socketPath_);
    struct stat info{};
    if (::lstat(path.constData(), &info) == 0 && S_ISSOCK(info.st_mode)) ::unlink(path.constData());
    // Made for this user alone from the start.
    const mode_t old = ::umask(0177);
    // The umask turns 0777 into 0600 for the socket file; it is process-wide, so it is put back
    // right after the bind.
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::umask(old);
    if (!bound || ::listen(fd, kMaxClients) != 0) {
        ::close(fd);
        return false;
    }
    listenFd_ = fd;
    onRequest_ = std::move(onRequest);
    auto* listening = new QSocketNotifier(fd, QSocketNotifier::Read, owner_.get());
    QObject::connect(listening, &QSocketNotifier::activated, listening, [this] { Accept(); });
    return true;
}

void ProgramLock::Accept() {
    // One activation may stand for several waiting connections, so accept until the non-blocking
    // call fails, normally because the queue is empty.
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return;
        if (!SameUser(fd) || clients_.size() >= kMaxClients) {
            ::close(fd);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, owner_.get());
        clients_.insert(fd, notifier);
        QObject::connect(notifier, &QSocketNotifier::activated, notifier, [this, fd] { ReadFrom(fd); });
    }
}

void ProgramLock::ReadFrom(int fd) {
    char request = 0;
    const ssize_t got = ::read(fd, &request, 1);
    // Nothing to read yet keeps the connection for the next activation. End of file (0) or another
    // error drops it without a request.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    Drop(fd);
    // Last: the request may close the window that owns this object.
    if (got == 1 && onRequest_) onRequest_(request);
}

void ProgramLock::Drop(int fd) {
    QSocketNotifier* notifier = clients_.take(fd);
    if (notifier == nullptr) return;
    notifier->setEnabled(false);
    // ReadFrom runs inside this notifier's own signal, so deleting it at once would destroy the
    // sender mid-call; it is disabled first because the descriptor is closed next.
    notifier->deleteLater();
    ::close(fd);
}

}  // namespace quarvel
