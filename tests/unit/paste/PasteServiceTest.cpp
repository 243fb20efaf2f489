/*
 * Exercises PasteService against fakes for the pasteboard, workspace, key injector, prompts and
 * primary selection, plus a real ClipboardMonitor and AppSettings kept in a temporary INI file. A
 * paste writes the clipboard, asks for the target window to come forward, waits for the focus,
 * then sends the chord suited to the window class. Secret snippets are written with the concealed
 * type and cleared after secretClearSeconds, unless something newer was written meanwhile. The
 * tests run Qt's event loop with QTest::qWait so the service's scheduled work runs. They then read
 * the outcome from what the fakes recorded: pasted windows, chords, beeps, notices and prompts.
 */
#include "services/PasteService.h"

#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "services/ClipboardMonitor.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakePrimarySelection.h"
#include "support/FakePrompts.h"
#include "support/FakeWorkspace.h"

#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using namespace tessarin;
using namespace std::chrono_literals;
using test::FakeKeyInjector;
using test::FakePasteboard;
using test::FakePrompts;
namespace PT = PasteboardType;
using Item = ClipContent::Item;

// A desktop where an activated application takes the focus only after a number of
// requests (never when negative), as real window managers take their time.
class SlowWorkspace : public test::FakeWorkspace {
public:
    // Activation requests to ignore before the application comes to the front: 0 means the first
    // request works, and a negative value means none ever does.
    int requestsUntilFront = 0;
    void activate(const RunningApplication& application) override {
        activated.append(application);
        // With requestsUntilFront 3, the fourth call makes the application frontmost;
        // FocusIsAskedForAgainWhileItHasNotArrived expects exactly that count.
        if (requestsUntilFront >= 0 && activated.size() > requestsUntilFront)
            frontmost = application;
    }
};

// Fields are process id, window class and window number; a true fourth field marks a Wayland
// window.
const RunningApplication editor{200, QStringLiteral("org.example.Editor"), 20};
const RunningApplication terminal{300, QStringLiteral("Gnome-terminal"), 30};
// Pastes PRIMARY with Shift+Insert.
const RunningApplication xterm{310, QStringLiteral("XTerm"), 31};
// Windows that do not tell their process.
const RunningApplication anonymous{0, QStringLiteral("Anonymous"), 40};
// Same class as anonymous but a different window; with process id 0, only the window number tells
// them apart.
const RunningApplication otherAnonymous{0, QStringLiteral("Anonymous"), 41};
// Wayland windows: one the compositor's window list names (sway), and the one GNOME or KDE
// leave unnamed (X11 only sees that no X11 window is active).
const RunningApplication foot{0, QStringLiteral("foot"), 7, true};
// No class and window 0, so it matches nothing, not even itself, as SameApplication shows.
const RunningApplication unnamedWayland{0, std::nullopt, 0, true};

// Builds a snippet with a fixed title; secret decides whether the paste is written concealed and
// cleared later.
Snippet snippet(const QString& content, bool secret) {
    Snippet s;
    s.title = QStringLiteral("t");
    s.content = content;
    s.isSecret = secret;
    return s;
}

// Each test gets fresh fakes and a service built in SetUp. Members are initialised in declaration
// order, and the monitor takes references to settings, board and workspace declared above it.
// service is a unique_ptr so a test can destroy it early.
class PasteServiceTest : public ::testing::Test {
protected:
    // One "second" of secretClearSeconds lasts 20 ms here.
    static constexpr auto unit = 20ms;

    // Settings go into a throwaway directory, so no test reads or writes real configuration.
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    FakePasteboard board;
    SlowWorkspace workspace;
    FakeKeyInjector keys;
    FakePrompts prompts;
    test::FakePrimarySelection primary;
    // The monitor watches the same fake pasteboard, and onCapture fills recorded; an empty list
    // proves the service's own writes were not captured.
    ClipboardMonitor monitor{settings, board, workspace};
    QList<ClipContent> recorded;
    int beeps = 0;
    QStringList notices;
    std::unique_ptr<PasteService> service;

    void SetUp() override {
        // Five units of 20 ms, so a secret is cleared about 100 ms after its paste.
        settings.setSecretClearSeconds(5);
        monitor.onCapture = [this](const ClipContent& c) { recorded.append(c); };
        // The callbacks count beeps and collect notice texts. Of the PasteTiming values, this file
        // names only the last: the 20 ms unit standing for one second of the secret clear.
        service = std::make_unique<PasteService>(
            PasteService::Dependencies{
                settings, board, workspace, keys, prompts, monitor, [this] { ++beeps; },
                [this](const QString& text) { notices.append(text); }, &primary},
            nullptr, PasteTiming{200ms, 5ms, 5ms, unit});
    }

    // Runs the event loop until `done` holds or the time is up.
    template <class F> bool waitUntil(F done, std::chrono::milliseconds limit = 2s) {
        // Polls done after each millisecond of event-loop time. Past the limit it returns false,
        // so ASSERT_TRUE fails the test instead of hanging.
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > limit.count()) return false;
            QTest::qWait(1);
        }
        return true;
    }
    // Lets every scheduled focus check and keystroke of one paste run out.
    void settle() { QTest::qWait(400); }
};

// The second paste comes at 2 units, so its clear is due at 7. The first timer fires at 5 units
// and must leave the newer secret alone.
TEST_F(PasteServiceTest, OnlyTheLastOfTwoSecretPastesClearsTheClipboard) {
    // Five "seconds" each, the second paste two "seconds" after the first: the first timer
    // finds a newer write and leaves it; the second clears at seven.
    QElapsedTimer clock;
    clock.start();
    service->paste(snippet(QStringLiteral("first secret"), true), std::nullopt);
    // A secret is written as plain text together with the concealed type.
    EXPECT_EQ(board.types(), (QStringList{PT::plainText, PT::concealed}));
    QTest::qWait(int((2 * unit).count()));
    const qint64 secondAt = clock.elapsed();
    service->paste(snippet(QStringLiteral("second secret"), true), std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return board.items.isEmpty(); }));
    const qint64 clearedAt = clock.elapsed();
    // Had the first timer cleared, the board would have emptied before secondAt plus 5 units.
    EXPECT_GE(clearedAt, secondAt + 5 * unit.count());
    // Neither the secret writes nor the clearing are ever recorded.
    EXPECT_EQ(monitor.lastChangeCount(), board.changeCount());
    // The service keeps the monitor's change count in step with its own writes, so polling finds
    // nothing new to capture.
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

// Another app's copy moves the change count on, so the clear at 5 units leaves it. Waiting 8 units
// makes sure the timer has run.
TEST_F(PasteServiceTest, ACopyMadeAfterASecretPasteSurvivesTheClear) {
    service->paste(snippet(QStringLiteral("secret"), true), std::nullopt);
    board.copyFromOtherApp({{{PT::plainText, "copied later"}}});
    QTest::qWait(int((8 * unit).count()));
    EXPECT_EQ(board.plainText(), QStringLiteral("copied later"));
}

// A non-secret paste writes only plain text, arms no clear and is still not captured.
TEST_F(PasteServiceTest, PlainSnippetsAndHistoryContentAreNeverCleared) {
    service->paste(snippet(QStringLiteral("open text"), false), std::nullopt);
    EXPECT_EQ(board.types(), QStringList{PT::plainText});
    QTest::qWait(int((8 * unit).count()));
    EXPECT_EQ(board.plainText(), QStringLiteral("open text"));
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

// This paste overload takes a plainTextOnly flag: true writes just the text, false writes every
// representation.
TEST_F(PasteServiceTest, PlainTextOnlyWritesJustTheTextAndMarksItOwn) {
    const ClipContent rich({{{PT::plainText, "hello"}, {PT::html, "<b>hello</b>"}}});
    service->paste(rich, true, std::nullopt);
    EXPECT_EQ(board.types(), QStringList{PT::plainText});
    EXPECT_EQ(board.plainText(), QStringLiteral("hello"));
    EXPECT_EQ(monitor.lastChangeCount(), board.changeCount());

    service->paste(rich, false, std::nullopt);
    EXPECT_EQ(board.types(), (QStringList{PT::plainText, PT::html}));
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

// Each row sets the front window, target, activations needed and an optional window that takes the
// focus 30 ms in. It expects the windows typed into, the chords joined together and the beep
// count. A wait that fails beeps once; having no frontmost window at all gives up silently.
TEST_F(PasteServiceTest, FocusWaitOutcomes) {
    struct Case {
        const char* name;
        std::optional<RunningApplication> frontAtStart;
        std::optional<RunningApplication> target;
        int requestsUntilFront;
        // The application that takes the focus 30 ms in, whatever was asked.
        std::optional<RunningApplication> focusLater;
        QList<quint64> pastedTo; // windows
        QString chord;
        int beeps;
    };
    // The fake's own application, used both as a starting front window and as a target.
    const RunningApplication self = workspace.self;
    // In the anonymous rows both windows have process id 0, so only window number 40 tells the
    // target from otherAnonymous in front.
    const QList<Case> cases = {
        {"focus returns at once", self, editor, 0, {}, {20}, "Ctrl+V", 0},
        {"focus returns after several requests", self, editor, 4, {}, {20}, "Ctrl+V", 0},
        {"terminals get the shifted chord", self, terminal, 1, {}, {30}, "Ctrl+Shift+V", 0},
        {"xterm gets Shift+Insert", self, xterm, 1, {}, {31}, "Shift+Insert", 0},
        {"a window without a process id waits for that window, not another such one",
         otherAnonymous,
         anonymous,
         2,
         {},
         {40},
         "Ctrl+V",
         0},
        {"another window without a process id never counts as the target",
         otherAnonymous,
         anonymous,
         -1,
         {},
         {},
         "",
         1},
        {"focus never returns", self, editor, -1, {}, {}, "", 1},
        {"another application keeps the focus", terminal, editor, -1, {}, {}, "", 1},
        {"no target and another application in front", editor, {}, 0, {}, {20}, "Ctrl+V", 0},
        {"target is ourselves: waits for another application",
         self,
         self,
         0,
         editor,
         {20},
         "Ctrl+V",
         0},
        {"target is ourselves and nothing else takes the focus", self, self, 0, {}, {}, "", 1},
        {"no frontmost application at all: nothing, silently",
         std::nullopt,
         editor,
         -1,
         {},
         {},
         "",
         0},
        {"no active window for a moment while the focus moves",
         std::nullopt,
         editor,
         -1,
         editor,
         {20},
         "Ctrl+V",
         0},
    };
    // The fixture is shared by the whole loop, so the fake state is reset by hand for each row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        workspace.frontmost = c.frontAtStart;
        workspace.activated.clear();
        workspace.requestsUntilFront = c.requestsUntilFront;
        keys.pastes.clear();
        keys.chords.clear();
        beeps = 0;

        // An empty target lets the service paste into whichever other application is in front.
        service->paste(ClipContent({{{PT::plainText, "x"}}}), false, c.target);
        // Changing the front window mid-wait models the focus moving by itself, apart from any
        // activation request.
        if (c.focusLater) {
            QTest::qWait(30);
            workspace.frontmost = c.focusLater;
        }
        settle();

        QList<quint64> windows;
        for (const auto& app : keys.pastes)
            windows.append(app.window);
        EXPECT_EQ(windows, c.pastedTo);
        // Chords are joined with no separator: one paste gives its chord name, and no paste gives
        // an empty string.
        EXPECT_EQ(keys.chords.join(QString()), c.chord);
        EXPECT_EQ(beeps, c.beeps);
        // This application itself is never asked to come forward by a paste.
        for (const auto& app : workspace.activated)
            EXPECT_NE(app.processIdentifier, 1000);
        // selfActivations counts requests to bring this application forward, and a paste must make
        // none.
        EXPECT_EQ(workspace.selfActivations, 0);
    }
}

// The focus check passes at once, but the front window is gone when the keystroke is due. No key
// is sent, and unlike a failed wait there is no beep.
TEST_F(PasteServiceTest, NoKeystrokeWhenTheFocusWentNowhereJustBeforeIt) {
    workspace.frontmost = editor;
    service->paste(snippet(QStringLiteral("x"), false), std::nullopt);
    // The focus settled at once; the keystroke is due a moment later.
    workspace.frontmost.reset();
    settle();
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_EQ(beeps, 0);
}

// A Wayland window is typed into only when the key injector reaches it. Otherwise the text stays
// on the clipboard and a single notice names the chord to press. No row beeps or prompts.
TEST_F(PasteServiceTest, WaylandWindowsArePastedIntoOrLeftToTheUserWithANotice) {
    struct Case {
        const char* name;
        bool virtualKeyboard;
        std::optional<RunningApplication> frontAtStart;
        std::optional<RunningApplication> target;
        int requestsUntilFront;
        // The application that takes the focus 30 ms in, whatever was asked.
        std::optional<RunningApplication> focusLater;
        QList<quint64> pastedTo; // windows
        // The chord the notice names, if there is one.
        const char* notice;
    };
    const RunningApplication self = workspace.self;
    // foot is a terminal class, so its notice names Ctrl+Shift+V; the unnamed window has no class
    // and gets Ctrl+V.
    const QList<Case> cases = {
        // sway and KDE: the compositor names the window and types into it.
        {"named, virtual keyboard", true, self, foot, 0, {}, {7}, nullptr},
        // GNOME's remote desktop: the unnamed window typed into once it has the focus again.
        {"unnamed, keys reach it", true, self, unnamedWayland, -1, unnamedWayland, {0}, nullptr},
        // GNOME without a way in: copied and told at once; nothing is activated or typed.
        {"unnamed", false, self, unnamedWayland, 0, {}, {}, "Ctrl+V"},
        // A compositor that names its windows but offers no virtual keyboard: the notice
        // names the terminal's chord.
        {"named, no virtual keyboard", false, self, foot, 0, {}, {}, "Ctrl+Shift+V"},
        {"no target, focus to an unnamed window", false, self, {}, 0, unnamedWayland, {}, "Ctrl+V"},
        {"X11 target, focus to an unnamed window",
         false,
         self,
         editor,
         -1,
         unnamedWayland,
         {},
         "Ctrl+V"},
        // XWayland reports no active window for a moment while the focus moves.
        {"unnamed, then the X11 target", false, unnamedWayland, editor, 3, {}, {20}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // reachesWaylandWindows stands for a virtual keyboard being available.
        keys.reachesWaylandWindows = c.virtualKeyboard;
        workspace.frontmost = c.frontAtStart;
        workspace.activated.clear();
        workspace.requestsUntilFront = c.requestsUntilFront;
        keys.pastes.clear();
        notices.clear();
        beeps = 0;

        service->paste(ClipContent({{{PT::plainText, "x"}}}), false, c.target);
        if (c.focusLater) {
            QTest::qWait(30);
            workspace.frontmost = c.focusLater;
        }
        settle();

        QList<quint64> windows;
        for (const auto& app : keys.pastes)
            windows.append(app.window);
        EXPECT_EQ(windows, c.pastedTo);
        // The expected notice is the notice text with the row's chord filled in; rows without a
        // chord expect no notice at all.
        const QStringList notice{QStringLiteral("已复制，按 %1 粘贴").arg(QLatin1String(c.notice))};
        EXPECT_EQ(notices, c.notice ? notice : QStringList());
        EXPECT_EQ(beeps, 0);
        // When the notice comes without a later focus change, the service gave up before asking
        // any window to come forward.
        if (c.notice && !c.focusLater) {
            EXPECT_TRUE(workspace.activated.isEmpty());
        }
        // Whatever the outcome, the clipboard holds the text.
        EXPECT_EQ(board.plainText(), QStringLiteral("x"));
        EXPECT_TRUE(prompts.asked.isEmpty());
    }
}

// The focus check passes for editor, but an unnamed Wayland window takes the front before the
// keystroke. The service sends nothing and falls back to one notice, without a beep.
TEST_F(PasteServiceTest, NoKeystrokeWhenTheFocusMovesToAnUnreachableWindowJustBeforeIt) {
    workspace.frontmost = editor;
    service->paste(snippet(QStringLiteral("x"), false), std::nullopt);
    // The focus settled at once; the keystroke is due a moment later.
    workspace.frontmost = unnamedWayland;
    settle();
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(beeps, 0);
}

// Leaving a secret to the user still arms the clear. It is written concealed, one notice is shown,
// and the board empties later without any capture.
TEST_F(PasteServiceTest, ASecretLeftToTheUserIsClearedAsAfterAPaste) {
    workspace.frontmost = unnamedWayland;
    service->paste(snippet(QStringLiteral("secret"), true), unnamedWayland);
    EXPECT_EQ(notices.size(), 1);
    EXPECT_EQ(board.types(), (QStringList{PT::plainText, PT::concealed}));
    ASSERT_TRUE(waitUntil([&] { return board.items.isEmpty(); }));
    monitor.poll();
    EXPECT_TRUE(recorded.isEmpty());
}

// Checked in both directions. Known process ids decide. With a process id missing on either side,
// the window numbers must match and be non-zero. A Wayland window never matches an X11 window with
// the same number.
TEST(RunningApplication, SameApplication) {
    struct Case {
        RunningApplication a, b;
        bool same;
    };
    const Case cases[] = {
        {{200, {}, 20}, {200, {}, 21}, true},  // two windows of one process
        {{200, {}, 20}, {300, {}, 20}, false}, // process ids decide when both are known
        {{0, {}, 40}, {0, {}, 40}, true},      // no process id: the same window only
        {{0, {}, 40}, {0, {}, 41}, false},
        {{0, {}, 40}, {200, {}, 40}, true},
        {{0, {}, 0}, {0, {}, 0}, false}, // nothing known matches nothing
        // A Wayland window's number is no X11 window id.
        {{0, {}, 7, true}, {0, {}, 7, true}, true},
        {{0, {}, 7, true}, {0, {}, 7, false}, false},
        {{0, {}, 0, true}, {0, {}, 0, true}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.isSameApplication(c.b), c.same) << c.a.window << " " << c.b.window;
        EXPECT_EQ(c.b.isSameApplication(c.a), c.same);
    }
}

// Activation is asked for again on each check; the fourth request brings editor forward, and
// exactly one paste follows.
TEST_F(PasteServiceTest, FocusIsAskedForAgainWhileItHasNotArrived) {
    workspace.frontmost = workspace.self;
    workspace.requestsUntilFront = 3;
    service->paste(snippet(QStringLiteral("x"), false), editor);
    settle();
    EXPECT_EQ(workspace.activated.size(), 4);
    EXPECT_EQ(keys.pastes.size(), 1);
}

// With automatic pasting off, even a missing key injector raises no prompt, notice or warning.
// Neither target, X11 or unnamed Wayland, is activated.
TEST_F(PasteServiceTest, WithoutAutomaticPastingOnlyTheClipboardChanges) {
    settings.setPastesAutomatically(false);
    keys.available = false;
    workspace.frontmost = workspace.self;
    service->paste(snippet(QStringLiteral("just copy"), false), editor);
    service->paste(snippet(QStringLiteral("just copy"), false), unnamedWayland);
    settle();
    EXPECT_EQ(board.plainText(), QStringLiteral("just copy"));
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_TRUE(workspace.activated.isEmpty());
    EXPECT_TRUE(prompts.asked.isEmpty());
    EXPECT_FALSE(service->warnedAboutPermission());
}

// The repair prompt appears once per service lifetime, and only after the paste call returns. Both
// pastes still update the clipboard without activating the target.
TEST_F(PasteServiceTest, MissingKeystrokePermissionWarnsOncePerRun) {
    keys.available = false;
    workspace.frontmost = workspace.self;
    // Queues the reauthorize answer the fake gives when asked to repair.
    prompts.repairAnswers.push_back(Prompts::PermissionChoice::reauthorize);
    service->paste(snippet(QStringLiteral("one"), false), editor);
    EXPECT_TRUE(prompts.asked.isEmpty()); // asked after the menu has closed, not inside it
    settle();
    service->paste(ClipContent({{{PT::plainText, "two"}}}), false, editor);
    settle();
    EXPECT_EQ(prompts.count(QStringLiteral("repair")), 1);
    EXPECT_TRUE(service->warnedAboutPermission());
    EXPECT_EQ(board.plainText(), QStringLiteral("two"));
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_TRUE(workspace.activated.isEmpty());
}

// Destroying the service right after a secret paste cancels its pending focus checks, keystroke
// and clear.
TEST_F(PasteServiceTest, DelayedWorkStopsWithTheService) {
    workspace.frontmost = workspace.self;
    workspace.requestsUntilFront = 2;
    service->paste(snippet(QStringLiteral("secret"), true), editor);
    service.reset();
    settle();
    // 6 units goes past the 5-unit clear, yet the secret stays on the board.
    QTest::qWait(int((6 * unit).count()));
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_EQ(board.plainText(), QStringLiteral("secret"));
}

// For a Shift+Insert target the plain text also goes into the primary selection. A secret there is
// marked concealed and cleared along with the clipboard. A later paste's entry survives an earlier
// secret's clear.
TEST_F(PasteServiceTest, ShiftInsertPastesTheEntryFromPrimaryAndASecretLeavesItInTime) {
    workspace.frontmost = workspace.self;
    workspace.requestsUntilFront = 0;
    service->paste(ClipContent({{{PT::plainText, "ls -l"}, {PT::html, "<i>ls</i>"}}}), false,
                   xterm);
    settle();
    EXPECT_EQ(keys.chords, QStringList{QStringLiteral("Shift+Insert")});
    EXPECT_EQ(primary.text, QStringLiteral("ls -l"));
    EXPECT_FALSE(primary.concealed);
    EXPECT_EQ(board.plainText(), QStringLiteral("ls -l")); // the clipboard has it too

    workspace.frontmost = workspace.self;
    service->paste(snippet(QStringLiteral("hunter2"), true), xterm);
    ASSERT_TRUE(waitUntil([&] { return primary.text == QStringLiteral("hunter2"); }));
    EXPECT_TRUE(primary.concealed);
    // Waits up to 20 units, well past the 5-unit clear.
    EXPECT_TRUE(waitUntil([&] { return !primary.text; }, 20 * unit));
    EXPECT_TRUE(board.items.isEmpty());

    // A later paste puts its own entry there: the earlier secret's clear leaves it alone.
    workspace.frontmost = workspace.self;
    service->paste(snippet(QStringLiteral("another secret"), true), xterm);
    ASSERT_TRUE(waitUntil([&] { return primary.text == QStringLiteral("another secret"); }));
    workspace.frontmost = workspace.self;
    // open replaces the secret in primary before that secret's timer fires.
    service->paste(snippet(QStringLiteral("open"), false), xterm);
    ASSERT_TRUE(waitUntil([&] { return primary.text == QStringLiteral("open"); }));
    // 8 units lets the earlier secret's timer run out; primary still holds open, so a clear
    // removes only its own entry.
    QTest::qWait(int((8 * unit).count()));
    EXPECT_EQ(primary.text, QStringLiteral("open"));
    EXPECT_EQ(beeps, 0);
}

// Content without plain text puts nothing into primary, so Shift+Insert would paste the stale
// selection. The service refuses, beeps once and leaves primary untouched.
TEST_F(PasteServiceTest, AnEntryWithoutTextIsNotPastedFromAStalePrimary) {
    primary.setText(QStringLiteral("rm -rf ~\n"), false); // selected earlier, elsewhere
    workspace.frontmost = workspace.self;
    workspace.requestsUntilFront = 0;
    service->paste(ClipContent({{{PT::png, "\x89PNG"}}}), false, xterm);
    settle();
    EXPECT_TRUE(keys.pastes.isEmpty());
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(primary.text, QStringLiteral("rm -rf ~\n"));
}

// pathsAsText joins the local paths with spaces and decodes percent escapes. /tmp/plain.txt stays
// bare. The path with a space and an apostrophe is single-quoted, with the apostrophe written as
// '\''.
TEST_F(PasteServiceTest, FilesGoIntoTerminalsAsTheirQuotedPaths) {
    const ClipContent files({{{PT::fileURL, "file:///tmp/plain.txt"}},
                             {{PT::fileURL, "file:///tmp/My%20Files/it's%20%E6%96%87.pdf"}}});
    const QString paths = QStringLiteral("/tmp/plain.txt '/tmp/My Files/it'\\''s 文.pdf'");
    EXPECT_EQ(PasteService::pathsAsText(files), paths);
    workspace.requestsUntilFront = 0;

    // xterm pastes PRIMARY; the clipboard keeps the files and gains their paths as text.
    workspace.frontmost = workspace.self;
    service->paste(files, false, xterm);
    settle();
    EXPECT_EQ(keys.chords, QStringList{QStringLiteral("Shift+Insert")});
    EXPECT_EQ(primary.text, paths);
    EXPECT_EQ(board.plainText(), paths);
    // The file URL stays on the clipboard next to the added text.
    EXPECT_TRUE(board.types().contains(PT::fileURL));

    // Ctrl+Shift+V terminals paste the clipboard's text.
    workspace.frontmost = workspace.self;
    service->paste(files, false, terminal);
    settle();
    // value(1) is the second chord of this test, after the xterm paste.
    EXPECT_EQ(keys.chords.value(1), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(board.plainText(), paths);

    // Anywhere else files stay files alone.
    workspace.frontmost = workspace.self;
    service->paste(files, false, editor);
    settle();
    // For an ordinary window no text is added, so plainText is empty.
    EXPECT_EQ(board.plainText(), std::nullopt);
    EXPECT_EQ(beeps, 0);
}

// pasteChord maps a window class to a chord. The xterm and rxvt names get Shift+Insert, and the
// listed terminals get Ctrl+Shift+V. Everything else gets Ctrl+V, including an empty or missing
// class. xterminal also gets Ctrl+V, so matching is not by prefix.
TEST(PasteChords, ByWindowClass) {
    const std::pair<std::optional<QString>, PasteChord> cases[] = {
        {QStringLiteral("XTerm"), PasteChord::shiftInsert},
        {QStringLiteral("xterm"), PasteChord::shiftInsert},
        {QStringLiteral("UXTerm"), PasteChord::shiftInsert},
        {QStringLiteral("URxvt"), PasteChord::shiftInsert},
        {QStringLiteral("rxvt"), PasteChord::shiftInsert},
        {QStringLiteral("Gnome-terminal"), PasteChord::controlShiftV},
        {QStringLiteral("konsole"), PasteChord::controlShiftV},
        {QStringLiteral("Alacritty"), PasteChord::controlShiftV},
        {QStringLiteral("kitty"), PasteChord::controlShiftV},
        {QStringLiteral("foot"), PasteChord::controlShiftV},
        {QStringLiteral("xfce4-terminal"), PasteChord::controlShiftV},
        {QStringLiteral("firefox"), PasteChord::controlV},
        {QStringLiteral("Gedit"), PasteChord::controlV},
        {QStringLiteral("xterminal"), PasteChord::controlV},
        {QString(), PasteChord::controlV},
        {std::nullopt, PasteChord::controlV},
    };
    // Chords are compared through chordName so failures print readable names; a missing class is
    // shown with a marker.
    for (const auto& [windowClass, chord] : cases)
        EXPECT_EQ(chordName(pasteChord(windowClass)), chordName(chord))
            << windowClass.value_or(QStringLiteral("(none)")).toStdString();
}

} // namespace
