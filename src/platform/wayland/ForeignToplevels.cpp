/*
 * Follows the compositor's window list through wlr foreign-toplevel management on its own
 * connection, to report the focused window and to activate windows. onToplevel makes a Toplevel
 * per handle, owned by toplevels_, whose listener buffers title, app id and activated state in
 * pending fields until done applies them together; closed removes it. Ids come from nextId_ and
 * are not reused, and activations_ numbers each activation so activeWindow can pick the latest.
 * activateWhenListed keeps a title that either a listed window or a later done event consumes.
 */
#include "platform/wayland/ForeignToplevels.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <wayland-client.h>

#include <algorithm>

namespace tessarin {

// One toplevel of the compositor's list. Its properties take effect together at `done`.
struct ForeignToplevels::Toplevel {
    ForeignToplevels* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    // The program's own id, counting from 1 in the order handles appear, independent of the handle
    // pointer.
    quint64 id = 0;
    QString appId;
    QString title;
    bool activated = false;
    // When it last became activated: the latest wins should two say so for a moment.
    quint64 activatedOrder = 0;
    QString pendingAppId;
    QString pendingTitle;
    bool pendingActivated = false;

    // Destroying the handle here means erasing a Toplevel from toplevels_ releases its protocol
    // object.
    ~Toplevel() { zwlr_foreign_toplevel_handle_v1_destroy(handle); }

    static Toplevel* from(void* data) { return static_cast<Toplevel*>(data); }

    static void onTitle(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title) {
        from(data)->pendingTitle = QString::fromUtf8(title);
    }
    static void onAppId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
        from(data)->pendingAppId = QString::fromUtf8(appId);
    }
    static void onOutput(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    // The state array holds uint32 values; a size of 8 bytes means two states, and the window
    // counts as activated if either is the activated state.
    static void onState(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
        const auto* begin = static_cast<const uint32_t*>(states->data);
        const auto* end = begin + states->size / sizeof(uint32_t);
        from(data)->pendingActivated =
            std::find(begin, end, uint32_t(ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)) != end;
    }
    // Pending values become current only here, so title, app id and state change together.
    static void onDone(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel* self = from(data);
        self->appId = self->pendingAppId;
        self->title = self->pendingTitle;
        // The order advances only on a change from inactive to active; repeated done events while
        // active keep it.
        if (self->pendingActivated && !self->activated)
            self->activatedOrder = ++self->owner->activations_;
        self->activated = self->pendingActivated;
        ForeignToplevels* owner = self->owner;
        // A matching title consumes the wait once, so later windows with that title are not
        // activated.
        if (!owner->awaitedTitle_.isEmpty() && self->title == owner->awaitedTitle_) {
            owner->awaitedTitle_.clear();
            owner->activate(self->id);
        }
    }
    static void onClosed(void* data, zwlr_foreign_toplevel_handle_v1*) {
        Toplevel* self = from(data);
        auto& list = self->owner->toplevels_;
        // Erasing the unique_ptr deletes self and destroys its handle; nothing touches self after
        // this.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [self](const auto& t) { return t.get() == self; }),
                   list.end());
    }
    static void onParent(void*, zwlr_foreign_toplevel_handle_v1*,
                         zwlr_foreign_toplevel_handle_v1*) {}
};

ForeignToplevels::ForeignToplevels() : connection_(WaylandConnection::open()) {
    if (!connection_) return;
    const auto manager = connection_->global("zwlr_foreign_toplevel_manager_v1");
    const auto seat = connection_->global("wl_seat");
    if (!manager || !seat) return;
    manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        connection_->bind(*manager, &zwlr_foreign_toplevel_manager_v1_interface, 3));
    seat_ = static_cast<wl_seat*>(connection_->bind(*seat, &wl_seat_interface, 1));
    static const zwlr_foreign_toplevel_manager_v1_listener listener = {
        &ForeignToplevels::onToplevel, &ForeignToplevels::onFinished};
    zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &listener, this);
    // The list as it stands now, with every window's properties.
    connection_->roundtrip();
    // Handles announced during the first roundtrip get their title, app id, state and done events
    // by the end of the second.
    connection_->roundtrip();
}

// Handles are destroyed before the manager is stopped and destroyed; the flush sends these
// requests before the connection goes.
ForeignToplevels::~ForeignToplevels() {
    toplevels_.clear();
    if (manager_) {
        zwlr_foreign_toplevel_manager_v1_stop(manager_);
        zwlr_foreign_toplevel_manager_v1_destroy(manager_);
    }
    if (seat_) wl_seat_destroy(seat_);
    if (connection_) connection_->flush();
}

// One static listener serves every handle; the Toplevel passed as user data tells them apart.
void ForeignToplevels::onToplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                                  zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<ForeignToplevels*>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = self;
    toplevel->handle = handle;
    toplevel->id = self->nextId_++;
    static const zwlr_foreign_toplevel_handle_v1_listener listener = {
        &Toplevel::onTitle, &Toplevel::onAppId, &Toplevel::onOutput, &Toplevel::onOutput,
        &Toplevel::onState, &Toplevel::onDone,  &Toplevel::onClosed, &Toplevel::onParent};
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &listener, toplevel.get());
    self->toplevels_.push_back(std::move(toplevel));
}

// After finished the manager is gone and isAvailable() is false; listed handles stay until the
// destructor.
void ForeignToplevels::onFinished(void* data, zwlr_foreign_toplevel_manager_v1*) {
    auto* self = static_cast<ForeignToplevels*>(data);
    zwlr_foreign_toplevel_manager_v1_destroy(self->manager_);
    self->manager_ = nullptr;
}

// manager_ is set only when connection_ exists, so the short-circuit keeps the dereference valid.
bool ForeignToplevels::isAvailable() const {
    return manager_ && seat_ && !connection_->isBroken();
}

std::optional<ToplevelList::Window> ForeignToplevels::activeWindow() {
    // The list is kept up to date as the compositor's events arrive on the main loop.
    if (!isAvailable()) return std::nullopt;
    const Toplevel* active = nullptr;
    // Among windows marked activated, the one with the highest activation order wins; with none,
    // there is no active window.
    for (const auto& t : toplevels_) {
        if (t->activated && (!active || t->activatedOrder > active->activatedOrder))
            active = t.get();
    }
    if (!active) return std::nullopt;
    return Window{active->id, active->appId};
}

// An unknown id does nothing; the flush sends the request at once rather than at the next
// dispatch.
void ForeignToplevels::activate(quint64 id) {
    if (!isAvailable()) return;
    for (const auto& t : toplevels_) {
        if (t->id != id) continue;
        zwlr_foreign_toplevel_handle_v1_activate(t->handle, seat_);
        connection_->flush();
        return;
    }
}

void ForeignToplevels::activateWhenListed(const QString& title) {
    // Stored even when empty or unavailable; an empty title cancels any earlier wait.
    awaitedTitle_ = title;
    if (title.isEmpty() || !isAvailable()) return;
    // Otherwise at its `done`, as the compositor's events arrive on the main loop.
    for (const auto& t : toplevels_) {
        if (t->title != title) continue;
        awaitedTitle_.clear();
        activate(t->id);
        return;
    }
}

} // namespace tessarin
