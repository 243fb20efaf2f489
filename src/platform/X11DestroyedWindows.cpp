/*
 * Watches the xcb events Qt receives for destroy notices and hands the id of each destroyed window
 * to the callback; the filter is installed only under the xcb platform.
 */
#include "platform/X11DestroyedWindows.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <xcb/xcb.h>

namespace tessarin {

X11DestroyedWindows::X11DestroyedWindows(std::function<void(quintptr)> destroyed)
    : destroyed_(std::move(destroyed)) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QCoreApplication::instance()->installNativeEventFilter(this);
    installed_ = true;
}

X11DestroyedWindows::~X11DestroyedWindows() {
    // Removes the filter only when it was installed and the application object still exists.
    if (installed_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11DestroyedWindows::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    // The high bit of response_type marks an event sent by another client; masking it treats such
    // a notice like one from the server.
    if ((event->response_type & 0x7f) != XCB_DESTROY_NOTIFY) return false;
    auto* destroy = reinterpret_cast<xcb_destroy_notify_event_t*>(event);
    // Reported for the window itself (its own structure events), not for its children.
    if (destroy->event == destroy->window && destroyed_) destroyed_(destroy->window);
    return false; // Qt may look at it too
}

} // namespace tessarin
