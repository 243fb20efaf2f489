#pragma once

#include "seams/CustomShortcutSettings.h"
#include "seams/GlobalShortcutsBackend.h"
#include "services/HotKeyRouteRules.h"

#include <QObject>
#include <functional>

namespace tessarin {

// The routes by which the fixed hot keys reach the program beside its own X11 grabs: the
// desktop's shortcut portal, GNOME custom shortcuts that run `tessarin --menu …`, or a
// command the user binds. Knows which one is live for each hot key and publishes changes.
// Main thread only.
class HotKeyRouteService : public QObject {
    Q_OBJECT
public:
    struct Dependencies {
        HotKeySession session;
        // This program's absolute path, for the commands.
        QString program;
        // Either may be null: the desktop has no such service.
        GlobalShortcutsBackend* portal = nullptr;
        CustomShortcutSettings* customShortcuts = nullptr;
    };

    // `grabs`: what became of the X11 registration of the fixed hot keys, in table order.
    HotKeyRouteService(Dependencies dependencies, QList<HotKeyStatus> grabs,
                       QObject* parent = nullptr);

    // Reads the custom shortcuts and, where the session uses it, asks the portal for the
    // hot keys; `open` gets the row of each one the portal reports pressed, once the
    // desktop's message has been handled.
    void start(std::function<void(int row)> open);
    // Reads the desktop's custom shortcuts again: the user may have changed them.
    void reload();

    const HotKeySession& session() const { return deps_.session; }
    QList<HotKeyRouteRow> rows() const;
    // GNOME on Wayland with its settings at hand, and some hot key without a custom shortcut.
    bool offersGnomeShortcuts() const;
    // Adds the missing GNOME custom shortcuts; a readable error when that failed.
    std::optional<QString> addGnomeShortcuts();

Q_SIGNALS:
    void changed();

private:
    Dependencies deps_;
    QList<HotKeyStatus> grabs_;
    std::optional<QMap<QString, QString>> portalTriggers_;
    QList<CustomShortcut> customShortcuts_;
};

} // namespace tessarin
