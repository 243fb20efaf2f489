#pragma once

#include "platform/wayland/ToplevelList.h"
#include "platform/wayland/WaylandConnection.h"

#include <QString>
#include <memory>
#include <vector>

struct wl_seat;
struct zwlr_foreign_toplevel_handle_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace tessarin {

// The windows of a compositor that offers zwlr_foreign_toplevel_manager_v1 (sway and other
// wlroots compositors): which one has the focus, and activation. Its own connection.
class ForeignToplevels : public ToplevelList {
public:
    ForeignToplevels();
    ~ForeignToplevels() override;

    // Whether the compositor shares its window list.
    bool isAvailable() const;

    std::optional<Window> activeWindow() override;
    void activate(quint64 id) override;
    void activateWhenListed(const QString& title) override;

private:
    struct Toplevel;
    static void onToplevel(void* data, zwlr_foreign_toplevel_manager_v1* manager,
                           zwlr_foreign_toplevel_handle_v1* handle);
    static void onFinished(void* data, zwlr_foreign_toplevel_manager_v1* manager);

    std::unique_ptr<WaylandConnection> connection_;
    wl_seat* seat_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::vector<std::unique_ptr<Toplevel>> toplevels_;
    quint64 nextId_ = 1;
    quint64 activations_ = 0;
    // The title of a window to activate once listed; empty for none.
    QString awaitedTitle_;
};

} // namespace tessarin
