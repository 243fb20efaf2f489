#include "platform/freedesktop/DesktopNotifications.h"

#include "support/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace tessarin {

namespace {

// How long the notice stays on screen where the service lets the caller say.
constexpr int expiresAfterMs = 5000;

} // namespace

DesktopNotifications::DesktopNotifications(QObject* parent) : QObject(parent) {}

void DesktopNotifications::show(const QString& text) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback) fallback(text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QStringLiteral("tessarin")},
        {QStringLiteral("transient"), true},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},
    };
    call << QStringLiteral("Tessarin") << lastId_ << QStringLiteral("tessarin") << text << QString()
         << QStringList() << hints << expiresAfterMs;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, text](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<uint> reply = *finished;
                if (reply.isError()) {
                    logLine(
                        QStringLiteral("no desktop notification: %1").arg(reply.error().message()));
                    if (fallback) fallback(text);
                    return;
                }
                lastId_ = reply.value();
            });
}

} // namespace tessarin
