#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/QtTranslations.h"
#include "app/QuitSignals.h"
#include "app/ShareCommand.h"
#include "app/SingleInstance.h"
#include "models/AppSettings.h"
#include "platform/DesktopSession.h"
#include "platform/SystemPasteboard.h"
#include "platform/freedesktop/GSettingsCustomShortcuts.h"
#include "platform/freedesktop/PortalGlobalShortcuts.h"
#include "platform/freedesktop/QtKeychainSecretStore.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "platform/x11/X11Pasteboard.h"
#include "platform/x11/X11PrimarySelection.h"
#include "ui/ChineseFont.h"
#include "ui/DialogFileChooser.h"
#include "ui/DialogPrompts.h"

#include <QApplication>
#include <QClipboard>
#include <QIcon>
#include <QSettings>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void printLine(std::FILE* to, const QString& text) {
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

// `tessarin --quit` never starts an instance, and returns once the running one has ended, so a
// script may start a new one right after.
int quitRunningInstance(tessarin::SingleInstance& instance) {
    using tessarin::InstanceRequest;
    if (!instance.notifyRunning(InstanceRequest::quit)) {
        printLine(stderr, QStringLiteral("没有正在运行的 Tessarin。"));
        return 1;
    }
    if (!instance.waitUntilEnded(std::chrono::seconds(10))) {
        printLine(stderr, QStringLiteral("正在运行的 Tessarin 在 10 秒内没有退出。"));
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace tessarin;
    // Everything up to the QApplication runs without a display: `tessarin share`, --help,
    // --version, usage errors and the no-desktop message.
    if (argc >= 2 && std::strcmp(argv[1], "share") == 0) return runShareCommand(argc, argv);

    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const CommandLine commandLine = CommandLine::parse(arguments);
    switch (commandLine.action) {
    case CommandLine::Action::showHelp:
        printLine(stdout, CommandLine::help());
        return 0;
    case CommandLine::Action::showVersion:
        printLine(stdout, CommandLine::versionLine());
        return 0;
    case CommandLine::Action::usageError:
        printLine(stderr, commandLine.error);
        printLine(stderr, CommandLine::usage());
        printLine(stderr, QStringLiteral("运行 tessarin --help 查看用法。"));
        return 2;
    case CommandLine::Action::run:
        break;
    }
    // A later start hands its request to the running instance and leaves, before the toolkit
    // starts: a key bound to `tessarin --menu history` is answered at once.
    const SingleInstance::Location location = SingleInstance::defaultLocation();
    SingleInstance instance(location.socketPath);
    if (!location.problem.isEmpty()) {
        printLine(stderr, location.problem); // and, once the toolkit runs, in an alert
        if (commandLine.request == InstanceRequest::quit) return 1; // no instance to reach
    } else if (commandLine.request == InstanceRequest::quit) {
        return quitRunningInstance(instance);
    } else if (instance.notifyRunning(commandLine.request)) {
        return 0;
    }

    const QProcessEnvironment processEnvironment = QProcessEnvironment::systemEnvironment();
    if (!commandLine.hasDesktopSession(processEnvironment)) {
        printLine(stderr, CommandLine::noDesktopMessage);
        return 1;
    }
    // Told through the arguments rather than the environment, so that programs started from
    // here still choose their own platform.
    std::vector<char*> qtArguments(argv, argv + argc);
    const QByteArray platform = commandLine.qtPlatform(processEnvironment).toLocal8Bit();
    QByteArray platformOption("-platform");
    if (!platform.isEmpty()) {
        qtArguments.push_back(platformOption.data());
        qtArguments.push_back(const_cast<char*>(platform.constData()));
    }
    int qtArgumentCount = int(qtArguments.size());
    qtArguments.push_back(nullptr);

    QApplication app(qtArgumentCount, qtArguments.data());
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    // Ties the windows to the installed launcher entry (Wayland app id, task-bar grouping).
    QGuiApplication::setDesktopFileName(QStringLiteral("tessarin"));
    // Closing the last window leaves the application in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    installQtTranslations(app);
    ChineseFont::apply();
    // Windows carry the launcher's icon: the installed theme's, else the built-in one.
    Q_INIT_RESOURCE(tessarin);
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("tessarin"),
                                                 QIcon(QStringLiteral(":/icons/tessarin.svg"))));
    if (!location.problem.isEmpty()) {
        // Started from a launcher, nobody reads standard error.
        DialogPrompts().alert(QStringLiteral("Tessarin 无法启动"), location.problem);
        return 1;
    }
    instance.listen();

    QSettings defaults;
    const std::unique_ptr<Pasteboard> pasteboard = systemPasteboard();
    // X11's windows and keystrokes, and in a Wayland session the compositor's where it
    // offers them: pasting into a Wayland window, or else a notice to paste by hand.
    // On GNOME it may type through mutter's remote desktop, as the user's setting says.
    AppSettings* liveSettings = nullptr;
    DesktopSession session(
        [&liveSettings] { return !liveSettings || liveSettings->pastesThroughRemoteDesktop(); });
    Workspace& workspace = session.workspace();
    KeyInjector& keys = session.keys();
    QtKeychainSecretStore secretStore;
    DialogPrompts prompts([&workspace] { workspace.activateSelf(); });
    DialogFileChooser fileChooser([&workspace] { workspace.activateSelf(); });

    AppEnvironment environment{
        defaults,    *pasteboard, workspace, keys, std::make_unique<X11HotKeyBackend>(),
        secretStore, prompts};
    environment.fileChooser = &fileChooser;
    X11PrimarySelection primarySelection;
    environment.primarySelection = &primarySelection;
    // Mouse selections are X11's (XWayland's in a Wayland session).
    std::optional<X11Pasteboard> selection;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        selection.emplace(nullptr, nullptr, ClipboardMime::ReadLimits{}, QClipboard::Selection);
        environment.selection = &*selection;
    }
    environment.hotKeySession =
        HotKeySession::fromEnvironment(QProcessEnvironment::systemEnvironment());
    environment.globalShortcuts = std::make_unique<PortalGlobalShortcuts>();
    environment.customShortcuts = std::make_unique<GSettingsCustomShortcuts>();
    environment.pollsClipboard = commandLine.pollsClipboard;
    if (commandLine.transferAddress)
        environment.transferOptions.forcedAddress = *commandLine.transferAddress;
    environment.describePasting = [&session] { return session.describePasting(); };
    environment.offersRemoteDesktopChoice = session.offersRemoteDesktopChoice();
    AppDelegate delegate(std::move(environment));
    liveSettings = &delegate.settings();

    QObject::connect(&instance, &SingleInstance::requested, &delegate, &AppDelegate::handleRequest);
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // The session may end: nothing should wait in memory. (The user can still cancel the
    // logout, so this is not yet the quit sequence.)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &delegate,
                     [&delegate](QSessionManager&) { delegate.flushPendingWrites(); });
    quitOnTerminationSignals();

    // A verb given to the first start is done once the launch has finished.
    if (commandLine.request != InstanceRequest::reopen) delegate.handleRequest(commandLine.request);
    if (!delegate.applicationDidFinishLaunching()) return 1;
    if (terminationRequested()) {
        delegate.applicationWillTerminate();
        return 0;
    }
    return app.exec();
}
