#pragma once

#include "app/InstanceRequest.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace tessarin {

// One running Tessarin per user: a later start hands the running one its request (show
// yourself, open a menu, a window) and exits. The socket lives in the user's private runtime
// folder, is the user's alone, and both ends make sure the other is the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: $XDG_RUNTIME_DIR/tessarin.socket (or a per-user name in /tmp).
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance of this user is running and was handed the request. Needs
    // no application object.
    bool notifyRunning(InstanceRequest request = InstanceRequest::reopen, int timeoutMs = 1000);
    // Starts answering later starts; false when the socket cannot be made.
    bool listen();

    const QString& socketPath() const { return path_; }
    static QString defaultSocketPath();

Q_SIGNALS:
    // A later start asked for this. Emitted once it has been answered, on a later turn of the
    // event loop, so that a menu opened for it does not hold the answer back.
    void requested(InstanceRequest request);

private:
    void take(QLocalSocket* client);

    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace tessarin
