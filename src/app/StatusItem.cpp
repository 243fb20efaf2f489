#include "app/StatusItem.h"

#include "models/AppSettings.h"
#include "support/Version.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

// The icons live in a static library: their resource needs an explicit start.
static void initStatusItemResources() {
    Q_INIT_RESOURCE(tessarin);
}

namespace tessarin {

StatusItem::StatusItem(AppSettings& settings, QMenu* menu, QObject* parent, Timing timing)
    : QObject(parent), trayAvailable(&StatusItem::isOnScreen),
      clock(&std::chrono::steady_clock::now), settings_(settings), menu_(menu), timing_(timing) {
    initStatusItemResources();
}

StatusItem::~StatusItem() {
    delete tray_;
}

bool StatusItem::isOnScreen() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QIcon StatusItem::icon(StatusIconStyle style) {
    switch (style) {
    case StatusIconStyle::appIcon:
        return QIcon::fromTheme(QStringLiteral("tessarin"),
                                QIcon(QStringLiteral(":/icons/tessarin.svg")));
    case StatusIconStyle::symbol:
        break;
    }
    // The theme's own clipboard symbol matches the panel's colours; ours is the fallback.
    return QIcon::fromTheme(QStringLiteral("edit-paste-symbolic"),
                            QIcon(QStringLiteral(":/icons/status-symbol.svg")));
}

QString StatusItem::toolTip() {
    return QStringLiteral("Tessarin ") + shortVersion();
}

void StatusItem::applyVisibility(bool shows) {
    if (shows)
        install();
    else
        remove();
}

void StatusItem::install() {
    if (tray_) {
        updateIcon();
        return;
    }
    tray_ = new QSystemTrayIcon(this);
    // Any button opens the menu; a second click soon after the first arrives as a double
    // click, and opens it again when it was closed in between.
    connect(tray_, &QSystemTrayIcon::activated, this, [this] { popUpMenu(); });
    updateIcon();
    tray_->show();
    QTimer::singleShot(timing_.firstCheck, this, &StatusItem::checkFit);
}

void StatusItem::remove() {
    if (!tray_) return;
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
    setKeepsAppInDock(true);
}

void StatusItem::updateIcon() {
    if (!tray_) return;
    tray_->setIcon(icon(settings_.statusIconStyle()));
    tray_->setToolTip(toolTip());
}

void StatusItem::checkFit() {
    if (!tray_ || !settings_.showsStatusItem()) return;
    if (trayAvailable()) {
        setKeepsAppInDock(false);
        return;
    }
    setKeepsAppInDock(true);
    const auto now = clock();
    if (rebuiltAt_ && now - *rebuiltAt_ < timing_.minRebuildInterval) return;
    rebuiltAt_ = now;
    ++rebuilds_;
    remove();
    install();
}

void StatusItem::popUpMenu() {
    if (menu_ && !menu_->isVisible()) menu_->popup(prepareMenu ? prepareMenu() : QCursor::pos());
}

void StatusItem::setKeepsAppInDock(bool keeps) {
    if (onKeepsAppInDockChanged) onKeepsAppInDockChanged(keeps);
}

} // namespace tessarin
