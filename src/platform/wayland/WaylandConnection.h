#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

struct wl_display;
struct wl_interface;
struct wl_registry;
class QSocketNotifier;

namespace tessarin {

// A connection of its own to the compositor of this session (WAYLAND_DISPLAY), whatever
// platform Qt runs on: the globals the compositor offers, and its events dispatched from the
// main loop as they arrive. Main thread only.
class WaylandConnection : public QObject {
    Q_OBJECT
public:
    // Connects and learns the globals. Without a compositor nothing is connected.
    explicit WaylandConnection(QObject* parent = nullptr);
    // Objects bound on the connection must be destroyed before it.
    ~WaylandConnection() override;

    // False without a compositor and once the compositor ended the connection (a protocol
    // error ends it too).
    bool isConnected() const;
    wl_display* display() const { return display_; }

    // Binds the first global of that interface at the lower of `version` and the
    // compositor's; null when the compositor does not offer it.
    void* bind(const wl_interface* interface, uint32_t version);

    // Sends what is queued; then handles whatever events have already arrived, without
    // waiting for more.
    void dispatchAvailable();
    // Sends what is queued and waits until the compositor has handled it all.
    bool roundtrip();

private:
    struct Global {
        uint32_t name;
        QString interface;
        uint32_t version;
    };

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface,
                         uint32_t version);
    static void onGlobalRemove(void* data, wl_registry* registry, uint32_t name);
    void checkConnection();

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<Global> globals_;
};

} // namespace tessarin
