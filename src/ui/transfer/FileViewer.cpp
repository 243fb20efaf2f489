/*
 * Shows a file in the desktop's file manager through the freedesktop FileManager1 ShowItems call
 * over the session bus, made without blocking. With no session bus, or when the call returns an
 * error or runs past its 5-second timeout, it opens the folder holding the file through
 * QDesktopServices instead.
 */
#include "ui/transfer/FileViewer.h"

#include "support/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tessarin::FileViewer {

namespace {

void openFolder(const QString& path) {
    // The folder is the parent of the path's absolute form; a failure to open it is only logged.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    if (!QDesktopServices::openUrl(folder))
        logLine(QStringLiteral("could not open the folder of %1").arg(path));
}

} // namespace

void reveal(const QString& path) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; the id is sent empty.
    call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)} << QString();
    // Asked without waiting: a slow file manager must not hold up the window.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [path](QDBusPendingCallWatcher* finished) {
                         // An error reply, a timeout included, falls back to the folder; the
                         // watcher deletes itself after any reply.
                         if (QDBusPendingReply<>(*finished).isError()) openFolder(path);
                         finished->deleteLater();
                     });
}

} // namespace tessarin::FileViewer
