#include "platform/freedesktop/MutterRemoteDesktop.h"

#include "platform/wayland/CompositorKeymap.h"
#include "support/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace tessarin {

namespace {

const QString service = QStringLiteral("org.gnome.Mutter.RemoteDesktop");
const QString sessionInterface = QStringLiteral("org.gnome.Mutter.RemoteDesktop.Session");
// After the last key, before the session (and its keyboard) goes: mutter hands the keys on
// from its input thread.
constexpr int stopDelayMs = 200;

QDBusMessage sessionCall(const QString& session, const QString& method) {
    return QDBusMessage::createMethodCall(service, session, sessionInterface, method);
}

void logError(const QString& what, const QDBusError& error) {
    logLine(QStringLiteral("could not paste through mutter's remote desktop (%1): %2")
                .arg(what, error.message()));
}

} // namespace

MutterRemoteDesktop::MutterRemoteDesktop(CompositorKeymap& keymap, std::function<bool()> enabled,
                                         std::chrono::milliseconds hold)
    : keymap_(keymap), enabled_(std::move(enabled)), hold_(hold) {}

bool MutterRemoteDesktop::isOffered() {
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface()->isServiceRegistered(service).value();
}

bool MutterRemoteDesktop::canPostKeystrokes() {
    return (!enabled_ || enabled_()) && keymap_.pasteKeys().has_value();
}

bool MutterRemoteDesktop::reaches(const RunningApplication& application) {
    return application.isWaylandWindow && canPostKeystrokes();
}

void MutterRemoteDesktop::postPaste(const RunningApplication& target) {
    const auto keys = keymap_.pasteKeys();
    if (!keys) return;
    const std::vector<uint32_t> strokes = keys->strokes(pasteChord(target.bundleIdentifier));

    QDBusConnection bus = QDBusConnection::sessionBus();
    const QDBusMessage create =
        QDBusMessage::createMethodCall(service, QStringLiteral("/org/gnome/Mutter/RemoteDesktop"),
                                       service, QStringLiteral("CreateSession"));
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(create), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, strokes](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isError()) {
                    logError(QStringLiteral("CreateSession"), reply.error());
                    return;
                }
                start(reply.value().path(), strokes);
            });
}

void MutterRemoteDesktop::start(const QString& session, const std::vector<uint32_t>& keys) {
    auto* watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(sessionCall(session, QStringLiteral("Start"))),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, session, keys](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                const QDBusPendingReply<> reply = *finished;
                if (reply.isError()) {
                    logError(QStringLiteral("Start"), reply.error());
                    stop(session);
                    return;
                }
                // The calls of one connection arrive in the order they were made.
                for (const uint32_t key : keys)
                    sendKey(session, key, true);
                QTimer::singleShot(hold_, this, [this, session, keys] {
                    for (auto key = keys.rbegin(); key != keys.rend(); ++key)
                        sendKey(session, *key, false);
                    QTimer::singleShot(stopDelayMs, this, [this, session] { stop(session); });
                });
            });
}

void MutterRemoteDesktop::sendKey(const QString& session, uint32_t key, bool down) {
    QDBusMessage call = sessionCall(session, QStringLiteral("NotifyKeyboardKeycode"));
    call << key << down;
    QDBusConnection::sessionBus().asyncCall(call);
}

void MutterRemoteDesktop::stop(const QString& session) {
    QDBusConnection::sessionBus().asyncCall(sessionCall(session, QStringLiteral("Stop")));
}

} // namespace tessarin
