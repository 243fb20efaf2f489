#pragma once

#include "platform/GlobalShortcutsBackend.h"

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class QDBusMessage;
class QDBusObjectPath;
class QDBusPendingCallWatcher;

namespace tessarin {

// The GlobalShortcuts portal of xdg-desktop-portal (KDE Plasma offers it): a session, the
// shortcuts bound in it, and its Activated signal. Every call is asynchronous; the answers
// come as Response signals of request objects whose paths the program chooses in advance.
class PortalGlobalShortcuts : public QObject, public GlobalShortcutsBackend {
    Q_OBJECT
public:
    explicit PortalGlobalShortcuts(QDBusConnection bus = QDBusConnection::sessionBus(),
                                   QObject* parent = nullptr);
    // Closes the session, which gives the shortcuts back.
    ~PortalGlobalShortcuts() override;

    void bind(const QList<Shortcut>& shortcuts, Bound bound, Activated activated) override;

    // The portal's well-known name and object.
    static const QString service;
    static const QString path;
    // The session's fixed handle token, which names the desktop's shortcut set for us.
    static const QString sessionToken;

private Q_SLOTS:
    // QtDBus delivers bus signals only to slots named by their signatures.
    void responded(uint response, const QVariantMap& results, const QDBusMessage& message);
    void activatedSignal(const QDBusObjectPath& session, const QString& id, qulonglong timestamp,
                         const QVariantMap& options);

private:
    enum class Step { idle, checking, creatingSession, binding, done };

    void createSession();
    void bindShortcuts(const QStringList& ids);
    // The a(sa{sv}) list of the shortcuts with these ids, in the order they were given.
    QVariant shortcutList(const QStringList& ids) const;
    void finish(std::optional<QMap<QString, QString>> triggers);
    // Listens for the answer to a request before making it, so no answer can be missed.
    void expectResponse(const QString& requestPath);
    QString requestPath(const QString& token) const;
    void callFailed(QDBusPendingCallWatcher* watcher, const char* what);

    QDBusConnection bus_;
    Step step_ = Step::idle;
    QList<Shortcut> shortcuts_;
    Bound bound_;
    Activated activated_;
    QString pendingRequest_;
    QString session_;
    // What the session holds, by id: the key as the desktop describes it, or "" for none.
    QMap<QString, QString> triggers_;
};

} // namespace tessarin
