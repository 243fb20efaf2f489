#pragma once

#include "app/InstanceRequest.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace tessarin {

// What `tessarin [OPTION...]` asks for. It is read before any application object exists, so
// --help and --version answer without a display. Qt's own options (-platform, -display, -session
// …) are let through for QApplication, which removes them itself.
struct CommandLine {
    enum class Action { run, showHelp, showVersion, usageError };

    Action action = Action::run;
    QString error; // usageError: what was wrong, one line
    std::optional<QString> transferAddress;
    // A plain start reopens a running instance; a verb (--menu, --settings …) asks it for more.
    InstanceRequest request = InstanceRequest::reopen;
    bool pollsClipboard = false; // for benchmarks: the previous design's clipboard poll
    bool platformGiven = false;  // -platform: the user chose the toolkit's platform plugin
    bool displayGiven = false;   // -display: the user named the X11 display

    // `arguments` without the program name.
    static CommandLine parse(const QStringList& arguments);

    static QString usage();
    // The usage, every visible option and the `share` sub-command with its options.
    static QString help();
    static QString versionLine();
    // The one line printed, instead of the toolkit's abort, when there is nothing to draw on.
    static const QString noDesktopMessage;

    // Whether the toolkit can reach a display: an X11 or Wayland session, or a platform plugin
    // that needs none (offscreen, vnc …).
    bool hasDesktopSession(const QProcessEnvironment& environment) const;
    // The platform plugin the toolkit is to be told before it starts, or empty to leave the
    // choice to it: X11 wherever an X display is there (XWayland included), unless the user
    // chose a plugin.
    QString qtPlatform(const QProcessEnvironment& environment) const;
};

} // namespace tessarin
