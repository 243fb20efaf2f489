// The application delegate, and the environment from the desktop that it is given.
#pragma once

#include "app/InstanceRequest.h"
#include "seams/CustomShortcutSettings.h"
#include "seams/GlobalShortcutsBackend.h"
#include "seams/HotKeyBackend.h"
#include "seams/TextRecognizer.h"
#include "services/HotKeyCenter.h"
#include "services/HotKeyRouteService.h"
#include "services/PasteService.h"
#include "transfer/TransferController.h"
#include "ui/WindowManager.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace tessarin {

class AppSettings;
class ApplicationChooser;
class ClipboardMonitor;
class DesktopNotifications;
class FileChooser;
class HistoryStore;
class ImageTextService;
class HotKeyBackend;
class KeyInjector;
class LoginItem;
class MainMenu;
class MenuController;
class Pasteboard;
class PrimarySelection;
class Prompts;
class SecretStore;
class SnippetStore;
class StatusItem;
class Vault;
class Workspace;
class X11DestroyedWindows;

// What the application is given from the desktop. main() passes the real backends; tests
// pass fakes.
struct AppEnvironment {
    AppEnvironment(QSettings& settings, Pasteboard& board, Workspace& desktop,
                   KeyInjector& keyInjector, std::unique_ptr<HotKeyBackend> hotKeys,
                   SecretStore& secrets, Prompts& dialogs)
        : defaults(settings), pasteboard(board), workspace(desktop), keys(keyInjector),
          hotKeyBackend(std::move(hotKeys)), secretStore(secrets), prompts(dialogs) {}

    QSettings& defaults;
    Pasteboard& pasteboard;
    Workspace& workspace;
    KeyInjector& keys;
    std::unique_ptr<HotKeyBackend> hotKeyBackend;
    SecretStore& secretStore;
    Prompts& prompts;
    // Where the encrypted files live; empty for $XDG_DATA_HOME/Tessarin.
    QString dataFolder;
    // May be null (no way to choose files).
    FileChooser* fileChooser = nullptr;
    // Null for the user's XDG autostart entry of this program.
    LoginItem* loginItem = nullptr;
    // Null for the dialog of installed applications.
    ApplicationChooser* applicationChooser = nullptr;
    // Null where there is no PRIMARY selection (no terminal pastes with Shift+Insert then).
    PrimarySelection* primarySelection = nullptr;
    // The same selection read as a pasteboard, for recording mouse selections; null where
    // there is none.
    Pasteboard* selection = nullptr;
    TransferController::Options transferOptions = {};
    PasteService::Timing pasteTiming = {};
    // Polls the clipboard twice a second even where it tells of its changes (to measure
    // the two against each other).
    bool pollsClipboard = false;
    std::chrono::milliseconds maintenanceInterval{60000};
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
    std::function<void()> beep;
    // Shows the user a short notice; desktop notifications (else the tray's message) when
    // unset.
    std::function<void(const QString&)> notify;
    // Ends the event loop; the quit sequence runs on the way out.
    std::function<void()> terminate;
    // Whether a tray host shows icons; the status item asks the desktop when unset.
    std::function<bool()> trayAvailable;
    // The kind of session, for the routes of the hot keys besides X11 grabs; an X11 one
    // unless told otherwise.
    HotKeySession hotKeySession;
    // Null: the desktop has no shortcut portal, no custom shortcuts.
    std::unique_ptr<GlobalShortcutsBackend> globalShortcuts;
    std::unique_ptr<CustomShortcutSettings> customShortcuts;
    // This program, as the commands that open its menus name it; empty for the running
    // executable.
    QString program;
    // Reads the words in images; null for Tesseract.
    std::unique_ptr<TextRecognizer> textRecognizer;
    // How long after launch the images already in the history start being read.
    std::chrono::milliseconds imageTextDelay{15000};
    // For the settings: which way pastes into this desktop's windows; null: nothing to say.
    std::function<QString()> describePasting;
    // GNOME: pasting through mutter's remote desktop, which the settings can switch off.
    bool offersRemoteDesktopChoice = false;
};

// Owns every long-lived component: builds them in a fixed order at launch, connects them,
// follows the settings that act at once, prunes the history every minute and tidies up at
// quit. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppEnvironment environment, QObject* parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. False when the encrypted storage could not be opened: the user
    // has been told, the application is terminating, and nothing was written.
    bool applicationDidFinishLaunching();
    // The quit sequence; runs once.
    void applicationWillTerminate();
    // Writes what is waiting for a delayed save.
    void flushPendingWrites();
    // The application was started again while running.
    bool applicationShouldHandleReopen();
    // A later start's request: reopen, or what a hot key or a main-menu item does. One that
    // comes before the launch has finished is done once it has (the last one, if several).
    void handleRequest(InstanceRequest request);
    void showSettings();
    // One tick of the minute maintenance.
    void runMaintenance();
    // The settings window's clear-history button: asks, then empties the history.
    void clearHistoryAsked();

    AppSettings& settings() { return *settings_; }
    WindowManager& windows() { return windows_; }
    HotKeyCenter& hotKeys() { return *hotKeys_; }
    HistoryStore* history() { return history_.get(); }
    ImageTextService* imageTexts() { return imageTexts_.get(); }
    SnippetStore* snippets() { return snippets_.get(); }
    ClipboardMonitor* monitor() { return monitor_.get(); }
    PasteService* pasteService() { return pasteService_.get(); }
    MenuController* menuController() { return menuController_.get(); }
    StatusItem* statusItem() { return statusItem_.get(); }
    TransferController* existingTransferController() { return transferController_.get(); }
    const QList<HotKeyStatus>& hotKeyStatus() const { return hotKeyStatus_; }
    HotKeyRouteService* hotKeyRoutes() { return hotKeyRoutes_.get(); }
    QTimer& maintenanceTimer() { return maintenanceTimer_; }

private:
    // The alert "无法打开加密存储": what to do, in Chinese, with the raw detail below it.
    void fail(const QString& advice, const QString& detail);
    TransferController& transferController();
    void showSnippetEditor();
    void showTransfer();
    void pruneHistory();
    void observeSettings();
    void startMaintenance();
    void registerHotKeys();
    void showTrayMessage(const QString& text);

    AppEnvironment env_;
    // What the environment left null.
    std::unique_ptr<LoginItem> ownLoginItem_;
    std::unique_ptr<ApplicationChooser> ownApplicationChooser_;
    std::unique_ptr<DesktopNotifications> ownNotifications_;
    std::unique_ptr<AppSettings> settings_;
    std::unique_ptr<HotKeyCenter> hotKeys_;
    WindowManager windows_;
    // Windows another program destroyed close like any other.
    std::unique_ptr<X11DestroyedWindows> destroyedWindows_;
    std::unique_ptr<MainMenu> mainMenu_;
    std::unique_ptr<Vault> vault_;
    std::unique_ptr<HistoryStore> history_;
    std::unique_ptr<ImageTextService> imageTexts_;
    std::unique_ptr<SnippetStore> snippets_;
    std::unique_ptr<ClipboardMonitor> monitor_;
    std::unique_ptr<PasteService> pasteService_;
    std::unique_ptr<MenuController> menuController_;
    std::unique_ptr<StatusItem> statusItem_;
    std::unique_ptr<TransferController> transferController_;
    QList<HotKeyStatus> hotKeyStatus_;
    std::unique_ptr<HotKeyRouteService> hotKeyRoutes_;
    QTimer maintenanceTimer_;
    QList<QMetaObject::Connection> observers_;
    bool launched_ = false;
    std::optional<InstanceRequest> pendingRequest_;
    bool terminated_ = false;
};

} // namespace tessarin
