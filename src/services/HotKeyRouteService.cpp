/*
 * Gathers what the desktop reports about the fixed hot keys, namely the portal's chosen triggers
 * and the GNOME custom shortcuts, and hands it with the X11 grab results to the routing rules that
 * say how each hot key is reached. start reads the shortcuts and, on a portal session, binds every
 * fixed key through the portal. reload emits changed only when the shortcut list differs, while
 * each portal reply emits it.
 */
#include "services/HotKeyRouteService.h"

#include "support/Log.h"

#include <QPointer>
#include <QTimer>

namespace tessarin {

HotKeyRouteService::HotKeyRouteService(Dependencies dependencies, QList<HotKeyStatus> grabs,
                                       QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)), grabs_(std::move(grabs)) {}

void HotKeyRouteService::start(std::function<void(int row)> open) {
    reload();
    if (!deps_.portal || !deps_.session.usesPortal()) return;
    QList<GlobalShortcutsBackend::Shortcut> shortcuts;
    for (int row = 0; row < grabs_.size(); ++row)
        shortcuts.append({HotKeyRouteRules::menuName(row), grabs_[row].name,
                          HotKeyRouteRules::portalTrigger(grabs_[row].combo)});
    // The portal answers later, possibly after this object is gone, and the QPointer lets both
    // callbacks drop their work then.
    QPointer<HotKeyRouteService> self(this);
    deps_.portal->bind(
        shortcuts,
        [self](std::optional<QMap<QString, QString>> triggers) {
            if (!self) return;
            self->portalTriggers_ = std::move(triggers);
            Q_EMIT self->changed();
        },
        [self, open](const QString& id) {
            if (!self) return;
            for (int row = 0; row < self->grabs_.size(); ++row) {
                // Portal ids are the menu names, so the row is found by matching each row's
                // menuName against the pressed id.
                if (HotKeyRouteRules::menuName(row) != id) continue;
                // The action opens a menu with its own event loop: not inside the delivery.
                QTimer::singleShot(0, self.data(), [open, row] {
                    if (open) open(row);
                });
            }
        });
}

void HotKeyRouteService::reload() {
    QList<CustomShortcut> current;
    if (deps_.customShortcuts && deps_.session.offersGnomeShortcuts() &&
        deps_.customShortcuts->available())
        current = deps_.customShortcuts->list();
    // An equal list emits nothing, so repeated reloads do not make listeners rebuild.
    if (current == customShortcuts_) return;
    customShortcuts_ = current;
    Q_EMIT changed();
}

QList<HotKeyRouteRow> HotKeyRouteService::rows() const {
    return HotKeyRouteRules::rows(deps_.session, grabs_, portalTriggers_, customShortcuts_,
                                  deps_.program);
}

bool HotKeyRouteService::offersGnomeShortcuts() const {
    if (!deps_.customShortcuts || !deps_.session.offersGnomeShortcuts() ||
        !deps_.customShortcuts->available())
        return false;
    for (const HotKeyRouteRow& row : rows())
        if (row.route == HotKeyRoute::command && !row.command.isEmpty()) return true;
    return false;
}

std::optional<QString> HotKeyRouteService::addGnomeShortcuts() {
    if (!deps_.customShortcuts || !deps_.customShortcuts->available())
        return QStringLiteral("找不到 GNOME 的快捷键设置。");
    std::optional<QString> error;
    // Row 0 stands for every row here, since menuCommand refuses a program path the same way for
    // any valid row.
    if (!HotKeyRouteRules::menuCommand(deps_.program, 0)) {
        error = QStringLiteral("程序路径无法写入命令：%1").arg(deps_.program);
    } else if (const QList<CustomShortcut> missing = HotKeyRouteRules::missingGnomeShortcuts(
                   deps_.customShortcuts->list(), deps_.program);
               !missing.isEmpty()) {
        error = deps_.customShortcuts->add(missing);
    }
    if (error) logLine(QStringLiteral("could not add the GNOME custom shortcuts: ") + *error);
    // Reloaded whether or not adding succeeded, so the rows and the changed signal follow what the
    // settings now hold.
    reload();
    return error;
}

} // namespace tessarin
