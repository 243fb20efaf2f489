#pragma once

#include "models/CustomShortcut.h"
#include "models/HotKeyCombo.h"
#include "services/HotKeyCenter.h"

#include <QList>
#include <QMap>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace tessarin {

// How a press of one of the fixed hot keys reaches the program.
enum class HotKeyRoute {
    x11Grab,       // our own grab on the X11 root window
    portal,        // the desktop's GlobalShortcuts portal
    gnomeShortcut, // a GNOME custom shortcut that runs `tessarin --menu …`
    command,       // nothing claims it: the user binds the command in the desktop's settings
    taken,         // another program holds the combination
};

// What kind of desktop session the program runs in, as far as hot keys care.
struct HotKeySession {
    // A Wayland session: X11 grabs (through XWayland) fire only while an X11 window has focus.
    bool wayland = false;
    // GNOME, whose settings hold custom shortcuts that run commands.
    bool gnome = false;
    // KDE Plasma, whose System Settings hold the shortcuts the portal binds.
    bool kde = false;

    static HotKeySession fromEnvironment(const QProcessEnvironment& environment);

    // The portal is asked only where X11 grabs do not reach every window: on X11 a desktop's
    // own shortcut service would grab the same keys as we do.
    bool usesPortal() const { return wayland; }
    bool offersGnomeShortcuts() const { return wayland && gnome; }
    friend bool operator==(const HotKeySession&, const HotKeySession&) = default;
};

// What is known of one hot key besides the session.
struct HotKeyFacts {
    bool grabbed = false; // the X11 grab succeeded
    // Bound through the portal, with the trigger the desktop settled on (empty: none).
    std::optional<QString> portalTrigger;
    // Our GNOME custom shortcut for it exists, with its binding (e.g. "<Shift><Super>v").
    std::optional<QString> gnomeBinding;
};

// One fixed hot key and the route its presses take.
struct HotKeyRouteRow {
    QString name;
    HotKeyCombo combo;
    HotKeyRoute route = HotKeyRoute::x11Grab;
    // The combination as the live route knows it: the portal's or GNOME's own where they
    // told one, else the fixed combination.
    QString keys;
    // The command that opens the row's menu; empty when the program's path cannot be
    // written into one.
    QString command;
    friend bool operator==(const HotKeyRouteRow&, const HotKeyRouteRow&) = default;
};

namespace HotKeyRouting {

HotKeyRoute decide(const HotKeySession& session, const HotKeyFacts& facts);

// Everything known, in; the route of every fixed hot key, out. `grabs` is the X11
// registration's outcome in table order; `portalTriggers` what the portal bound, by menu
// name (nothing: no portal, or it refused); `customShortcuts` the desktop's custom
// shortcuts; `program` this program's absolute path.
QList<HotKeyRouteRow> rows(const HotKeySession& session, const QList<HotKeyStatus>& grabs,
                           const std::optional<QMap<QString, QString>>& portalTriggers,
                           const QList<CustomShortcut>& customShortcuts, const QString& program);

// The menu each fixed hot key opens, as `tessarin --menu` names it (rows 0, 1, 2).
QString menuName(int row);

// The shell command that opens the row's menu of the running program: the program's
// absolute path, quoted where it needs it, then `--menu NAME`. Nothing for a path no
// command line can carry safely (not absolute, control characters, or `%`, which GNOME
// would read as a field code).
std::optional<QString> menuCommand(const QString& program, int row);

// The combination in the shortcuts format the portal takes ("LOGO+SHIFT+v").
QString portalTrigger(const HotKeyCombo& combo);
// The combination as GNOME's settings write it ("<Shift><Super>v").
QString gnomeBinding(const HotKeyCombo& combo);
// A GNOME binding as the program shows combinations ("Super+Shift+V"); empty for none.
QString displayGnomeBinding(const QString& binding);

// Our custom shortcut for the row, wherever the settings keep it: at our own path, or any
// entry whose command runs a program called tessarin with `--menu NAME`.
std::optional<CustomShortcut> findGnomeShortcut(const QList<CustomShortcut>& existing, int row);
// The custom shortcuts to add so that every row has one; empty when each has its own
// already, or when the program's path cannot be written into a command.
QList<CustomShortcut> missingGnomeShortcuts(const QList<CustomShortcut>& existing,
                                            const QString& program);

} // namespace HotKeyRouting

} // namespace tessarin
