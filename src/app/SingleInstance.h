#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace tessarin {

// One running Tessarin per user: a later start tells the running one to show itself and
// exits. The socket lives in the user's private runtime folder.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `socketPath` empty: $XDG_RUNTIME_DIR/tessarin.socket (or a per-user name in /tmp).
    explicit SingleInstance(QString socketPath = {}, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when another instance is running and was asked to reopen.
    bool notifyRunning(int timeoutMs = 1000);
    // Starts answering later starts; false when the socket cannot be made.
    bool listen();

    const QString& socketPath() const { return path_; }
    static QString defaultSocketPath();

Q_SIGNALS:
    void reopenRequested();

private:
    QString path_;
    QLocalServer* server_ = nullptr;
};

} // namespace tessarin
