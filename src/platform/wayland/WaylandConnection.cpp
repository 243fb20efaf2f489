#include "platform/wayland/WaylandConnection.h"

#include "support/Log.h"

#include <QSocketNotifier>
#include <wayland-client.h>

#include <algorithm>
#include <poll.h>

namespace tessarin {

WaylandConnection::WaylandConnection(QObject* parent) : QObject(parent) {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return;
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        logLine(QStringLiteral("could not connect to the Wayland compositor"));
        return;
    }
    static const wl_registry_listener listener = {&WaylandConnection::onGlobal,
                                                  &WaylandConnection::onGlobalRemove};
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &listener, this);
    wl_display_roundtrip(display_);

    notifier_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { dispatchAvailable(); });
}

WaylandConnection::~WaylandConnection() {
    delete notifier_;
    if (registry_) wl_registry_destroy(registry_);
    if (display_) wl_display_disconnect(display_);
}

bool WaylandConnection::isConnected() const {
    return display_ && wl_display_get_error(display_) == 0;
}

void WaylandConnection::onGlobal(void* data, wl_registry*, uint32_t name, const char* interface,
                                 uint32_t version) {
    static_cast<WaylandConnection*>(data)->globals_.push_back(
        {name, QString::fromLatin1(interface), version});
}

void WaylandConnection::onGlobalRemove(void* data, wl_registry*, uint32_t name) {
    auto& globals = static_cast<WaylandConnection*>(data)->globals_;
    globals.erase(std::remove_if(globals.begin(), globals.end(),
                                 [name](const Global& g) { return g.name == name; }),
                  globals.end());
}

void* WaylandConnection::bind(const wl_interface* interface, uint32_t version) {
    if (!isConnected()) return nullptr;
    const QString wanted = QString::fromLatin1(interface->name);
    for (const Global& global : globals_) {
        if (global.interface != wanted) continue;
        return wl_registry_bind(registry_, global.name, interface,
                                std::min(version, global.version));
    }
    return nullptr;
}

void WaylandConnection::dispatchAvailable() {
    if (!isConnected()) return;
    wl_display_flush(display_);
    // Reads only what is there: a queue with events already in it is dispatched first.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) {
            checkConnection();
            return;
        }
    }
    pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
    if (poll(&readable, 1, 0) > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    wl_display_dispatch_pending(display_);
    wl_display_flush(display_);
    checkConnection();
}

bool WaylandConnection::roundtrip() {
    if (!isConnected()) return false;
    const bool ok = wl_display_roundtrip(display_) >= 0;
    checkConnection();
    return ok;
}

void WaylandConnection::checkConnection() {
    if (isConnected() || !notifier_ || !notifier_->isEnabled()) return;
    // A closed or broken connection stays readable: stop listening to it.
    notifier_->setEnabled(false);
    logLine(QStringLiteral("the Wayland compositor closed our connection (error %1)")
                .arg(wl_display_get_error(display_)));
}

} // namespace tessarin
