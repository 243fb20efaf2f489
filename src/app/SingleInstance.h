#pragma once

#include "app/InstanceRequest.h"

#include <QObject>
#include <QString>

#include <chrono>

class QLocalServer;
class QLocalSocket;

namespace tessarin {

// One running Tessarin per user: a later start hands the running one its request (show
// yourself, open a menu, a window) and exits. The socket lives in the user's private runtime
// folder, is the user's alone, and both ends make sure the other is the same user. A lock file
// beside it decides between starts made at the same moment: whoever holds it is the one
// instance, and keeps it for its lifetime.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The program passes defaultLocation()'s socket path.
    explicit SingleInstance(QString socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance of this user is running and was handed the request (or
    // holds the lock and never answered). False: this one is now the instance and holds the
    // lock. Needs no application object.
    bool notifyRunning(InstanceRequest request = InstanceRequest::reopen, int timeoutMs = 1000);
    // After the running instance was asked to quit: true once it has ended (its lock is free),
    // false while it still runs after `timeout`.
    bool waitUntilEnded(std::chrono::milliseconds timeout);
    // Starts answering later starts; false when the socket cannot be made or another instance
    // holds the lock.
    bool listen();

    const QString& socketPath() const { return path_; }
    // Beside the socket, named alike: tessarin.socket -> tessarin.lock.
    QString lockPath() const;

    // The socket path, or why there is none that only this user can reach (a readable
    // Chinese text): without $XDG_RUNTIME_DIR the socket and the lock live in a folder of
    // this user's alone in the temporary folder, made 0700 when missing. When that name is
    // there but not a real folder owned by this user and closed to everybody else, it is left
    // alone and homeFallbackFolder() is used, under the same rules.
    struct Location {
        QString socketPath;
        QString problem;
    };
    static Location defaultLocation();
    // $TMPDIR (or /tmp) + "/tessarin-" + uid.
    static QString privateFallbackFolder();
    // $XDG_CACHE_HOME (or ~/.cache) + "/tessarin".
    static QString homeFallbackFolder();
    // Makes `path` a folder of this user's alone or says why it is not one; empty when it is.
    static QString makePrivateFolder(const QString& path);

Q_SIGNALS:
    // A later start asked for this. Emitted once it has been answered, on a later turn of the
    // event loop, so that a menu opened for it does not hold the answer back.
    void requested(InstanceRequest request);

private:
    enum class Claim { held, busy, unavailable };
    // Takes the lock when nobody holds it; `unavailable` when no lock file can be used.
    Claim claim();
    void take(QLocalSocket* client);

    QString path_;
    QLocalServer* server_ = nullptr;
    int lockFd_ = -1;
};

} // namespace tessarin
