/*
 * Owns a wl_display connection and its registry. open() connects, attaches listeners that keep
 * globals_ in step with the global and global_remove events, and does one roundtrip so the list is
 * filled before global() is called. A socket notifier on the display's descriptor drives
 * dispatch(), which reads, dispatches, then flushes the requests the handlers made. Any failure
 * goes through fail(), which sets broken_ once, stops the notifier, logs and emits lost(); after
 * that flush() and dispatch() do nothing and roundtrip() returns false.
 */
#include "platform/wayland/WaylandConnection.h"

#include "support/Log.h"

#include <QSocketNotifier>
#include <QTimer>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace tessarin {

namespace {

void onGlobal(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version) {
    static_cast<QList<WaylandConnection::Global>*>(data)->append(
        {name, QByteArray(interface), version});
}

void onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto* globals = static_cast<QList<WaylandConnection::Global>*>(data);
    // Removal is by registry name, and it changes only this list, not objects already bound.
    globals->removeIf([name](const WaylandConnection::Global& g) { return g.name == name; });
}

const wl_registry_listener registryListener{onGlobal, onGlobalRemove};

} // namespace

std::unique_ptr<WaylandConnection> WaylandConnection::open(QObject* parent) {
    // Without the variable libwayland would try a default socket, which may belong to a
    // compositor this session does not show.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return nullptr;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return nullptr;
    // Held in a unique_ptr so a failed roundtrip below disconnects the display through the
    // destructor.
    std::unique_ptr<WaylandConnection> connection(new WaylandConnection(display, parent));
    connection->registry_ = wl_display_get_registry(display);
    // The address stays valid because the connection is heap-allocated and never moves.
    wl_registry_add_listener(connection->registry_, &registryListener, &connection->globals_);
    if (!connection->roundtrip()) return nullptr;
    return connection;
}

WaylandConnection::WaylandConnection(wl_display* display, QObject* parent)
    : QObject(parent), display_(display) {
    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &WaylandConnection::dispatch);
}

WaylandConnection::~WaylandConnection() {
    // The notifier goes before the descriptor it watches is closed by the disconnect.
    delete notifier_;
    if (registry_) wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
}

std::optional<WaylandConnection::Global>
WaylandConnection::global(const QByteArray& interface) const {
    for (const Global& g : globals_)
        if (g.interface == interface) return g;
    return std::nullopt;
}

void* WaylandConnection::bind(const Global& global, const wl_interface* interface,
                              quint32 version) {
    // Example: asking for 13 when the compositor offers 15 binds 13; when it offers 8, it binds 8.
    return wl_registry_bind(registry_, global.name, interface, qMin(version, global.version));
}

void WaylandConnection::flush() {
    if (broken_) return;
    if (wl_display_flush(display_) >= 0) return;
    if (errno == EAGAIN) {
        // The socket is full for the moment: the rest goes once the compositor has read.
        QTimer::singleShot(10, this, &WaylandConnection::flush);
        return;
    }
    fail();
}

bool WaylandConnection::roundtrip() {
    // Events read behind the answer are handled too: no new bytes would wake the notifier.
    if (broken_ || wl_display_roundtrip(display_) < 0 ||
        wl_display_dispatch_pending(display_) < 0) {
        fail();
        return false;
    }
    return true;
}

void WaylandConnection::dispatch() {
    if (broken_) return;
    // Reads what has arrived without waiting; events already queued need no read.
    if (wl_display_prepare_read(display_) == 0 && wl_display_read_events(display_) < 0) {
        fail();
        return;
    }
    if (wl_display_dispatch_pending(display_) < 0) {
        fail();
        return;
    }
    // Requests made by the handlers just run would otherwise wait for the next flush.
    flush();
}

void WaylandConnection::fail() {
    if (broken_) return;
    broken_ = true;
    notifier_->setEnabled(false);
    // A protocol error recorded by libwayland is preferred; otherwise errno from the failing call
    // is reported.
    const int error = wl_display_get_error(display_);
    logLine(QStringLiteral("the Wayland connection ended (%1)")
                .arg(QString::fromLocal8Bit(std::strerror(error ? error : errno))));
    Q_EMIT lost();
}

} // namespace tessarin
