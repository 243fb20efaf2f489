// `tessarin --menu history`, started while the program runs, opens the history menu of the
// running one: at the pointer where the desktop knows it, else centred on the screen, and
// taking the keyboard at once (a digit chooses an entry without a click), also over a Wayland
// window that has the focus. Runs on X11 and inside the headless Wayland compositors, where the
// program must be on XWayland even though Qt's Wayland plugin is installed.
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "storage/HistoryStore.h"
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"
#include "support/WindowSearch.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QTemporaryDir>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <iostream>

namespace {

using namespace tessarin;
using namespace tessarin::test;

enum class Session { x11, mutter, sway };

Session session() {
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return Session::x11;
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QLatin1String("GNOME") ? Session::mutter
                                                                                 : Session::sway;
}

// A digit key pressed as the user presses it: through the compositor on Wayland (XTest would
// reach XWayland's clients whatever the compositor's focus, and prove nothing).
bool pressDigit(int digit) {
    const QString key = QString::number(digit);
    switch (session()) {
    case Session::x11:
        return pressKeys(key);
    case Session::sway:
        return QProcess::execute(QStringLiteral("wtype"), {key}) == 0;
    case Session::mutter:
        // A RemoteDesktop session's keyboard; a Shift first, as its first event is lost.
        return QProcess::execute(
                   QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/verbs/mutter-keys.py"),
                    QString::number(XK_Shift_L), QString::number(XK_0 + digit)}) == 0;
    }
    return false;
}

// The program's open pop-up menu, or empty: a window that bypasses the window manager
// (the tray icon's does too, but carries a type of its own).
QString menuWindow(qint64 pid) {
    for (const QString& window : visibleWindows(pid)) {
        const bool bypasses =
            runProgram(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window})
                .contains(QLatin1String("Override Redirect State: yes"));
        const bool trayIcon =
            runProgram(QStringLiteral("xprop"),
                       {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_WINDOW_TYPE")})
                .contains(QLatin1String("_KDE_NET_WM_WINDOW_TYPE_OVERRIDE"));
        if (bypasses && !trayIcon) return window;
    }
    return {};
}

QRect geometry(const QString& window) {
    // "X=…\nY=…\nWIDTH=…\nHEIGHT=…" in the shell form.
    QRect rect;
    const QStringList lines =
        runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window})
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        const int value = line.section(u'=', 1).toInt();
        if (line.startsWith(QLatin1String("X="))) rect.moveLeft(value);
        if (line.startsWith(QLatin1String("Y="))) rect.moveTop(value);
        if (line.startsWith(QLatin1String("WIDTH="))) rect.setWidth(value);
        if (line.startsWith(QLatin1String("HEIGHT="))) rect.setHeight(value);
    }
    return rect;
}

} // namespace

TEST(VerbsDesktop, MenuHistoryFromALaterStartOpensTheRunningOnesMenu) {
    TessarinProcess app;
    // A choice only copies, so the test sees it in the history's order.
    app.setSetting(QStringLiteral("pastesAutomatically"), false);
    {
        auto vault = app.openVault();
        HistoryStore history(*vault);
        for (const char* text : {"alpha", "beta"})
            history.add(ClipContent({{{PasteboardType::plainText, QByteArray(text)}}}), 10);
    }
    ASSERT_EQ(app.historyTitles(), (QStringList{QStringLiteral("beta"), QStringLiteral("alpha")}));

    // A headless sway has no keyboard, and a seat without one focuses nothing; a person's has.
    QProcess keyboard;
    if (session() == Session::sway) {
        keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("60000")});
        ASSERT_TRUE(keyboard.waitForStarted(5000));
    }

    auto env = app.environment();
    // The program chooses its platform itself, as when a user starts it.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    ASSERT_TRUE(app.start(env));
    ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();

    // On X11 the pointer is known: the menu opens there.
    const QPoint pointer(300, 200);
    if (session() == Session::x11)
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QString::number(pointer.x()),
                           QString::number(pointer.y())});

    QProcess later;
    later.setProcessEnvironment(env);
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer answered;
    answered.start();
    later.start(QStringLiteral(TESSARIN_BINARY),
                {QStringLiteral("--menu"), QStringLiteral("history")});
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.exitCode(), 0);
    std::cout << "the later start was answered in " << answered.elapsed() << " ms\n";

    // The menu is an X11 window of the running program: it is on XWayland, not on Wayland.
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        return !(window = menuWindow(app.process.processId())).isEmpty();
    })) << "the history menu did not open; log: "
        << app.logText().toStdString();
    const QRect menu = geometry(window);
    if (session() == Session::x11) {
        EXPECT_EQ(menu.topLeft(), pointer);
    } else {
        // Nothing has put the pointer over an X11 window: centred on the 1280×800 screen.
        EXPECT_LE((menu.center() - QPoint(640, 400)).manhattanLength(), 4)
            << menu.x() << "," << menu.y() << " " << menu.width() << "x" << menu.height();
    }

    // The menu has the keyboard: "2" chooses the second entry without a click (pressed a moment
    // later, as a person would).
    QTest::qWait(300);
    ASSERT_TRUE(pressDigit(2));
    EXPECT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("alpha"); }))
        << app.historyTitles().join(u',').toStdString() << "; log: " << app.logText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return menuWindow(app.process.processId()).isEmpty(); }));

    // Over a Wayland window that has the focus, the menu takes the keyboard all the same: the
    // digit chooses, and the terminal gets nothing.
    if (session() != Session::x11) {
        QTemporaryDir dir;
        const QString ready = dir.filePath(QStringLiteral("ready"));
        const QString typed = dir.filePath(QStringLiteral("typed"));
        QProcess foot;
        foot.start(QStringLiteral("foot"),
                   {QStringLiteral("--app-id=foot"), QStringLiteral("sh"), QStringLiteral("-c"),
                    QStringLiteral("stty raw; touch '%1'; head -c 1 > '%2'").arg(ready, typed)});
        ASSERT_TRUE(foot.waitForStarted(5000));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); })) << "foot did not start";
        QTest::qWait(500); // its window maps and takes the focus

        later.start(QStringLiteral(TESSARIN_BINARY),
                    {QStringLiteral("--menu"), QStringLiteral("history")});
        ASSERT_TRUE(later.waitForFinished(10000));
        ASSERT_TRUE(waitUntil([&] { return !menuWindow(app.process.processId()).isEmpty(); }))
            << "the history menu did not open over foot";
        QTest::qWait(300);
        ASSERT_TRUE(pressDigit(2));
        EXPECT_TRUE(waitUntil([&] {
            return app.historyTitles().value(0) == QStringLiteral("beta");
        })) << "over foot: "
            << app.historyTitles().join(u',').toStdString()
            << "; foot read: " << readText(typed).toStdString();
        EXPECT_TRUE(waitUntil([&] { return menuWindow(app.process.processId()).isEmpty(); }));
        EXPECT_TRUE(readText(typed).isEmpty()) << "foot read: " << readText(typed).toStdString();
        foot.kill();
        foot.waitForFinished(3000);
    }

    EXPECT_TRUE(app.stop());
    keyboard.kill();
    keyboard.waitForFinished(2000);
    EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")))
        << app.logText().toStdString();
}

// `tessarin --quit` ends the running one as the tray's 退出 does, and returns once it has
// ended, so a script can start it again at once.
TEST(VerbsDesktop, QuitFromALaterStartEndsTheRunningOne) {
    TessarinProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();

    QProcess later;
    later.setProcessEnvironment(app.environment());
    later.setProcessChannelMode(QProcess::ForwardedChannels);
    later.start(QStringLiteral(TESSARIN_BINARY), {QStringLiteral("--quit")});
    ASSERT_TRUE(later.waitForFinished(10000));
    EXPECT_EQ(later.exitCode(), 0);
    // It returned because the instance ended, not before.
    EXPECT_TRUE(app.process.state() == QProcess::NotRunning || app.process.waitForFinished(1000))
        << app.logText().toStdString();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0) << app.logText().toStdString();
    EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")))
        << app.logText().toStdString();
}
