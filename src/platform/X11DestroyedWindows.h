#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>

namespace tessarin {

// Tells of this program's X11 windows that another client destroyed (`xdotool windowclose`,
// a misbehaving window manager). Qt keeps such a window's widget as if it were still on
// screen; the owner must treat it as closed. Reads the events Qt receives on its own
// connection; main thread.
class X11DestroyedWindows : private QAbstractNativeEventFilter {
public:
    // `destroyed` gets the X11 id of each window destroyed. Installs itself only on an X11
    // connection (Qt's xcb platform).
    explicit X11DestroyedWindows(std::function<void(quintptr window)> destroyed);
    ~X11DestroyedWindows() override;

    X11DestroyedWindows(const X11DestroyedWindows&) = delete;
    X11DestroyedWindows& operator=(const X11DestroyedWindows&) = delete;

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    std::function<void(quintptr)> destroyed_;
    bool installed_ = false;
};

} // namespace tessarin
