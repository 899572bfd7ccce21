#pragma once
// The running program's side of the protocol RunningCopy (installer.h)
// speaks: it holds the lock file, with its process id in decimal, and
// serves the local socket, one byte per connection ("1" or "0", see
// docs/ARCHITECTURE.md), so that the installer can ask it to close.
//
// Only the process that holds the lock serves the socket (a socket file
// left by a copy that died is replaced); both files are made for this
// user alone (0600, no symbolic link followed), and a connection from
// another user is dropped unread. Requests reach onRequest on the thread
// that made the object, through its event loop.

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace quarvel {

class ProgramLock {
public:
    // The defaults of RunningCopy: "quarvel.lock" and "quarvel.sock" in the
    // user's runtime folder.
    ProgramLock();
    ProgramLock(QString lockFile, QString socketPath);
    // Stops serving, removes the socket file and empties the lock file
    // before letting it go.
    ~ProgramLock();
    ProgramLock(const ProgramLock&) = delete;
    ProgramLock& operator=(const ProgramLock&) = delete;

    const QString& LockFile() const { return lockFile_; }
    const QString& SocketPath() const { return socketPath_; }

    // Takes the lock file and writes this process's id into it; false when
    // another process (or another ProgramLock) holds it, or it cannot be
    // made.
    bool Hold();
    bool Held() const { return lockFd_ >= 0; }
    // Serves the socket (needs Hold): each request byte is handed to
    // onRequest. False when the socket cannot be made.
    bool Serve(std::function<void(char request)> onRequest);

private:
    void Accept();
    void ReadFrom(int fd);
    void Drop(int fd);

    QString lockFile_;
    QString socketPath_;
    int lockFd_ = -1;
    int listenFd_ = -1;
    std::function<void(char)> onRequest_;
    // Owns the socket notifiers (the listening one and one per connection).
    std::unique_ptr<QObject> owner_;
    // The connections accepted and not yet read, by descriptor.
    QHash<int, QSocketNotifier*> clients_;
};

}  // namespace quarvel
