/*
 * Drives the paste service against a live X11 session: the real pasteboard, EWMH workspace, XTest
 * key injector and primary selection are wired into one PasteService, whose beep callback only
 * counts calls. Each fixture test first makes another program or bare window frontmost, then takes
 * the focus back to this process as the tray menu would, and starts a paste aimed at the
 * remembered target. Arrival is judged from outside: a file the child writes, key presses another
 * client records, or xclip reads of the clipboard. ClipboardMonitor captures are collected so the
 * tests can check that the service's own writes never count as copies.
 */
#include "models/AppSettings.h"
#include "models/Snippet.h"
#include "platform/EwmhWorkspace.h"
#include "platform/X11KeyInjector.h"
#include "platform/X11Pasteboard.h"
#include "platform/X11PrimarySelection.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "support/DesktopSupport.h"
#include "support/FakePrompts.h"
#include "support/ReadWhileServing.h"

#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

// Members are built in declaration order, and that order is load-bearing: defaults needs dir,
// settings needs defaults, monitor needs settings, board and workspace, and service needs
// everything above it.
class PasteDesktopTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    X11Pasteboard board;
    EwmhWorkspace workspace;
    X11KeyInjector keys;
    X11PrimarySelection primary;
    test::FakePrompts prompts;
    ClipboardMonitor monitor{settings, board, workspace};
    QList<ClipContent> recorded;
    // Bumped by the service's beep callback; a successful paste leaves it at 0, and a paste whose
    // focus never leaves this process ends with exactly 1.
    int beeps = 0;
    PasteService service{
        {settings, board, workspace, keys, prompts, monitor, [this] { ++beeps; }, {}, &primary}};
    // Stands in for the menu: this program has the focus when the paste starts.
    QLineEdit ownWindow;

    void SetUp() override {
        // Every paste here relies on injected keystrokes, so a display without XTest fails at
        // once, naming the display.
        ASSERT_TRUE(keys.canPostKeystrokes()) << "no XTest on " << qgetenv("DISPLAY").constData();
        monitor.onCapture = [this](const ClipContent& c) { recorded.append(c); };
    }

    // Polls until the frontmost application has this pid. The match is checked again after
    // waitUntil because its result is ignored, so a timeout yields nullopt rather than whatever
    // window was last in front.
    std::optional<RunningApplication> waitForFront(qint64 pid) {
        std::optional<RunningApplication> front;
        waitUntil([&] {
            front = workspace.frontmostApplication();
            return front && front->processIdentifier == pid;
        });
        return front && front->processIdentifier == pid ? front : std::nullopt;
    }

    // Takes the focus the way the tray menu does before the user picks an entry.
    void focusOwnWindow() {
        ownWindow.setWindowTitle(QStringLiteral("Tessarin menu stand-in"));
        ownWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&ownWindow, 20000));
        // The window manager may ignore a request that comes before the window is managed.
        int attempts = 0;
        EXPECT_TRUE(waitUntil([&] {
            // Activation is requested on the first poll and every 25th after it (attempts 0, 25,
            // 50, …), so a request dropped before the window is managed is sent again.
            if (attempts++ % 25 == 0) workspace.activateSelf();
            const auto front = workspace.frontmostApplication();
            return front && front->processIdentifier == QCoreApplication::applicationPid();
        }));
    }
};

TEST_F(PasteDesktopTest, PastesIntoAnotherProgramsTextFieldOnceItHasTheFocusAgain) {
    const QString out = dir.filePath(QStringLiteral("text-window.txt"));
    TextWindow child(out);
    ASSERT_TRUE(child.waitForStarted());
    const auto target = waitForFront(child.pid());
    ASSERT_TRUE(target) << "the text window never took the focus";
    focusOwnWindow();

    // As right after a hot key: the user still holds Super and Shift. With them the field
    // would see Ctrl+Shift+Super+V, which is no paste.
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                {QStringLiteral("keydown"), QStringLiteral("super+shift")}),
              0);
    // The entry offers plain text and HTML; the field must end up holding exactly the plain text.
    service.paste(ClipContent({{{QStringLiteral("public.utf8-plain-text"), "pasted by xtest"},
                                {QStringLiteral("public.html"), "<b>pasted</b> by xtest"}}}),
                  true, target);
    // Kept rather than asserted so the held Super and Shift are released in the next step whether
    // or not the text arrived.
    const bool arrived =
        waitUntil([&] { return readText(out) == QStringLiteral("pasted by xtest"); });
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("keyup"), QStringLiteral("super+shift")});
    EXPECT_TRUE(arrived) << "the field holds: " << readText(out).toStdString()
                         << "; our window holds: " << ownWindow.text().toStdString()
                         << "; beeps: " << beeps << "; front: "
                         << (workspace.frontmostApplication()
                                 ? workspace.frontmostApplication()->processIdentifier
                                 : -1)
                         << " (child " << child.pid() << ")";
    EXPECT_EQ(beeps, 0);
    EXPECT_EQ(workspace.frontmostApplication()->processIdentifier, child.pid());
    // Our own write is not recorded as a copy.
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

TEST_F(PasteDesktopTest, WindowsWithoutProcessIdsAreToldApartByTheWindow) {
    OtherClient other;
    const xcb_window_t target = other.createWindow("BareTarget");
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->window == target;
    })) << "the first bare window never took the focus";
    // Taken before the bystander exists. Its pid is 0, so only its window id tells it apart from
    // the second bare window.
    const RunningApplication remembered = *workspace.frontmostApplication();
    EXPECT_EQ(remembered.processIdentifier, 0);
    const xcb_window_t bystander = other.createWindow("BareBystander");
    ASSERT_TRUE(waitUntil([&] {
        const auto front = workspace.frontmostApplication();
        return front && front->window == bystander;
    })) << "the second bare window never took the focus";
    // Drains presses recorded so far, so the checks below see only the paste's keystrokes.
    other.takeKeyPresses();

    // The paste starts while the other window without a process id is in front: it must
    // wait for the window it was asked to paste into.
    service.paste(ClipContent({{{QStringLiteral("public.utf8-plain-text"), "x"}}}), false,
                  remembered);
    QList<xcb_window_t> pressed;
    EXPECT_TRUE(waitUntil([&] {
        pressed += other.takeKeyPresses();
        return !pressed.isEmpty();
    }));
    // Once the first press shows up, a further 200 ms gathers any later presses, including any
    // that reach the bystander.
    QTest::qWait(200);
    pressed += other.takeKeyPresses();
    EXPECT_TRUE(pressed.contains(target));
    EXPECT_FALSE(pressed.contains(bystander));
    EXPECT_EQ(beeps, 0);
}

TEST_F(PasteDesktopTest, AStockXtermGetsTheEntryThroughShiftInsert) {
    // xterm as it comes: Ctrl+Shift+V would arrive as ^V and the Return after it raw.
    const QString out = dir.filePath(QStringLiteral("terminal.txt"));
    QProcess xterm;
    // The shell reads one line and writes it without its newline, so the file matches only after
    // the snippet's trailing Return reaches the terminal as Enter.
    xterm.start(QStringLiteral("xterm"),
                {QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("IFS= read -r line && printf %s \"$line\" > '%1'").arg(out)});
    ASSERT_TRUE(xterm.waitForStarted(5000));
    const auto target = waitForFront(xterm.processId());
    ASSERT_TRUE(target) << "xterm never took the focus";
    EXPECT_EQ(target->bundleIdentifier, QStringLiteral("XTerm"));
    // Something selected earlier, which a Shift+Insert alone would paste.
    primary.setText(QStringLiteral("stale selection"), false);
    focusOwnWindow();

    Snippet snippet;
    snippet.content = QStringLiteral("echo from a snippet\n");
    service.paste(snippet, target);
    EXPECT_TRUE(waitUntil([&] { return readText(out) == QStringLiteral("echo from a snippet"); }))
        << "the terminal read: " << readText(out).toStdString() << "; beeps: " << beeps;
    // The clipboard is left holding the snippet, newline included.
    EXPECT_EQ(board.plainText(), QStringLiteral("echo from a snippet\n"));
    xterm.kill();
    xterm.waitForFinished(3000);
}

TEST_F(PasteDesktopTest, FocusThatNeverLeavesUsEndsWithABeepAndNoKeystroke) {
    focusOwnWindow();
    QString typed;
    QObject::connect(&ownWindow, &QLineEdit::textChanged, [&](const QString& t) { typed = t; });
    // With no target and our own window keeping the focus, the service must beep within 4 s, type
    // nothing, and still leave the entry on the clipboard.
    service.paste(ClipContent({{{QStringLiteral("public.utf8-plain-text"), "never typed"}}}), false,
                  std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return beeps == 1; }, 4000));
    // Gives any late keystroke time to land in the field before the check.
    QTest::qWait(200);
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(board.plainText(), QStringLiteral("never typed"));
}

// Reads the clipboard through xclip while this process keeps serving it. A non-zero exit gives an
// empty string, so a missing target and a cleared clipboard both read as empty.
QString clipboardFromOutside(const QString& target) {
    int exitCode = -1;
    const QByteArray out =
        readWhileServing(QStringLiteral("xclip"),
                         {QStringLiteral("-o"), QStringLiteral("-selection"),
                          QStringLiteral("clipboard"), QStringLiteral("-t"), target},
                         &exitCode);
    return exitCode == 0 ? QString::fromUtf8(out) : QString();
}

TEST(SecretPasteDesktop, OtherProgramsSeeTheConcealedMarkerUntilTheSecretIsCleared) {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    // With one "second" scaled to 100 ms, the secret should clear after about 5 × 100 = 500 ms,
    // well inside the 5000 ms wait below.
    settings.setSecretClearSeconds(5);
    settings.setPastesAutomatically(false);
    X11Pasteboard board;
    EwmhWorkspace workspace;
    X11KeyInjector keys;
    test::FakePrompts prompts;
    ClipboardMonitor monitor{settings, board, workspace};
    QList<ClipContent> recorded;
    monitor.onCapture = [&](const ClipContent& c) { recorded.append(c); };
    // One "second" of the clear delay lasts 100 ms here.
    PasteService service({settings, board, workspace, keys, prompts, monitor, [] {}, {}}, nullptr,
                         PasteTiming{1200ms, 20ms, 40ms, 100ms});

    Snippet secret;
    secret.content = QStringLiteral("hunter2");
    secret.isSecret = true;
    service.paste(secret, std::nullopt);
    // Fifty milliseconds is far short of the clear delay, so the secret is still on the clipboard
    // for the reads that follow.
    QTest::qWait(50);
    const QString targets = clipboardFromOutside(QStringLiteral("TARGETS"));
    EXPECT_TRUE(targets.contains(QStringLiteral("x-kde-passwordManagerHint")))
        << targets.toStdString();
    EXPECT_EQ(clipboardFromOutside(QStringLiteral("x-kde-passwordManagerHint")),
              QStringLiteral("secret"));
    EXPECT_EQ(clipboardFromOutside(QStringLiteral("UTF8_STRING")), QStringLiteral("hunter2"));
    // Polled while the secret is present and again after it is cleared; an empty recorded list
    // shows that neither state was captured.
    monitor.poll();

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return clipboardFromOutside(QStringLiteral("UTF8_STRING")).isEmpty(); }, 5000));
    QTest::qWait(100);
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

} // namespace
