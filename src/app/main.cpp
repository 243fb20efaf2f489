#include "app/AppDelegate.h"
#include "app/QuitSignals.h"
#include "app/ShareCommand.h"
#include "app/SingleInstance.h"
#include "platform/EwmhWorkspace.h"
#include "platform/QtKeychainSecretStore.h"
#include "platform/X11HotKeyBackend.h"
#include "platform/X11KeyInjector.h"
#include "platform/X11Pasteboard.h"
#include "ui/DialogFileChooser.h"
#include "ui/DialogPrompts.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QSettings>

#include <cstring>

int main(int argc, char** argv) {
    using namespace tessarin;
    // `tessarin share` needs no display: it runs before any GUI application object exists.
    if (argc >= 2 && std::strcmp(argv[1], "share") == 0) return runShareCommand(argc, argv);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    // Closing the last window leaves the application in the tray.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser options;
    options.addHelpOption();
    // For tests: the address of the transfer URL instead of the best LAN address.
    QCommandLineOption transferAddress(QStringLiteral("transfer-address"),
                                       QStringLiteral("Transfer URL address."),
                                       QStringLiteral("address"));
    transferAddress.setFlags(QCommandLineOption::HiddenFromHelp);
    options.addOption(transferAddress);
    options.process(app);

    // A second start shows the running instance and leaves.
    SingleInstance instance;
    if (instance.notifyRunning()) return 0;
    instance.listen();

    QSettings defaults;
    X11Pasteboard pasteboard;
    EwmhWorkspace workspace;
    X11KeyInjector keys;
    QtKeychainSecretStore secretStore;
    DialogPrompts prompts([&workspace] { workspace.activateSelf(); });
    DialogFileChooser fileChooser([&workspace] { workspace.activateSelf(); });

    AppEnvironment environment{
        defaults,    pasteboard, workspace, keys, std::make_unique<X11HotKeyBackend>(),
        secretStore, prompts};
    environment.fileChooser = &fileChooser;
    if (options.isSet(transferAddress))
        environment.transferOptions.forcedAddress = options.value(transferAddress);
    AppDelegate delegate(std::move(environment));

    QObject::connect(&instance, &SingleInstance::reopenRequested, &delegate,
                     [&delegate] { delegate.applicationShouldHandleReopen(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // The session may end: nothing should wait in memory. (The user can still cancel the
    // logout, so this is not yet the quit sequence.)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.flushPendingWrites(); });
    quitOnTerminationSignals();

    if (!delegate.applicationDidFinishLaunching()) return 1;
    if (terminationRequested()) {
        delegate.applicationWillTerminate();
        return 0;
    }
    return app.exec();
}
