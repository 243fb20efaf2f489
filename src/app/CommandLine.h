#pragma once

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
    bool pollsClipboard = false; // for benchmarks: the previous design's clipboard poll
    bool platformGiven = false;  // -platform or -display: the toolkit is told where to draw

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
};

} // namespace tessarin
