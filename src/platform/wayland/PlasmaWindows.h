#pragma once

#include "platform/wayland/ToplevelList.h"
#include "platform/wayland/WaylandConnection.h"

#include <QString>
#include <memory>
#include <vector>

struct org_kde_plasma_window;
struct org_kde_plasma_window_management;

namespace tessarin {

// The windows of KDE Plasma's KWin through org_kde_plasma_window_management (which KWin
// grants to programs whose desktop entry asks for it): which one has the focus, its app id,
// and activation. Its own connection.
class PlasmaWindows : public ToplevelList {
public:
    PlasmaWindows();
    ~PlasmaWindows() override;

    // Whether KWin shares its window list with us.
    bool isAvailable() const;

    std::optional<Window> activeWindow() override;
    void activate(quint64 id) override;
    void activateWhenListed(const QString& title) override;

private:
    struct PlasmaWindow;
    static void onWindowWithUuid(void* data, org_kde_plasma_window_management* manager, uint32_t id,
                                 const char* uuid);

    std::unique_ptr<WaylandConnection> connection_;
    org_kde_plasma_window_management* manager_ = nullptr;
    std::vector<std::unique_ptr<PlasmaWindow>> windows_;
    quint64 nextId_ = 1;
    quint64 activations_ = 0;
    // The title of a window to activate once listed; empty for none.
    QString awaitedTitle_;
};

} // namespace tessarin
