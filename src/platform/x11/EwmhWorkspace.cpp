#include "platform/x11/EwmhWorkspace.h"

#include "platform/freedesktop/DesktopEntries.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QSurfaceFormat>
#include <QWindow>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tessarin {

namespace {

// xcb replies and errors are malloc'ed; this frees them however the scope is left.
template <typename T> using XcbReply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T> XcbReply<T> adopt(T* reply) {
    return XcbReply<T>(reply, &std::free);
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
    xcb_generic_error_t* error = nullptr;
    auto reply = adopt(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), &error));
    std::free(error);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// A property's raw bytes, or nothing when the window or the property is gone.
std::optional<QByteArray> property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                   xcb_atom_t type) {
    xcb_generic_error_t* error = nullptr;
    auto reply = adopt(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 1024), &error));
    std::free(error);
    if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
    const int length = xcb_get_property_value_length(reply.get());
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
}

std::optional<quint32> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name,
                                xcb_atom_t type) {
    const auto bytes = property(c, window, name, type);
    if (!bytes || bytes->size() < qsizetype(sizeof(quint32))) return std::nullopt;
    quint32 value = 0;
    std::memcpy(&value, bytes->constData(), sizeof value);
    return value;
}

// XWayland names its screens' outputs XWAYLAND0, XWAYLAND1 …
bool onXWayland() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    return std::any_of(screens.begin(), screens.end(), [](const QScreen* screen) {
        return screen->name().startsWith(QLatin1String("XWAYLAND"));
    });
}

// Holds the keyboard focus for a menu and shows nothing.
class KeyboardHolder : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(), size()), Qt::transparent);
    }
    // The menu's own keyboard grab can lose the race with the window manager focusing this
    // window; the keys then come here, and belong to the menu.
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            for (QWindow* window : QGuiApplication::topLevelWindows())
                if (window->isVisible() && window->type() == Qt::Popup) {
                    QCoreApplication::sendEvent(window, event);
                    return true;
                }
        }
        return QRasterWindow::event(event);
    }
};

// A window of ours the window manager manages and shows.
bool isManagedAndVisible(const QWindow* window) {
    const Qt::WindowType type = window->type();
    return window->isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
           !window->flags().testFlag(Qt::X11BypassWindowManagerHint);
}

} // namespace

const QString EwmhWorkspace::keyboardHolderTitle = QStringLiteral("Tessarin 菜单");

struct EwmhWorkspace::X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t activeWindow = XCB_ATOM_NONE;
    xcb_atom_t wmPid = XCB_ATOM_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;

    // XWayland follows the pointer only over its own surfaces; over a Wayland window it leaves
    // the X pointer where it was last seen, over no window or over a window manager's screen-
    // wide helper (mutter's guard window). Only an application's window under the pointer
    // (it, or the application window inside its frame, carries WM_STATE) says it is there.
    bool pointerOverApplicationWindow() const {
        xcb_window_t window = root;
        for (int depth = 0; depth < 4; ++depth) {
            xcb_generic_error_t* error = nullptr;
            auto reply = adopt(
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), &error));
            std::free(error);
            if (!reply || !reply->same_screen || reply->child == XCB_WINDOW_NONE) return false;
            window = reply->child;
            if (property(connection, window, wmState, XCB_GET_PROPERTY_TYPE_ANY)) return true;
        }
        return false;
    }

    // Sends the EWMH activation request the window manager acts on. Source 2 (a pager)
    // asks for the switch the user chose, which focus-stealing prevention lets through.
    void requestActivation(xcb_window_t window, xcb_window_t current) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = activeWindow;
        event.data.data32[0] = 2;
        event.data.data32[1] = XCB_CURRENT_TIME;
        event.data.data32[2] = current;
        xcb_send_event(connection, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }

    // Keeps a window that is not withdrawn out of the task bar and the pager. Set on the
    // unmapped window: Qt adds its own states to those it finds when it maps it.
    void skipTaskbarAndPager(xcb_window_t window) const {
        const xcb_atom_t states[] = {internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                                     internAtom(connection, "_NET_WM_STATE_SKIP_PAGER")};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                            internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, states);
        xcb_flush(connection);
    }
};

EwmhWorkspace::EwmhWorkspace() {
    auto* native =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) return;
    auto x11 = std::make_unique<X11>();
    x11->connection = native->connection();
    x11->root = xcb_setup_roots_iterator(xcb_get_setup(x11->connection)).data->root;
    x11->activeWindow = internAtom(x11->connection, "_NET_ACTIVE_WINDOW");
    x11->wmPid = internAtom(x11->connection, "_NET_WM_PID");
    x11->wmState = internAtom(x11->connection, "WM_STATE");
    x11_ = std::move(x11);
}

EwmhWorkspace::~EwmhWorkspace() = default;

std::optional<RunningApplication> EwmhWorkspace::frontmostApplication() {
    if (!x11_) return std::nullopt;
    xcb_connection_t* c = x11_->connection;
    const auto window = cardinal(c, x11_->root, x11_->activeWindow, XCB_ATOM_WINDOW);
    if (!window || *window == XCB_WINDOW_NONE) return std::nullopt;

    RunningApplication app;
    app.window = *window;
    app.processIdentifier = cardinal(c, *window, x11_->wmPid, XCB_ATOM_CARDINAL).value_or(0);
    // WM_CLASS is "instance\0class\0"; the class names the application.
    if (const auto wmClass = property(c, *window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) {
        const QList<QByteArray> parts = wmClass->split('\0');
        if (parts.size() >= 2 && !parts[1].isEmpty())
            app.bundleIdentifier = QString::fromLocal8Bit(parts[1]);
    }
    return app;
}

RunningApplication EwmhWorkspace::currentApplication() {
    RunningApplication self;
    self.processIdentifier = QCoreApplication::applicationPid();
    // Qt names our windows' class after the application name.
    self.bundleIdentifier = QCoreApplication::applicationName();
    if (QWindow* focus = QGuiApplication::focusWindow()) self.window = focus->winId();
    return self;
}

void EwmhWorkspace::activate(const RunningApplication& application) {
    if (!x11_ || application.window == 0) return;
    xcb_window_t current = XCB_WINDOW_NONE;
    if (QWindow* focus = QGuiApplication::focusWindow()) current = xcb_window_t(focus->winId());
    x11_->requestActivation(xcb_window_t(application.window), current);
}

void EwmhWorkspace::activateSelf() {
    QWindow* target = QGuiApplication::focusWindow();
    if (!target) {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            const Qt::WindowType type = w->type();
            if (!w->isVisible() || type == Qt::Popup || type == Qt::ToolTip) continue;
            target = w;
        }
    }
    if (!target) return;
    target->raise();
    if (x11_) x11_->requestActivation(xcb_window_t(target->winId()), XCB_WINDOW_NONE);
    target->requestActivate();
}

std::optional<QPoint> EwmhWorkspace::pointerLocation() {
    if (!x11_) return std::nullopt;
    if (onXWayland() && !x11_->pointerOverApplicationWindow()) return std::nullopt;
    // Qt's own reading maps device pixels to its coordinates.
    return QCursor::pos();
}

void EwmhWorkspace::menuWillOpen(const QPoint& at) {
    if (!x11_ || !onXWayland()) return;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (std::any_of(windows.begin(), windows.end(), isManagedAndVisible))
        return; // activateSelf() has put it forward
    if (!keyboardHolder_) {
        keyboardHolder_ = std::make_unique<KeyboardHolder>();
        // A tool window: tiling compositors (sway) float it instead of making room for it.
        keyboardHolder_->setFlags(Qt::Tool | Qt::FramelessWindowHint);
        // How the compositor's window list names it (to activate it there).
        keyboardHolder_->setTitle(keyboardHolderTitle);
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        keyboardHolder_->setFormat(format);
    }
    keyboardHolder_->setGeometry(QRect(at, QSize(1, 1)));
    // The window manager drops the states of a withdrawn window: given at every showing.
    x11_->skipTaskbarAndPager(xcb_window_t(keyboardHolder_->winId()));
    keyboardHolder_->show();
    x11_->requestActivation(xcb_window_t(keyboardHolder_->winId()), XCB_WINDOW_NONE);
}

void EwmhWorkspace::menuDidClose() {
    if (keyboardHolder_) keyboardHolder_->hide();
}

std::optional<QString> EwmhWorkspace::urlForApplication(const QString& bundleIdentifier) {
    return DesktopEntries::locate(bundleIdentifier);
}

} // namespace tessarin
