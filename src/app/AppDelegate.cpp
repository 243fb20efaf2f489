#include "app/AppDelegate.h"

#include "app/StatusItem.h"
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/AppSettings.h"
#include "platform/freedesktop/AutostartEntry.h"
#include "platform/freedesktop/DesktopNotifications.h"
#include "platform/x11/X11DestroyedWindows.h"
#include "seams/HotKeyBackend.h"
#include "seams/KeyInjector.h"
#include "seams/Prompts.h"
#include "seams/SecretStore.h"
#include "services/ClipboardMonitor.h"
#include "services/ImageTextService.h"
#include "services/TesseractRecognizer.h"
#include "storage/ForeignKey.h"
#include "storage/HistoryStore.h"
#include "storage/KeychainKey.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/ErrorText.h"
#include "support/Log.h"
#include "ui/MainMenu.h"
#include "ui/settings/ApplicationChooserDialog.h"
#include "ui/settings/SettingsView.h"
#include "ui/snippets/SnippetEditorView.h"
#include "ui/transfer/FileViewer.h"
#include "ui/transfer/TransferView.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <utility>

namespace tessarin {

namespace {

const QString settingsWindow = QStringLiteral("settings");
const QString snippetsWindow = QStringLiteral("snippets");
const QString transferWindow = QStringLiteral("transfer");

} // namespace

AppDelegate::AppDelegate(AppEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (!env_.beep) env_.beep = [] { QApplication::beep(); };
    if (!env_.terminate)
        env_.terminate = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    if (!env_.now) env_.now = [] { return QDateTime::currentDateTimeUtc(); };
    settings_ = std::make_unique<AppSettings>(env_.defaults);
    hotKeys_ = std::make_unique<HotKeyCenter>(std::move(env_.hotKeyBackend));
    windows_.activateSelf = [this] { env_.workspace.activateSelf(); };
    destroyedWindows_ = std::make_unique<X11DestroyedWindows>(
        [this](quintptr window) { windows_.nativeWindowDestroyed(window); });
    if (!env_.loginItem) {
        ownLoginItem_ = std::make_unique<AutostartEntry>();
        env_.loginItem = ownLoginItem_.get();
    }
    if (!env_.notify) {
        ownNotifications_ = std::make_unique<DesktopNotifications>();
        ownNotifications_->fallback = [this](const QString& text) { showTrayMessage(text); };
        env_.notify = [this](const QString& text) { ownNotifications_->show(text); };
    }
    if (!env_.applicationChooser) {
        ownApplicationChooser_ =
            std::make_unique<DialogApplicationChooser>([this] { env_.workspace.activateSelf(); });
        env_.applicationChooser = ownApplicationChooser_.get();
    }
}

AppDelegate::~AppDelegate() {
    for (const auto& connection : observers_)
        disconnect(connection);
    maintenanceTimer_.stop();
    // Before the recogniser it waits for and the history it writes to.
    imageTexts_.reset();
}

bool AppDelegate::applicationDidFinishLaunching() {
    // The window commands of the main menu.
    mainMenu_ = std::make_unique<MainMenu>(
        MainMenu::Actions{[this] { showSettings(); }, [this] { env_.terminate(); }});
    windows_.setMainMenu(mainMenu_.get());

    // The storage key from the desktop's secret store, then the vault it opens; without them
    // nothing may start or be written.
    const QString folder = env_.dataFolder.isEmpty() ? Vault::defaultDirectory() : env_.dataFolder;
    QByteArray key;
    try {
        // A wallet being set up, or a password prompt, may keep the keyring busy for minutes.
        key = KeychainKey::loadOrCreate(env_.secretStore, folder, [this] {
            logLine(QStringLiteral("waiting for the keyring to answer"));
            env_.notify(QStringLiteral("Tessarin 正在等待密钥环：请在钱包或密钥环的窗口中完成设置、"
                                       "输入密码或允许访问，Tessarin 随后继续启动。"));
        });
    } catch (const KeychainKey::Failure& failure) {
        fail(failure.advice(), failure.description());
        return false;
    } catch (const std::exception& error) {
        fail(QStringLiteral("无法从密钥环取得 Tessarin 的加密密钥。"),
             QString::fromStdString(error.what()));
        return false;
    }
    try {
        vault_ = std::make_unique<Vault>(folder, key, env_.now);
    } catch (const std::exception& error) {
        fail(QStringLiteral("无法创建数据文件夹 %1。请检查它的权限和磁盘空间，然后重新打开 "
                            "Tessarin。")
                 .arg(QDir::toNativeSeparators(folder)),
             QString::fromStdString(error.what()));
        return false;
    }
    key.fill('\0');
    // Files sealed under another key are somebody's history, not damaged ones: the stores
    // would set them aside and delete them.
    if (const std::optional<QString> foreign = ForeignKey::detect(*vault_)) {
        vault_.reset();
        fail(QStringLiteral("密钥环里的 Tessarin 加密密钥打不开数据文件夹 %1 里保存的记录：它们是用"
                            "另一把密钥加密的（例如重装后生成了新密钥，又从备份恢复了这个文件夹）。"
                            "Tessarin 没有改动任何文件。请恢复保存原来那把密钥的密钥环，或者把这个"
                            "文件夹移到别处，然后重新打开 Tessarin。")
                 .arg(QDir::toNativeSeparators(folder)),
             *foreign);
        return false;
    }

    // What lives on the vault and the clipboard: history and snippets, the clipboard monitor,
    // the paste service and the menus that use them.
    try {
        history_ = std::make_unique<HistoryStore>(*vault_, env_.now, settings_->maxHistory());
        snippets_ = std::make_unique<SnippetStore>(*vault_);
    } catch (const Vault::Unreadable& error) {
        history_.reset();
        // Starting with an empty store would write over a file that only cannot be read
        // right now (permissions, a failing disk).
        fail(QStringLiteral("未能读取加密存储中的文件，它保持原样，没有被改动。"
                            "请检查它的权限和所在的磁盘，然后重新启动 Tessarin。"),
             QString::fromUtf8(error.what()));
        return false;
    }
    // The words in images, read in the background: new captures at once, the images already
    // recorded a little after launch, when the start's own work is done.
    if (!env_.textRecognizer) env_.textRecognizer = std::make_unique<TesseractRecognizer>();
    imageTexts_ = std::make_unique<ImageTextService>(*history_, *env_.textRecognizer, *settings_);
    QTimer::singleShot(env_.imageTextDelay, imageTexts_.get(),
                       [this] { imageTexts_->queueHistory(); });
    if (!monitor_)
        monitor_ = std::make_unique<ClipboardMonitor>(*settings_, env_.pasteboard, env_.workspace);
    pasteService_ = std::make_unique<PasteService>(
        PasteService::Dependencies{*settings_, env_.pasteboard, env_.workspace, env_.keys,
                                   env_.prompts, *monitor_, env_.beep, env_.notify,
                                   env_.primarySelection},
        nullptr, env_.pasteTiming);
    menuController_ = std::make_unique<MenuController>(
        MenuController::Dependencies{*history_, *snippets_, *settings_, *monitor_, *pasteService_,
                                     env_.workspace, env_.prompts});
    menuController_->beep = env_.beep;
    menuController_->terminate = env_.terminate;

    // What the menus' commands open; they do nothing once this object is gone.
    QPointer<AppDelegate> self(this);
    menuController_->onEditSnippets = [self] {
        if (self) self->showSnippetEditor();
    };
    menuController_->onOpenSettings = [self] {
        if (self) self->showSettings();
    };
    menuController_->onTransfer = [self] {
        if (self) self->showTransfer();
    };
    menuController_->onSendToDevices = [self](const ClipContent& content) {
        if (!self) return;
        self->showTransfer();
        self->transferController().activate();
        self->transferController().share(content);
    };

    // Closing the transfer window ends its session; closing the snippet editor saves now.
    windows_.onClose = [self](const QString& id) {
        if (!self) return;
        if (id == transferWindow) {
            if (self->transferController_) self->transferController_->stop();
        } else if (id == snippetsWindow) {
            // Written now, but off the main thread: quitting still waits for it.
            self->snippets_->startPendingSave();
        }
    };

    // The tray icon, showing the status menu.
    statusItem_ = std::make_unique<StatusItem>(*settings_, menuController_->statusMenu());
    if (env_.trayAvailable) statusItem_->trayAvailable = env_.trayAvailable;
    statusItem_->prepareMenu = [self] {
        return self ? self->menuController_->prepareStatusMenu() : QPoint();
    };
    statusItem_->onKeepsAppInDockChanged = [self](bool keeps) {
        if (self) self->windows_.setKeepsAppInDock(keeps);
    };
    statusItem_->applyVisibility(settings_->showsStatusItem());

    // Recording: every capture goes into the history, then the monitor starts watching.
    monitor_->onCapture = [self](const ClipContent& content) {
        if (!self) return;
        self->history_->add(content, self->settings_->maxHistory());
        if (!self->history_->records().isEmpty())
            self->imageTexts_->recorded(self->history_->records().first());
    };
    monitor_->start(env_.pollsClipboard ? ClipboardMonitor::Watch::polling
                                        : ClipboardMonitor::Watch::changes);
    if (env_.selection) monitor_->watchSelection(*env_.selection);

    // Hot keys, reactions to changed settings, and the periodic trimming of the history.
    registerHotKeys();
    observeSettings();
    startMaintenance();

    // Whether keystrokes can be posted, asked once at launch for its side effect only; the
    // paste service checks before every paste.
    (void)env_.keys.canPostKeystrokes();

    // A request that came while launching (the key store may wait for the keyring).
    launched_ = true;
    if (const auto request = std::exchange(pendingRequest_, std::nullopt))
        QTimer::singleShot(0, this, [this, request] { handleRequest(*request); });
    return true;
}

void AppDelegate::fail(const QString& advice, const QString& detail) {
    logLine(QStringLiteral("could not open the encrypted storage: ") + detail);
    // The system's own words stay below the explanation, for whoever helps the user.
    env_.prompts.alert(QStringLiteral("无法打开加密存储"),
                       advice + QStringLiteral("\n\n") + detail);
    env_.terminate();
}

// Where no notification service runs, a tray host that shows icons shows the tray's own
// message instead; without either the notice goes only to the log.
void AppDelegate::showTrayMessage(const QString& text) {
    QSystemTrayIcon* tray = statusItem_ ? statusItem_->trayIcon() : nullptr;
    if (tray && tray->isVisible() && QSystemTrayIcon::supportsMessages()) {
        tray->showMessage(QStringLiteral("Tessarin"), text);
        return;
    }
    logLine(QStringLiteral("nothing shows notices here: ") + text);
}

void AppDelegate::registerHotKeys() {
    static const MenuKind kinds[] = {MenuKind::main, MenuKind::history, MenuKind::snippets};
    QPointer<AppDelegate> self(this);
    const auto open = [self](int row) {
        if (self && self->menuController_ && row >= 0 && row < 3)
            self->menuController_->popUpMenu(kinds[row]);
    };
    // In a Wayland session the grab is not what counts (it fires only over X11 windows):
    // the shortcuts tab tells what became of each hot key instead of an alert.
    hotKeyStatus_ =
        HotKeys::registerFixed(*hotKeys_, open, env_.prompts, !env_.hotKeySession.wayland);
    hotKeyRoutes_ = std::make_unique<HotKeyRouteService>(
        HotKeyRouteService::Dependencies{
            env_.hotKeySession,
            env_.program.isEmpty() ? QCoreApplication::applicationFilePath() : env_.program,
            env_.globalShortcuts.get(), env_.customShortcuts.get()},
        hotKeyStatus_);
    hotKeyRoutes_->start(open);
}

void AppDelegate::observeSettings() {
    // Each reacts to values assigned from now on, with the new value.
    observers_.append(
        connect(settings_.get(), &AppSettings::maxHistoryChanged, this, [this](int limit) {
            if (history_) history_->applyLimit(limit);
        }));
    observers_.append(connect(settings_.get(), &AppSettings::retentionChanged, this,
                              [this](HistoryRetention) { pruneHistory(); }));
    observers_.append(
        connect(settings_.get(), &AppSettings::showsStatusItemChanged, this, [this](bool shows) {
            if (statusItem_) statusItem_->applyVisibility(shows);
        }));
    observers_.append(connect(settings_.get(), &AppSettings::statusIconStyleChanged, this,
                              [this](StatusIconStyle) {
                                  if (statusItem_) statusItem_->updateIcon();
                              }));
}

void AppDelegate::pruneHistory() {
    if (!history_) return;
    const auto age = HistoryRetentions::ageLimit(settings_->retention());
    if (!age) return;
    history_->removeRecords(env_.now().addSecs(-*age));
}

void AppDelegate::startMaintenance() {
    pruneHistory();
    maintenanceTimer_.setInterval(env_.maintenanceInterval);
    connect(&maintenanceTimer_, &QTimer::timeout, this, &AppDelegate::runMaintenance);
    maintenanceTimer_.start();
}

void AppDelegate::runMaintenance() {
    pruneHistory();
    if (statusItem_) statusItem_->checkFit();
}

void AppDelegate::applicationWillTerminate() {
    if (terminated_) return;
    terminated_ = true;
    if (transferController_) transferController_->stop();
    if (snippets_) snippets_->flushPendingSave();
    if (settings_->clearsHistoryOnQuit() && history_) history_->removeAll();
}

void AppDelegate::flushPendingWrites() {
    if (snippets_) snippets_->flushPendingSave();
}

bool AppDelegate::applicationShouldHandleReopen() {
    if (windows_.hasVisibleWindows()) {
        // Bring them forward, as a second launch of a running application should.
        for (const QString& id : windows_.openIds()) {
            if (QWidget* window = windows_.window(id)) {
                window->raise();
                window->activateWindow();
            }
        }
        return true;
    }
    showSettings();
    return true;
}

void AppDelegate::handleRequest(InstanceRequest request) {
    if (!launched_) {
        pendingRequest_ = request;
        return;
    }
    switch (request) {
    case InstanceRequest::reopen:
        applicationShouldHandleReopen();
        return;
    case InstanceRequest::mainMenu:
        return menuController_->popUpMenu(MenuKind::main);
    case InstanceRequest::historyMenu:
        return menuController_->popUpMenu(MenuKind::history);
    case InstanceRequest::snippetsMenu:
        return menuController_->popUpMenu(MenuKind::snippets);
    case InstanceRequest::settings:
        return showSettings();
    case InstanceRequest::snippetEditor:
        return showSnippetEditor();
    case InstanceRequest::transfer:
        return showTransfer();
    case InstanceRequest::quit:
        return env_.terminate();
    }
}

TransferController& AppDelegate::transferController() {
    if (!transferController_) {
        transferController_ = std::make_unique<TransferController>(
            *settings_, &env_.pasteboard, env_.fileChooser, env_.transferOptions);
        transferController_->beep = env_.beep;
    }
    return *transferController_;
}

void AppDelegate::showSettings() {
    windows_.show(settingsWindow, QStringLiteral("Tessarin 设置"), [this]() -> QWidget* {
        QPointer<AppDelegate> self(this);
        KeyInjector& keys = env_.keys;
        return new SettingsView(
            *settings_, hotKeyStatus_,
            [self] {
                if (self) self->clearHistoryAsked();
            },
            SettingsServices{*env_.loginItem, env_.prompts, *env_.applicationChooser,
                             [&keys] { return keys.canPostKeystrokes(); },
                             [] { PasteService::reauthorize(); }, hotKeyRoutes_.get(),
                             env_.describePasting, env_.offersRemoteDesktopChoice,
                             env_.textRecognizer->missingPackages()});
    });
}

void AppDelegate::showSnippetEditor() {
    windows_.show(snippetsWindow, QStringLiteral("编辑片段"), [this] {
        return new SnippetEditorView({*snippets_, env_.prompts, env_.fileChooser},
                                     settings_->secretClearSeconds());
    });
}

void AppDelegate::showTransfer() {
    TransferController& controller = transferController();
    windows_.show(transferWindow, QStringLiteral("跨设备传输"), [this, &controller] {
        return new TransferView({*settings_, controller, &env_.pasteboard,
                                 [](const QString& path) { FileViewer::reveal(path); }});
    });
}

void AppDelegate::clearHistoryAsked() {
    if (menuController_) menuController_->clearHistory();
}

} // namespace tessarin
