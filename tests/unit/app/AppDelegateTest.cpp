/*
 * Tests AppDelegate through AppFixture, which wires a delegate to fake pasteboard, workspace,
 * keys, keyring, prompts, hot keys and portal on a temporary folder, with a manual clock. Calling
 * make() again on the same folder acts as a relaunch, so tests quit, reset and launch to check
 * what survives. The first group checks that a launch whose storage cannot be opened stops with
 * one alert and leaves every file and the keyring as they were. The rest check the wiring once
 * launched: recording, hot keys, tray, settings observers, maintenance, quit, snippet saving,
 * windows, transfer and requests from later starts.
 */
#include "app/AppDelegate.h"

#include "app/StatusItem.h"
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "services/ClipboardMonitor.h"
#include "storage/HistoryStore.h"
#include "storage/KeychainKey.h"
#include "storage/SnippetStore.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakeHotKeyBackend.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakePrompts.h"
#include "support/FakeSecretStore.h"
#include "support/FakeWorkspace.h"
#include "support/QtPrinters.h"
#include "support/StorageTestSupport.h"
#include "ui/snippets/SnippetEditorView.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QMainWindow>
#include <QScreen>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

ClipContent text(const QString& s) {
    // One pasteboard item holding the text as UTF-8 under the plain-text type.
    return ClipContent({{{PasteboardType::plainText, s.toUtf8()}}});
}

// A desktop of fakes around a delegate on a temporary data folder. Several delegates in a
// row on the same folder stand for successive launches.
struct AppFixture {
    // Settings file and data folder both live in here and go when the fixture does.
    QTemporaryDir dir;
    QString settingsPath = dir.filePath(QStringLiteral("settings.ini"));
    QString dataFolder = dir.filePath(QStringLiteral("Tessarin"));
    // Reopened by each make() on the same file, so a relaunch reads what the previous delegate
    // saved.
    std::unique_ptr<QSettings> defaults;
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeKeyInjector keys;
    FakeSecretStore secrets;
    FakePrompts prompts;
    ManualClock clock;
    // Set anew by each make(), because the backend object itself is moved into the environment.
    FakeHotKeyBackend* hotKeyBackend = nullptr;
    HotKeySession session;
    FakeGlobalShortcuts* portal = nullptr;
    // These three record what the delegate's callbacks would otherwise do to the test process:
    // exit, beep or show a notice.
    int terminations = 0;
    int beeps = 0;
    QStringList notices;
    std::unique_ptr<AppDelegate> app;

    AppDelegate& make() {
        // The previous delegate is destroyed first, so it is gone before the settings object it
        // was given is replaced and before a new delegate opens the same folder.
        app.reset();
        defaults = std::make_unique<QSettings>(settingsPath, QSettings::IniFormat);
        auto backend = std::make_unique<FakeHotKeyBackend>();
        hotKeyBackend = backend.get();
        AppEnvironment env{*defaults,          pasteboard, workspace, keys,
                           std::move(backend), secrets,    prompts};
        env.dataFolder = dataFolder;
        // The delegate reads time from the manual clock, so only advance() moves it.
        env.now = clock.clock();
        env.terminate = [this] { ++terminations; };
        env.beep = [this] { ++beeps; };
        env.notify = [this](const QString& text) { notices.append(text); };
        // Reported available so that launch builds the status item.
        env.trayAvailable = [] { return true; };
        env.transferOptions.forcedAddress = QStringLiteral("127.0.0.1");
        // Copied at make(), so a test must set session before calling it.
        env.hotKeySession = session;
        auto shortcuts = std::make_unique<FakeGlobalShortcuts>();
        portal = shortcuts.get();
        env.globalShortcuts = std::move(shortcuts);
        app = std::make_unique<AppDelegate>(std::move(env));
        return *app;
    }
    // Only for launches expected to succeed; failure tests call make() and
    // applicationDidFinishLaunching() themselves.
    AppDelegate& launch() {
        make();
        EXPECT_TRUE(app->applicationDidFinishLaunching());
        return *app;
    }
    // Another application copies; the next poll sees it.
    void copy(const QString& s) {
        // Each copy is stamped one second after the last, so ages differ and retention tests can
        // count on them.
        clock.advance(1s);
        pasteboard.copyFromOtherApp(text(s).items());
        // Polled directly rather than waiting for the monitor's own timing.
        app->monitor()->poll();
    }
    QStringList historyTitles() {
        QStringList titles;
        // Records come newest first, as LaunchWiresRecordingHotKeysAndTheTray expects: "beta"
        // before "alpha".
        for (const auto& r : app->history()->records())
            titles.append(r.title);
        return titles;
    }
    QByteArray indexBytes() {
        // Raw bytes, used to show that a call wrote nothing and to damage the index on purpose.
        return readAll(dataFolder + QStringLiteral("/") + HistoryStore::indexName());
    }
};

} // namespace

TEST(AppDelegate, StorageThatCannotBeOpenedStopsTheLaunchAndWritesNothing) {
    AppFixture f;
    // Every keyring read fails with a general error carrying the text "no service".
    f.secrets.readFailure =
        SecretStore::Result{SecretStore::otherError, QStringLiteral("no service"), {}};
    // Something to record, so a launch that went on anyway would leave a trace.
    f.pasteboard.copyFromOtherApp(text(QStringLiteral("secret")).items());
    AppDelegate& app = f.make();
    EXPECT_FALSE(app.applicationDidFinishLaunching());

    ASSERT_EQ(f.prompts.asked.size(), 1);
    EXPECT_EQ(f.prompts.asked[0].kind, QStringLiteral("alert"));
    EXPECT_EQ(f.prompts.asked[0].texts[0], QStringLiteral("无法打开加密存储"));
    // What to do in Chinese first, the keyring's own words below.
    EXPECT_TRUE(f.prompts.asked[0].texts[1].startsWith(QStringLiteral("无法从密钥环取得")))
        << f.prompts.asked[0].texts[1].toStdString();
    // After a blank line the keyring's own code and text follow the Chinese advice.
    EXPECT_TRUE(
        f.prompts.asked[0].texts[1].endsWith(QStringLiteral("\n\nKeychain error 7: no service")))
        << f.prompts.asked[0].texts[1].toStdString();
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(app.monitor(), nullptr);
    EXPECT_EQ(app.history(), nullptr);
    EXPECT_EQ(app.statusItem(), nullptr);
    // The launch stops before any hot key is even tried.
    EXPECT_TRUE(f.hotKeyBackend->attempts.isEmpty());
    // Neither the data folder nor the settings file is created.
    EXPECT_FALSE(QFileInfo::exists(f.dataFolder));
    EXPECT_FALSE(QFileInfo::exists(f.settingsPath));
    EXPECT_EQ(f.secrets.writes, 0);
}

// Every file and folder below `folder` with its mode and content, to show nothing was touched.
static QMap<QString, QByteArray> folderSnapshot(const QString& folder) {
    // Keys carry each entry's mode, so a permission change shows as a difference just as a content
    // change does.
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The mode is printed in octal, e.g. " mode 600".
        files.insert(path + QStringLiteral(" mode %1").arg(modeOf(path), 0, 8), readAll(path));
    }
    return files;
}

// A keyring that answers "not found" while encrypted files exist (locked, half started) must
// not get a new key: the launch stops and every file stays exactly as it was.
TEST(AppDelegate, MissingKeyBesideStoredFilesStopsTheLaunchAndTouchesNoFile) {
    AppFixture f;
    f.launch();
    f.copy(QStringLiteral("kept"));
    f.app->snippets()->addSnippet(
        Snippet{QUuid::createUuid(), QStringLiteral("t"), QStringLiteral("c"), false, true},
        QStringLiteral("F"));
    // Quitting writes whatever is pending, so the snapshot below sees the finished files.
    f.app->applicationWillTerminate();
    f.app.reset();

    auto snapshot = [&] { return folderSnapshot(f.dataFolder); };
    const auto before = snapshot();
    ASSERT_EQ(before.size(), 5) << before.keys().join(u' ').toStdString(); // 2 folders, 3 files
    // An empty fake keyring answers "not found" for the key entry.
    f.secrets.entries.clear();
    // Any key stored from here on would raise this count.
    const int writes = f.secrets.writes;

    AppDelegate& app = f.make();
    EXPECT_FALSE(app.applicationDidFinishLaunching());
    ASSERT_EQ(f.prompts.asked.size(), 1);
    EXPECT_EQ(f.prompts.asked[0].texts[0], QStringLiteral("无法打开加密存储"));
    EXPECT_TRUE(f.prompts.asked[0].texts[1].contains(QStringLiteral("key is missing")))
        << f.prompts.asked[0].texts[1].toStdString();
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(f.secrets.writes, writes);
    EXPECT_EQ(snapshot(), before);
}

// A history restored from a backup after a new key was made (or a folder from another
// account) is sealed under another key: it is not damaged, and nothing in it may be set aside,
// rebuilt over or deleted. One damaged file among files that open is still repaired.
TEST(AppDelegate, StoredFilesSealedUnderAnotherKeyStopTheLaunchAndSurviveUntouched) {
    AppFixture f;
    f.launch();
    for (int i = 0; i < 20; ++i)
        f.copy(QStringLiteral("item %1").arg(i));
    f.app->snippets()->addSnippet(
        Snippet{QUuid::createUuid(), QStringLiteral("t"), QStringLiteral("c"), false, true},
        QStringLiteral("F"));
    f.app->applicationWillTerminate();
    f.app.reset();

    auto snapshot = [&] { return folderSnapshot(f.dataFolder); };
    const auto before = snapshot();
    // The 20 copies above make this folder much larger than the single copy of the previous test.
    ASSERT_EQ(before.size(), 24) << before.keys().join(u' ').toStdString(); // 2 folders, 22 files
    const QString entry = FakeSecretStore::entryName(KeychainKey::service, KeychainKey::account);
    // Kept to put back later, for the repair half of the test.
    const QByteArray ownKey = f.secrets.entries.value(entry);
    // A key of the right length but different from the one the first launch stored, so every file
    // fails to open.
    f.secrets.entries.insert(entry, testKey('n'));

    AppDelegate& app = f.make();
    EXPECT_FALSE(app.applicationDidFinishLaunching());
    ASSERT_EQ(f.prompts.asked.size(), 1);
    EXPECT_EQ(f.prompts.asked[0].texts[0], QStringLiteral("无法打开加密存储"));
    EXPECT_TRUE(f.prompts.asked[0].texts[1].startsWith(
        QStringLiteral("密钥环里的 Tessarin 加密密钥打不开数据文件夹")))
        << f.prompts.asked[0].texts[1].toStdString();
    EXPECT_TRUE(f.prompts.asked[0].texts[1].contains(QStringLiteral("移到别处")));
    // The message carries the cryptographic failure text along with the advice to move the folder
    // elsewhere.
    EXPECT_TRUE(f.prompts.asked[0].texts[1].contains(QStringLiteral("fail authentication")));
    EXPECT_EQ(f.terminations, 1);
    EXPECT_EQ(app.history(), nullptr);
    EXPECT_EQ(app.monitor(), nullptr);
    EXPECT_EQ(snapshot(), before);

    // The matching key back and the index damaged: the files that open make it ours, and
    // the index is rebuilt from the items as before.
    f.secrets.entries.insert(entry, ownKey);
    QByteArray index = f.indexBytes();
    // Flips the lowest bit of byte 20, damaging the index while the item files stay intact.
    index[20] = char(index[20] ^ 1);
    writeAll(f.dataFolder + u'/' + HistoryStore::indexName(), index);
    f.launch();
    // Still the single prompt from the failed launch above: prompts accumulate over the fixture's
    // life, and the repair asks nothing.
    EXPECT_EQ(f.prompts.asked.size(), 1);
    // All 20 items are back in the rebuilt index.
    EXPECT_EQ(f.historyTitles().size(), 20);
}

// A store file that is there but cannot be read (a FIFO, a link to a device) is no empty
// store: the launch stops before anything could be written over it.
TEST(AppDelegate, StoreFileThatCannotBeReadStopsTheLaunchAndTouchesNoFile) {
    for (const QString& name : {HistoryStore::indexName(), SnippetStore::fileName()}) {
        SCOPED_TRACE(name.toStdString());
        AppFixture f;
        f.launch();
        f.copy(QStringLiteral("kept"));
        f.app->applicationWillTerminate();
        f.app.reset();
        const QByteArray path = QFile::encodeName(f.dataFolder + u'/' + name);
        ::unlink(path.constData());
        // The snippets file becomes a link to /dev/zero, endless to read, and the index a FIFO
        // without a writer, on which a plain open for reading blocks.
        ASSERT_EQ(name == SnippetStore::fileName() ? ::symlink("/dev/zero", path.constData())
                                                   : ::mkfifo(path.constData(), 0600),
                  0);
        // Names, types and sizes: reading the planted file itself would never end.
        auto snapshot = [&] {
            QStringList entries;
            // QDir::System is needed to list the FIFO and the link to a device at all.
            QDirIterator it(f.dataFolder,
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString entry = it.next();
                struct stat info {};
                ::lstat(QFile::encodeName(entry).constData(), &info);
                entries.append(QStringLiteral("%1 %2 %3")
                                   .arg(entry)
                                   .arg(info.st_mode, 0, 8)
                                   .arg(info.st_size));
            }
            // Sorted so that iteration order cannot make two snapshots differ.
            entries.sort();
            return entries;
        };
        const QStringList before = snapshot();

        AppDelegate& app = f.make();
        EXPECT_FALSE(app.applicationDidFinishLaunching());
        ASSERT_EQ(f.prompts.asked.size(), 1);
        EXPECT_EQ(f.prompts.asked[0].texts[0], QStringLiteral("无法打开加密存储"));
        EXPECT_TRUE(f.prompts.asked[0].texts[1].startsWith(QStringLiteral("未能读取")))
            << f.prompts.asked[0].texts[1].toStdString();
        // The message names which of the two files failed.
        EXPECT_TRUE(f.prompts.asked[0].texts[1].contains(name))
            << f.prompts.asked[0].texts[1].toStdString();
        EXPECT_EQ(f.terminations, 1);
        EXPECT_EQ(app.history(), nullptr);
        EXPECT_EQ(snapshot(), before);
    }
}

// A first start while the wallet's set-up wizard waits for the user: each keyring call times
// out, the launch waits (telling the user once) and goes on when the wallet answers.
TEST(AppDelegate, FirstStartWaitsForAKeyringThatIsStillAskingTheUser) {
    AppFixture f;
    // The fake keyring gives no answer until its answersAt point, so earlier calls time out.
    f.secrets.answersAt = 60;
    AppDelegate& app = f.make();
    EXPECT_TRUE(app.applicationDidFinishLaunching());
    EXPECT_TRUE(f.prompts.asked.isEmpty());
    EXPECT_EQ(f.terminations, 0);
    // Exactly two calls timed out before the keyring answered.
    EXPECT_EQ(f.secrets.unanswered, 2);
    // One notice for the whole wait, however many calls timed out.
    ASSERT_EQ(f.notices.size(), 1);
    EXPECT_TRUE(f.notices[0].contains(QStringLiteral("正在等待密钥环")))
        << f.notices[0].toStdString();
    EXPECT_NE(app.history(), nullptr);
}

TEST(AppDelegate, LaunchWiresRecordingHotKeysAndTheTray) {
    AppFixture f;
    f.pasteboard.copyFromOtherApp(text(QStringLiteral("before launch")).items());
    AppDelegate& app = f.launch();
    EXPECT_TRUE(f.prompts.asked.isEmpty());
    EXPECT_EQ(f.terminations, 0);

    // What was on the pasteboard at launch is taken as the starting point, not a new copy.
    app.monitor()->poll();
    EXPECT_TRUE(f.historyTitles().isEmpty()); // what was there at launch is not recorded
    f.copy(QStringLiteral("alpha"));
    f.copy(QStringLiteral("beta"));
    EXPECT_EQ(f.historyTitles(), (QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}));

    ASSERT_EQ(app.hotKeyStatus().size(), 3);
    for (const auto& row : app.hotKeyStatus())
        EXPECT_TRUE(row.registered);
    // The three fixed hot keys register under ids 1 to 3.
    EXPECT_EQ(app.hotKeys().registeredIDs(), (QList<quint32>{1, 2, 3}));
    ASSERT_NE(app.statusItem(), nullptr);
    EXPECT_TRUE(app.statusItem()->exists());
    // Maintenance runs every 60,000 ms, once a minute.
    EXPECT_EQ(app.maintenanceTimer().interval(), 60000);
    EXPECT_TRUE(app.maintenanceTimer().isActive());
}

TEST(AppDelegate, HotKeyHeldElsewhereIsReportedAndTheRestRegister) {
    AppFixture f;
    f.make();
    // Marked taken before launch, so only the first fixed combination fails to register.
    f.hotKeyBackend->taken.append(HotKeys::fixedCombinations()[0].combo);
    ASSERT_TRUE(f.app->applicationDidFinishLaunching());
    EXPECT_FALSE(f.app->hotKeyStatus()[0].registered);
    EXPECT_TRUE(f.app->hotKeyStatus()[1].registered);
    EXPECT_TRUE(f.app->hotKeyStatus()[2].registered);
    // The single failure leads to one alert, and the other two keys still register.
    ASSERT_EQ(f.prompts.count(QStringLiteral("alert")), 1);
    EXPECT_EQ(f.prompts.asked[0].texts[0], QStringLiteral("部分快捷键注册失败"));
}

TEST(AppDelegate, InAWaylandSessionThePortalIsAskedAndNoGrabFailureIsAlerted) {
    AppFixture f;
    f.session = {true, false};
    f.make();
    // Without an X11 connection no grab can succeed, which in this session must not raise an
    // alert.
    f.hotKeyBackend->canReceive = false; // no X11 connection to grab on
    ASSERT_TRUE(f.app->applicationDidFinishLaunching());
    EXPECT_EQ(f.prompts.count(QStringLiteral("alert")), 0);
    // The portal is asked for all three shortcuts.
    ASSERT_EQ(f.portal->asked.size(), 3);
    ASSERT_NE(f.app->hotKeyRoutes(), nullptr);
    // Until the portal answers, the main menu's key is served by a command that runs the program
    // with "--menu main".
    EXPECT_EQ(f.app->hotKeyRoutes()->rows()[0].route, HotKeyRoute::command);
    EXPECT_TRUE(f.app->hotKeyRoutes()->rows()[0].command.endsWith(QStringLiteral(" --menu main")));
    // Once the portal binds "main", the route switches to the portal.
    f.portal->answer(
        QMap<QString, QString>{{QStringLiteral("main"), QStringLiteral("Meta+Shift+V")}});
    EXPECT_EQ(f.app->hotKeyRoutes()->rows()[0].route, HotKeyRoute::portal);
}

TEST(AppDelegate, RetentionAndLimitObserversActAtOnce) {
    AppFixture f;
    AppDelegate& app = f.launch();
    for (int i = 0; i < 15; ++i)
        f.copy(QStringLiteral("old %1").arg(i));
    // The fifteen "old" items are now over two hours old, and "fresh" is new.
    f.clock.advance(2h);
    f.copy(QStringLiteral("fresh"));

    // Setting one hour drops the fifteen old items at once, without waiting for maintenance.
    app.settings().setRetention(HistoryRetention::oneHour);
    EXPECT_EQ(f.historyTitles(), QStringList{QStringLiteral("fresh")});
    // Widening retention afterwards brings nothing back.
    app.settings().setRetention(HistoryRetention::forever);
    EXPECT_EQ(f.historyTitles(), QStringList{QStringLiteral("fresh")});

    for (int i = 0; i < 14; ++i)
        f.copy(QStringLiteral("more %1").arg(i));
    // "fresh" plus the fourteen "more" items.
    ASSERT_EQ(app.history()->records().size(), 15);
    app.settings().setMaxHistory(10);
    // Lowering the limit keeps the newest ten, so "more 13" stays first.
    EXPECT_EQ(app.history()->records().size(), 10);
    EXPECT_EQ(f.historyTitles().first(), QStringLiteral("more 13"));
    const QByteArray before = f.indexBytes();
    app.settings().setMaxHistory(200); // raising writes nothing
    app.settings().setMaxHistory(10);  // equal to the count: nothing either
    // Neither call rewrote the index, so its bytes are unchanged.
    EXPECT_EQ(f.indexBytes(), before);
}

TEST(AppDelegate, MaintenancePrunesOnEveryTick) {
    AppFixture f;
    f.make();
    // Set before launch, so the setting is read at start.
    f.app->settings().setRetention(HistoryRetention::oneDay);
    ASSERT_TRUE(f.app->applicationDidFinishLaunching());
    f.copy(QStringLiteral("a"));
    // Puts "a" just past one day old, while "b" is copied fresh.
    f.clock.advance(24h + 5s);
    f.copy(QStringLiteral("b"));
    // Called directly instead of waiting a minute for the timer.
    f.app->runMaintenance();
    EXPECT_EQ(f.historyTitles(), QStringList{QStringLiteral("b")});
}

TEST(AppDelegate, StatusItemFollowsItsSettings) {
    AppFixture f;
    AppDelegate& app = f.launch();
    // cacheKey changes when the icon changes, so comparing keys shows the style took effect.
    const qint64 symbolIcon = app.statusItem()->trayIcon()->icon().cacheKey();
    app.settings().setStatusIconStyle(StatusIconStyle::appIcon);
    EXPECT_NE(app.statusItem()->trayIcon()->icon().cacheKey(), symbolIcon);

    app.settings().setShowsStatusItem(false);
    EXPECT_FALSE(app.statusItem()->exists());
    // With the status item hidden the app stays in the dock with a regular activation policy.
    EXPECT_TRUE(app.windows().keepsAppInDock());
    EXPECT_EQ(app.windows().activationPolicy(), ActivationPolicy::regular);
    app.settings().setShowsStatusItem(true);
    EXPECT_TRUE(app.statusItem()->exists());
}

// A click on the icon opens the menu, filled afresh, where the other menus open: at the pointer
// the desktop reports, else centred on the screen; the toolkit's cursor can be stale there.
TEST(AppDelegate, TheTrayMenuOpensAtTheDesktopsPointerElseCentred) {
    AppFixture f;
    AppDelegate& app = f.launch();
    f.copy(QStringLiteral("entry"));
    MenuWidget* menu = app.menuController()->statusMenu();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // One pass with a pointer the desktop reports, one with none.
    for (const std::optional<QPoint>& pointer :
         {std::optional<QPoint>(QPoint(40, 30)), std::optional<QPoint>()}) {
        f.workspace.pointer = pointer;
        // Emitting activated with Trigger stands for a click on the tray icon.
        Q_EMIT app.statusItem()->trayIcon()->activated(QSystemTrayIcon::Trigger);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, 2000));
        const QRect shownAt = menu->geometry();
        QStringList titles;
        for (const auto& item : menu->shownItems())
            titles.append(item.title);
        // Closed before the checks, so a failed expectation does not leave it open for the next
        // pass.
        menu->close();
        EXPECT_TRUE(titles.contains(QStringLiteral("1. entry"))) << titles.join(u'|').toStdString();
        if (pointer) {
            EXPECT_EQ(shownAt.topLeft(), *pointer);
        } else {
            // A Manhattan distance of up to 2 px allows for rounding when the menu is centred.
            EXPECT_LE((shownAt.center() - screen.center()).manhattanLength(), 2)
                << shownAt.center().x() << "," << shownAt.center().y();
        }
    }
}

TEST(AppDelegate, QuitClearsTheHistoryOnlyWhenAsked) {
    AppFixture f;
    f.launch();
    f.copy(QStringLiteral("keep me"));
    f.app->applicationWillTerminate();
    // Quit then launch on the same folder is a relaunch.
    f.launch();
    EXPECT_EQ(f.historyTitles(), QStringList{QStringLiteral("keep me")});

    f.app->settings().setClearsHistoryOnQuit(true);
    f.app->applicationWillTerminate();
    f.launch();
    EXPECT_TRUE(f.historyTitles().isEmpty());
    // The item files are deleted too, not just dropped from the index.
    EXPECT_TRUE(QDir(f.dataFolder + QStringLiteral("/history/items"))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(AppDelegate, PendingSnippetSaveIsWrittenAtQuitAndWhenTheEditorCloses) {
    AppFixture f;
    AppDelegate& app = f.launch();
    const QString file = f.dataFolder + QStringLiteral("/") + SnippetStore::fileName();
    app.snippets()->addFolder(QStringLiteral("工作"));
    // Adding a folder only schedules the save.
    ASSERT_TRUE(app.snippets()->hasPendingSave());
    // Quitting writes the pending save before it returns.
    app.applicationWillTerminate();
    EXPECT_FALSE(app.snippets()->hasPendingSave());
    EXPECT_TRUE(QFileInfo::exists(file));

    f.launch();
    ASSERT_EQ(f.app->snippets()->folders().size(), 1);
    f.app->menuController()->onEditSnippets();
    QMainWindow* editor = f.app->windows().window(QStringLiteral("snippets"));
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("编辑片段"));
    EXPECT_NE(qobject_cast<SnippetEditorView*>(editor->centralWidget()), nullptr);
    f.app->snippets()->addFolder(QStringLiteral("私人"));
    ASSERT_TRUE(f.app->snippets()->hasPendingSave());
    // Closing the editor starts the pending save.
    editor->close();
    // Started at once, off the main thread: well before the half-second delay ends.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.app->snippets()->hasPendingSave(); }, 400));
    f.launch();
    EXPECT_EQ(f.app->snippets()->folders().size(), 2);
}

TEST(AppDelegate, ReopenShowsSettingsUnlessAWindowIsOpen) {
    AppFixture f;
    AppDelegate& app = f.launch();
    // With no window open, reopening shows the settings window.
    EXPECT_TRUE(app.applicationShouldHandleReopen());
    EXPECT_EQ(app.windows().openIds(), QStringList{QStringLiteral("settings")});
    EXPECT_EQ(app.windows().window(QStringLiteral("settings"))->windowTitle(),
              QStringLiteral("Tessarin 设置"));
    app.windows().window(QStringLiteral("settings"))->close();
    app.menuController()->onTransfer();
    // A window is already open, so reopening does not add settings beside it.
    EXPECT_TRUE(app.applicationShouldHandleReopen());
    EXPECT_EQ(app.windows().openIds(), QStringList{QStringLiteral("transfer")});
}

TEST(AppDelegate, SettingsClearHistoryAsksFirst) {
    AppFixture f;
    AppDelegate& app = f.launch();
    f.copy(QStringLiteral("x"));
    // With no confirmation answer queued the fake declines, and the history stays.
    app.clearHistoryAsked();
    EXPECT_EQ(f.historyTitles().size(), 1);
    f.prompts.confirmAnswers.push_back(true);
    app.clearHistoryAsked();
    EXPECT_TRUE(f.historyTitles().isEmpty());
    EXPECT_EQ(
        f.prompts.asked.last().texts,
        (QStringList{QStringLiteral("清空全部历史记录？"),
                     QStringLiteral("片段不受影响。此操作无法撤销。"), QStringLiteral("清空")}));
}

TEST(AppDelegate, SendToDevicesSharesThroughTheTransferWindowUntilItCloses) {
    AppFixture f;
    AppDelegate& app = f.launch();
    app.settings().setEnablesTransfer(true);
    // The transfer controller is not built until first used.
    EXPECT_EQ(app.existingTransferController(), nullptr); // made on first use
    app.menuController()->onSendToDevices(text(QStringLiteral("for the phone")));
    ASSERT_NE(app.existingTransferController(), nullptr);
    TransferController& transfer = *app.existingTransferController();
    QMainWindow* window = app.windows().window(QStringLiteral("transfer"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("跨设备传输"));
    EXPECT_EQ(transfer.state().kind(), TransferController::State::Kind::running);
    // The shared text is the one message offered.
    ASSERT_EQ(transfer.messages().size(), 1);

    window->close();
    // Closing the window stops sharing and empties the messages.
    EXPECT_NE(transfer.state().kind(), TransferController::State::Kind::running);
    EXPECT_TRUE(transfer.messages().isEmpty());
}

// A later start's verbs do what the hot keys and the main-menu items do.
TEST(AppDelegate, RequestsOfLaterStartsOpenTheirMenuOrWindow) {
    AppFixture f;
    AppDelegate& app = f.launch();
    app.history()->add(text(QStringLiteral("entry")), 10);
    const struct {
        InstanceRequest request;
        QString window;    // the window it opens, or
        QString menuFirst; // the first row of the menu it pops up
    } cases[] = {
        {InstanceRequest::settings, QStringLiteral("settings"), {}},
        {InstanceRequest::snippetEditor, QStringLiteral("snippets"), {}},
        {InstanceRequest::transfer, QStringLiteral("transfer"), {}},
        {InstanceRequest::historyMenu, {}, QStringLiteral("历史记录")},
        {InstanceRequest::snippetsMenu, {}, QStringLiteral("片段")},
        {InstanceRequest::mainMenu, {}, QStringLiteral("历史记录")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(InstanceRequests::message(c.request).toStdString());
        QString firstRow;
        int rows = 0;
        // Armed before handleRequest so that a menu it pops up can be read while open: the timer
        // notes the rows of the active popup and closes it.
        QTimer::singleShot(50, [&] {
            auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
            if (!popup) return;
            const MenuItems shown = popup->shownItems();
            rows = int(shown.size());
            firstRow = shown.front().title;
            popup->close();
        });
        app.handleRequest(c.request);
        if (!c.window.isEmpty()) {
            EXPECT_EQ(app.windows().openIds(), QStringList{c.window});
            app.windows().window(c.window)->close();
            // Waits past the 50 ms timer so that any popup would have been counted.
            QTest::qWait(80); // nothing pops up for a window
            EXPECT_EQ(rows, 0);
        } else {
            EXPECT_EQ(firstRow, c.menuFirst);
            EXPECT_TRUE(app.windows().openIds().isEmpty());
        }
        // Only the main menu carries the commands ("退出 Tessarin" last).
        if (c.request == InstanceRequest::mainMenu) {
            EXPECT_GT(rows, 5);
        } else if (c.request == InstanceRequest::historyMenu) {
            // With one entry in the history, the history menu shows two rows.
            EXPECT_EQ(rows, 2);
        }
    }
}
