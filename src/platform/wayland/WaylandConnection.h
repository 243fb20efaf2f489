#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

struct wl_display;
struct wl_interface;
struct wl_registry;
class QSocketNotifier;

namespace tessarin {

// A connection of our own to the Wayland compositor, served on the main thread's event
// loop: its events are dispatched as they arrive (the socket on a QSocketNotifier), and the
// requests made from their handlers are sent afterwards. Main thread only.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    struct Global {
        quint32 name = 0;
        QByteArray interface;
        quint32 version = 0;
    };

    // Connects to the compositor WAYLAND_DISPLAY names and learns its globals; nothing
    // without that variable or when the compositor does not answer.
    static std::unique_ptr<WaylandConnection> open(QObject* parent = nullptr);
    ~WaylandConnection() override;

    wl_display* display() const { return display_; }
    // The first global of this interface the compositor announced.
    std::optional<Global> global(const QByteArray& interface) const;
    // Binds it at `version`, or lower where the compositor offers less.
    void* bind(const Global& global, const wl_interface* interface, quint32 version);

    // Sends every request made so far. Request makers call it when they are done.
    void flush();
    // Waits until the compositor has handled every request sent so far, dispatching the
    // events that come meanwhile. For set-up only: it blocks.
    bool roundtrip();
    // The compositor went away or refused us; nothing works any more.
    bool isBroken() const { return broken_; }

Q_SIGNALS:
    void lost();

private:
    explicit WaylandConnection(wl_display* display, QObject* parent);
    void dispatch();
    void fail();

    wl_display* display_;
    wl_registry* registry_ = nullptr;
    QList<Global> globals_;
    QSocketNotifier* notifier_ = nullptr;
    bool broken_ = false;
};

} // namespace tessarin
