/*
 * Keeps a local list of the compositor's windows through the Plasma window-management protocol, on
 * a connection of its own. The constructor binds the manager at version 13 and does two
 * roundtrips: the first brings one uuid event per existing window, whose handler requests the
 * window object and attaches a listener; the second brings those windows' properties. After that,
 * events dispatched from the connection's notifier keep each entry's title, app id and activation
 * up to date, and unmapping removes the entry. activeWindow() picks among activated entries,
 * activate() sends a state request, and a title stored by activateWhenListed() is activated when a
 * matching title event arrives.
 */
#include "platform/wayland/PlasmaWindows.h"

#include "plasma-window-management-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace tessarin {

namespace {

// The version whose events the listeners below cover: windows announced with their uuid.
constexpr uint32_t managementVersion = 13;

} // namespace

// One window of KWin's list. Its properties arrive one event at a time.
struct PlasmaWindows::PlasmaWindow {
    // The static callbacks receive only the window as user data; this reaches the list and
    // counters.
    PlasmaWindows* owner = nullptr;
    org_kde_plasma_window* handle = nullptr;
    // Taken from nextId_, which starts at 1, so it is never 0.
    quint64 id = 0;
    QString appId;
    QString title;
    bool activated = false;
    // When it last became activated: the latest wins should two say so for a moment.
    quint64 activatedOrder = 0;

    // Runs when the entry leaves windows_, through unmapping or the owner's destructor.
    ~PlasmaWindow() { org_kde_plasma_window_destroy(handle); }

    static PlasmaWindow* from(void* data) { return static_cast<PlasmaWindow*>(data); }

    static void onTitle(void* data, org_kde_plasma_window*, const char* title) {
        PlasmaWindow* self = from(data);
        self->title = QString::fromUtf8(title);
        PlasmaWindows* owner = self->owner;
        // Only an exact match triggers, and clearing the awaited title first makes it happen once.
        if (!owner->awaitedTitle_.isEmpty() && self->title == owner->awaitedTitle_) {
            owner->awaitedTitle_.clear();
            owner->activate(self->id);
        }
    }
    static void onAppId(void* data, org_kde_plasma_window*, const char* appId) {
        from(data)->appId = QString::fromUtf8(appId);
    }
    static void onState(void* data, org_kde_plasma_window*, uint32_t flags) {
        PlasmaWindow* self = from(data);
        const bool activated = flags & ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE;
        // Only the change from inactive to active counts. Example: with activations_ at 4, A
        // becomes active and gets 5; B becomes active before A's deactivation arrives and gets 6;
        // activeWindow() picks B.
        if (activated && !self->activated) self->activatedOrder = ++self->owner->activations_;
        self->activated = activated;
    }
    static void onUnmapped(void* data, org_kde_plasma_window*) {
        PlasmaWindow* self = from(data);
        auto& list = self->owner->windows_;
        // Matched by pointer; erasing the unique_ptr destroys the entry and its proxy.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [self](const auto& w) { return w.get() == self; }),
                   list.end());
    }
    // Events of no use here.
    static void onInt(void*, org_kde_plasma_window*, int32_t) {}
    static void onString(void*, org_kde_plasma_window*, const char*) {}
    static void onNothing(void*, org_kde_plasma_window*) {}
    static void onParent(void*, org_kde_plasma_window*, org_kde_plasma_window*) {}
    static void onGeometry(void*, org_kde_plasma_window*, int32_t, int32_t, uint32_t, uint32_t) {}
    static void onPid(void*, org_kde_plasma_window*, uint32_t) {}
    static void onMenu(void*, org_kde_plasma_window*, const char*, const char*) {}
};

PlasmaWindows::PlasmaWindows() : connection_(WaylandConnection::open()) {
    if (!connection_) return;
    const auto manager = connection_->global("org_kde_plasma_window_management");
    // Absent or older than version 13: manager_ stays null and isAvailable() is false.
    if (!manager || manager->version < managementVersion) return;
    manager_ = static_cast<org_kde_plasma_window_management*>(connection_->bind(
        *manager, &org_kde_plasma_window_management_interface, managementVersion));
    // Entries are positional and follow the protocol's event order; it is static because
    // libwayland keeps the pointer after this call.
    static const org_kde_plasma_window_management_listener listener = {
        [](void*, org_kde_plasma_window_management*, uint32_t) {},
        // The uuid event below announces each window as well.
        [](void*, org_kde_plasma_window_management*, uint32_t) {},
        [](void*, org_kde_plasma_window_management*, wl_array*) {},
        [](void*, org_kde_plasma_window_management*, const char*) {},
        &PlasmaWindows::onWindowWithUuid,
    };
    org_kde_plasma_window_management_add_listener(manager_, &listener, this);
    // The list as it stands now, with every window's properties.
    connection_->roundtrip();
    // The window objects requested in the first roundtrip's uuid handlers are sent with the
    // second, whose answer comes after their initial property events.
    connection_->roundtrip();
}

PlasmaWindows::~PlasmaWindows() {
    // Window proxies are destroyed before the manager, and the flush sends the queued destroy
    // requests before the connection member goes.
    windows_.clear();
    if (manager_) org_kde_plasma_window_management_destroy(manager_);
    if (connection_) connection_->flush();
}

void PlasmaWindows::onWindowWithUuid(void* data, org_kde_plasma_window_management* manager,
                                     uint32_t, const char* uuid) {
    auto* self = static_cast<PlasmaWindows*>(data);
    auto window = std::make_unique<PlasmaWindow>();
    window->owner = self;
    window->handle = org_kde_plasma_window_management_get_window_by_uuid(manager, uuid);
    window->id = self->nextId_++;
    using W = PlasmaWindow;
    // Seventeen positional handlers; the no-op ones fill the slots of unused events by signature.
    static const org_kde_plasma_window_listener listener = {
        &W::onTitle,   &W::onAppId,  &W::onState,    &W::onInt,     &W::onString, &W::onUnmapped,
        &W::onNothing, &W::onParent, &W::onGeometry, &W::onNothing, &W::onPid,    &W::onString,
        &W::onString,  &W::onMenu,   &W::onString,   &W::onString,  &W::onString};
    org_kde_plasma_window_add_listener(window->handle, &listener, window.get());
    self->windows_.push_back(std::move(window));
}

bool PlasmaWindows::isAvailable() const {
    return manager_ && !connection_->isBroken();
}

std::optional<ToplevelList::Window> PlasmaWindows::activeWindow() {
    // The list is kept up to date as KWin's events arrive on the main loop.
    if (!isAvailable()) return std::nullopt;
    const PlasmaWindow* active = nullptr;
    for (const auto& w : windows_) {
        // Example: entries with orders 3 and 7, both still activated, give the one with 7.
        if (w->activated && (!active || w->activatedOrder > active->activatedOrder))
            active = w.get();
    }
    if (!active) return std::nullopt;
    return Window{active->id, active->appId};
}

void PlasmaWindows::activate(quint64 id) {
    if (!isAvailable()) return;
    for (const auto& w : windows_) {
        if (w->id != id) continue;
        // The first value is the mask of states to change, the second their new values, so only
        // the active bit is set.
        org_kde_plasma_window_set_state(w->handle, ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE,
                                        ORG_KDE_PLASMA_WINDOW_MANAGEMENT_STATE_ACTIVE);
        // Outside event handling nothing else would send the queued request.
        connection_->flush();
        return;
    }
}

void PlasmaWindows::activateWhenListed(const QString& title) {
    // Stored before the checks, so an empty title drops an earlier request even when the list is
    // unavailable.
    awaitedTitle_ = title;
    if (title.isEmpty() || !isAvailable()) return;
    // Otherwise when its title arrives, as KWin's events arrive on the main loop.
    for (const auto& w : windows_) {
        if (w->title != title) continue;
        // Cleared so a later title event from another window with the same title does not activate
        // it again.
        awaitedTitle_.clear();
        activate(w->id);
        return;
    }
}

} // namespace tessarin
