#include "app/ShareCommand.h"
#include "models/AppSettings.h"
#include "platform/EwmhWorkspace.h"
#include "platform/X11Pasteboard.h"
#include "services/ClipboardMonitor.h"
#include "support/Log.h"

#include <QApplication>
#include <QSettings>

#include <cstring>

// Until the application shell takes over: watch the clipboard and log what would be recorded.
int main(int argc, char** argv) {
    // `tessarin share` needs no display: it runs before any GUI application object exists.
    if (argc >= 2 && std::strcmp(argv[1], "share") == 0)
        return tessarin::runShareCommand(argc, argv);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    QApplication::setQuitOnLastWindowClosed(false);

    QSettings defaults;
    tessarin::AppSettings settings(defaults);
    tessarin::X11Pasteboard pasteboard;
    tessarin::EwmhWorkspace workspace;
    tessarin::ClipboardMonitor monitor(settings, pasteboard, workspace);
    // Kind and size only: copied text may be a password and the log is not encrypted.
    monitor.onCapture = [](const tessarin::ClipContent& content) {
        tessarin::logLine(QStringLiteral("captured %1, %2 bytes")
                              .arg(tessarin::rawValue(content.kind()))
                              .arg(content.totalBytes()));
    };
    monitor.start();
    return app.exec();
}
