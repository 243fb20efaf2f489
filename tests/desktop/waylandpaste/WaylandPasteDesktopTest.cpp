#include "FakeNotificationService.h"
#include "models/AppSettings.h"
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "platform/DesktopSession.h"
#include "platform/SystemPasteboard.h"
#include "platform/freedesktop/DesktopNotifications.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "support/DesktopSupport.h"
#include "support/FakePrompts.h"
#include "support/ReadWhileServing.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using namespace tessarin::test;

// The real paste path of the program in a headless compositor: the session's own choice of
// workspace and keystrokes, the paste service, and the desktop's notification service.
class WaylandPasteDesktopTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    // The program's own choice of clipboard: data-control on sway, X11's on GNOME.
    std::unique_ptr<Pasteboard> board = systemPasteboard();
    DesktopSession session{[this] { return settings.pastesThroughRemoteDesktop(); }};
    Workspace& workspace = session.workspace();
    FakePrompts prompts;
    ClipboardMonitor monitor{settings, *board, workspace};
    DesktopNotifications notifications;
    int beeps = 0;
    // One "second" of the secret clear delay lasts 600 ms here.
    PasteService service{
        {settings, *board, workspace, session.keys(), prompts, monitor, [this] { ++beeps; },
         [this](const QString& text) { notifications.show(text); }},
        nullptr,
        PasteTiming{std::chrono::milliseconds(1200), std::chrono::milliseconds(20),
                    std::chrono::milliseconds(40), std::chrono::milliseconds(600)}};
    // Stands in for the menu, which has the focus when the user picks an entry.
    QLineEdit ownWindow;
    QProcess foot;

    void TearDown() override {
        foot.kill();
        foot.waitForFinished(3000);
    }

    void SetUp() override { settings.setSecretClearSeconds(5); }

    static QString desktop() { return qEnvironmentVariable("XDG_CURRENT_DESKTOP"); }

    // What a Wayland program's paste gets; nothing once the clipboard is empty.
    static QString wlPaste() {
        return QString::fromUtf8(
            readWhileServing(QStringLiteral("wl-paste"), {QStringLiteral("--no-newline")}));
    }

    static Snippet secret(const QString& content) {
        Snippet snippet;
        snippet.content = content;
        snippet.isSecret = true;
        return snippet;
    }

    // A terminal running `script` with OUT set to the file it may write.
    void startFoot(const QString& script, const QString& out) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OUT"), out);
        foot.setProcessEnvironment(env);
        foot.start(QStringLiteral("foot"), {QStringLiteral("--app-id=foot"), QStringLiteral("sh"),
                                            QStringLiteral("-c"), script});
        ASSERT_TRUE(foot.waitForStarted(5000));
    }

    bool ownWindowIsFront() {
        const auto front = workspace.frontmostApplication();
        return front && front->isSameApplication(workspace.currentApplication());
    }

    void showOwnWindow() {
        ownWindow.setWindowTitle(QStringLiteral("Tessarin menu stand-in"));
        ownWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ownWindow, 20000));
        ASSERT_TRUE(waitUntil([&] { return ownWindowIsFront(); }))
            << "our window never took the focus";
    }
};

TEST_F(WaylandPasteDesktopTest, OnSwayAChosenEntryArrivesInAFootWindow) {
    if (desktop() != QStringLiteral("sway")) GTEST_SKIP() << "for sway";
    ASSERT_TRUE(session.keys().canPostKeystrokes());
    const QString out = dir.filePath(QStringLiteral("foot.txt"));
    startFoot(QStringLiteral("IFS= read -r line && printf %s \"$line\" > \"$OUT\""), out);
    // foot takes the focus as it opens; the compositor names it.
    std::optional<RunningApplication> target;
    ASSERT_TRUE(waitUntil([&] {
        target = workspace.frontmostApplication();
        return target && target->isWaylandWindow &&
               target->bundleIdentifier == QStringLiteral("foot");
    })) << "foot never had the focus";
    ASSERT_TRUE(session.keys().reaches(*target));
    // The menu opens over it and takes the focus.
    showOwnWindow();

    // As right after a hot key: the user still holds Super, on a keyboard of its own.
    QProcess held;
    held.start(QStringLiteral("wtype"),
               {QStringLiteral("-M"), QStringLiteral("logo"), QStringLiteral("-s"),
                QStringLiteral("3000"), QStringLiteral("-m"), QStringLiteral("logo")});
    ASSERT_TRUE(held.waitForStarted(5000));
    QTest::qWait(200);

    service.paste(secret(QStringLiteral("echo from a snippet\n")), target);
    EXPECT_TRUE(
        waitUntil([&] { return readText(out) == QStringLiteral("echo from a snippet"); }, 10000))
        << "foot read: " << readText(out).toStdString() << "; beeps: " << beeps;
    EXPECT_EQ(beeps, 0);
    EXPECT_TRUE(ownWindow.text().isEmpty());
    held.waitForFinished(5000);
    // The secret goes from the clipboard as after any paste.
    EXPECT_TRUE(waitUntil([&] { return wlPaste().isEmpty(); }, 10000));
}

// A keyboard layout of the compositor: its layouts, their variants and the active one.
struct Layout {
    const char* name;
    const char* layouts;
    const char* variants;
    uint active;
};

// Sets the compositor's layouts as the desktop's keyboard settings would: through the host
// of mutter's library (scripts/lib/mutter-host.py), or KWin's own configuration and its
// layout service.
bool setLayout(const Layout& layout) {
    if (qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME")) {
        const QString file = qEnvironmentVariable("TESSARIN_TEST_KEYMAP");
        const QString line = QStringLiteral("%1\t%2\t%3")
                                 .arg(QLatin1String(layout.layouts), QLatin1String(layout.variants))
                                 .arg(layout.active);
        QFile out(file);
        if (file.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(line.toUtf8()) < 0)
            return false;
        out.close();
        if (!waitUntil([&] { return readText(file + QStringLiteral(".applied")) == line; }))
            return false;
    } else {
        QFile config(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                     QStringLiteral("/kxkbrc"));
        if (!config.open(QIODevice::WriteOnly)) return false;
        config.write(QStringLiteral("[Layout]\nLayoutList=%1\nVariantList=%2\nUse=true\n")
                         .arg(QLatin1String(layout.layouts), QLatin1String(layout.variants))
                         .toUtf8());
        config.close();
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.send(QDBusMessage::createSignal(QStringLiteral("/Layouts"),
                                            QStringLiteral("org.kde.keyboard"),
                                            QStringLiteral("reloadConfig")));
        QDBusInterface layouts(QStringLiteral("org.kde.keyboard"), QStringLiteral("/Layouts"),
                               QStringLiteral("org.kde.KeyboardLayouts"), bus);
        const bool switched = waitUntil([&] {
            layouts.call(QStringLiteral("setLayout"), layout.active);
            const QDBusReply<uint> active = layouts.call(QStringLiteral("getLayout"));
            return active.isValid() && active.value() == layout.active;
        });
        if (!switched) return false;
    }
    // The new keymap reaches every keyboard client, ours among them.
    QTest::qWait(500);
    return true;
}

// The native Wayland windows of GNOME (mutter's remote desktop) and KDE Plasma (KWin's fake
// input), under a US layout and Dvorak (where V is the US full stop): a GTK entry pasted into
// with Ctrl+V.
TEST_F(WaylandPasteDesktopTest, OnGnomeAndKdeAChosenEntryArrivesInANativeWindow) {
    if (desktop() != QStringLiteral("GNOME") && desktop() != QStringLiteral("KDE"))
        GTEST_SKIP() << "for GNOME's mutter and KDE's KWin";
    ASSERT_TRUE(session.keys().canPostKeystrokes());
    struct Target {
        const char* name;
        QString content;
        // What the window holds afterwards.
        QString arrives;
    };
    // A terminal is not in the table yet: mutter does not name the window in front, so it
    // gets Ctrl+V (literal next in foot), and foot under KWin reads nothing so far.
    const Target targets[] = {
        {"GTK entry", QStringLiteral("粘贴到 Wayland ✓"), QStringLiteral("粘贴到 Wayland ✓")},
    };
    const Layout layouts[] = {{"us", "us", "", 0}, {"Dvorak", "us,us", ",dvorak", 1}};
    for (const Layout& layout : layouts) {
        ASSERT_TRUE(setLayout(layout)) << layout.name;
        for (const Target& c : targets) {
            SCOPED_TRACE(std::string(c.name) + " under " + layout.name);
            const QString out = dir.filePath(
                QStringLiteral("%1 %2.txt").arg(QLatin1String(c.name), QLatin1String(layout.name)));
            QProcess gtk;
            if (QLatin1String(c.name) == QLatin1String("foot")) {
                startFoot(QStringLiteral("IFS= read -r line && printf %s \"$line\" > \"$OUT\""),
                          out);
            } else {
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
                gtk.setProcessEnvironment(env);
                gtk.start(
                    QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/waylandpaste/gtk-entry.py"),
                     out});
                ASSERT_TRUE(gtk.waitForStarted(5000));
                ASSERT_TRUE(waitUntil([&] {
                    return QFile::exists(out + QStringLiteral(".focus"));
                })) << "the GTK window never had the keyboard";
            }
            // It takes the focus as it opens; KWin names it, mutter does not.
            std::optional<RunningApplication> target;
            ASSERT_TRUE(waitUntil([&] {
                target = workspace.frontmostApplication();
                return target && target->isWaylandWindow;
            })) << "the window never had the focus";
            ASSERT_TRUE(session.keys().reaches(*target));
            // The menu opens over it and takes the focus; it closes once the entry is chosen.
            showOwnWindow();
            service.paste(ClipContent({{{PasteboardType::plainText, c.content.toUtf8()}}}), false,
                          target);
            ownWindow.hide();
            EXPECT_TRUE(waitUntil([&] { return readText(out) == c.arrives; }, 15000))
                << "the window read: " << readText(out).toStdString() << "; beeps: " << beeps;
            EXPECT_EQ(beeps, 0);
            EXPECT_TRUE(ownWindow.text().isEmpty());
            gtk.kill();
            gtk.waitForFinished(3000);
            foot.kill();
            foot.waitForFinished(3000);
        }
    }
}

// With mutter's remote desktop switched off in the settings, the entry is only copied and
// the notice names the chord; nothing is typed.
TEST_F(WaylandPasteDesktopTest, OnMutterWithoutRemoteDesktopTheEntryIsCopiedWithANotice) {
    if (desktop() != QStringLiteral("GNOME")) GTEST_SKIP() << "for GNOME's mutter";
    FakeNotificationService notificationService;
    ASSERT_TRUE(notificationService.start());
    settings.setPastesThroughRemoteDesktop(false);
    EXPECT_FALSE(session.keys().reaches(RunningApplication{0, std::nullopt, 0, true}));
    showOwnWindow();
    // In raw mode any key, or a paste, would leave a byte in the file.
    const QString out = dir.filePath(QStringLiteral("foot.txt"));
    startFoot(QStringLiteral("stty raw -echo && head -c 1 > \"$OUT\""), out);
    // Once the Wayland window has the focus, X11 sees no active window.
    std::optional<RunningApplication> target;
    ASSERT_TRUE(waitUntil([&] {
        target = workspace.frontmostApplication();
        return target && target->isWaylandWindow;
    })) << "foot never took the focus";
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); })) << "foot never ran its command";

    service.paste(secret(QStringLiteral("for Ctrl+V\n")), target);
    EXPECT_TRUE(waitUntil([&] { return !notificationService.summaries.isEmpty(); }, 5000));
    // mutter does not tell which program the window belongs to: the usual chord.
    EXPECT_EQ(notificationService.summaries, QStringList{QStringLiteral("已复制，按 Ctrl+V 粘贴")});
    EXPECT_EQ(notificationService.applications, QStringList{QStringLiteral("Tessarin")});
    // Longer than a paste takes where it works.
    QTest::qWait(1000);
    EXPECT_TRUE(readText(out).isEmpty()) << readText(out).toStdString();
    EXPECT_TRUE(ownWindow.text().isEmpty());
    EXPECT_EQ(beeps, 0);
    // Left on the clipboard, where a Wayland program's Ctrl+V finds it, until the secret goes
    // as after any paste.
    EXPECT_EQ(wlPaste(), QStringLiteral("for Ctrl+V\n"));
    EXPECT_TRUE(waitUntil([&] { return wlPaste().isEmpty(); }, 10000));
}

// sway without a notification daemon: the notice goes the other way (the tray's message).
TEST(DesktopNotificationsDesktop, WithoutANotificationServiceTheFallbackShowsTheNotice) {
    DesktopNotifications notifications;
    QStringList shown;
    notifications.fallback = [&](const QString& text) { shown.append(text); };
    notifications.show(QStringLiteral("已复制，按 Ctrl+V 粘贴"));
    EXPECT_TRUE(waitUntil([&] { return !shown.isEmpty(); }, 10000));
    EXPECT_EQ(shown, QStringList{QStringLiteral("已复制，按 Ctrl+V 粘贴")});
}

} // namespace
