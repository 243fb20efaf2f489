// The tray icon, and the timings of its fit checks that tests shorten.
#pragma once

#include "models/StatusIconStyle.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <chrono>
#include <functional>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace tessarin {

class AppSettings;

struct StatusItemTiming {
    // After each install the fit is checked once this much later.
    std::chrono::milliseconds firstCheck{1000};
    // An icon that cannot be seen is rebuilt at most this often.
    std::chrono::milliseconds minRebuildInterval{90000};
};

// The tray icon. A click (any button) pops the given menu up where `prepareMenu` says. When the
// icon is switched off, or no tray host shows it, the application must stay reachable through its
// launcher entry instead (the Dock fallback): `onKeepsAppInDockChanged` says when.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using Timing = StatusItemTiming;

    StatusItem(AppSettings& settings, QMenu* menu, QObject* parent = nullptr,
               Timing timing = Timing());
    ~StatusItem() override;

    // Whether a tray host shows icons; replaced in tests.
    std::function<bool()> trayAvailable;
    // The monotonic clock the rebuild limit is measured with; replaced in tests.
    std::function<std::chrono::steady_clock::time_point()> clock;
    // True: the application must keep its launcher/Dock presence; false: the icon is seen.
    std::function<void(bool keepsAppInDock)> onKeepsAppInDockChanged;
    // Fills the menu as it opens and says where: the application's menus open at the pointer
    // the desktop reports, which the toolkit's cursor may not know (XWayland). Unset: at the
    // toolkit's cursor.
    std::function<QPoint()> prepareMenu;

    // At launch, with the current `showsStatusItem`.
    void applyVisibility(bool shows);
    // Creates the icon if there is none, else only redraws it.
    void install();
    // Removes the icon; the application falls back to its Dock presence.
    void remove();
    // Icon and tool tip in the current style.
    void updateIcon();
    // Whether the icon can be seen; rebuilds an unseen one at most every 90 s.
    void checkFit();

    bool exists() const { return tray_ != nullptr; }
    QSystemTrayIcon* trayIcon() const { return tray_; }
    int rebuildCount() const { return rebuilds_; }

    // Whether an icon placed in the tray can be seen: exactly when a tray host is running.
    static bool isOnScreen();
    static QIcon icon(StatusIconStyle style);
    // "Tessarin " and the version, or "dev" for a build without one.
    static QString toolTip();

private:
    void popUpMenu();
    void setKeepsAppInDock(bool keeps);

    AppSettings& settings_;
    QPointer<QMenu> menu_;
    Timing timing_;
    QSystemTrayIcon* tray_ = nullptr;
    std::optional<std::chrono::steady_clock::time_point> rebuiltAt_;
    int rebuilds_ = 0;
};

} // namespace tessarin
