/*
 * Checks how `SessionWorkspace` merges the X11 workspace with an optional compositor window list
 * to report the frontmost application and route activation. It also checks how
 * `SessionKeyInjector` sends pastes through XTest or a virtual keyboard. `FakeToplevels` and the
 * fakes from support record what they are asked, and each test drives the class under test and
 * compares the results with those records.
 */
#include "platform/SessionWorkspace.h"
#include "platform/EwmhWorkspace.h"
#include "platform/SessionKeyInjector.h"
#include "platform/wayland/ToplevelList.h"
#include "support/FakeKeyInjector.h"
#include "support/FakeWorkspace.h"

#include <gtest/gtest.h>

namespace {

using namespace tessarin;

// A compositor's window list whose focused window the test sets.
class FakeToplevels : public ToplevelList {
public:
    // `active` is what `activeWindow` reports. `activated` and `awaited` record the ids and titles
    // passed to the other two calls.
    std::optional<Window> active;
    QList<quint64> activated;
    QStringList awaited;
    std::optional<Window> activeWindow() override { return active; }
    void activate(quint64 id) override { activated.append(id); }
    void activateWhenListed(const QString& title) override { awaited.append(title); }
};

const RunningApplication xterm{300, QStringLiteral("XTerm"), 30};

// Formats the optional app as a string so that a failing `EXPECT_EQ` shows every field, including
// a missing bundle id and the Wayland flag.
std::string describe(const std::optional<RunningApplication>& app) {
    if (!app) return "nothing";
    return QStringLiteral("pid %1 %2 window %3%4")
        .arg(app->processIdentifier)
        .arg(app->bundleIdentifier.value_or(QStringLiteral("-")))
        .arg(app->window)
        .arg(app->isWaylandWindow ? QStringLiteral(" (Wayland)") : QString())
        .toStdString();
}

TEST(SessionWorkspace, TheWindowInFront) {
    using Window = ToplevelList::Window;
    test::FakeWorkspace x11;
    const RunningApplication self = x11.self;
    // Window 0 with no bundle id stands for a Wayland window that nothing can name.
    const RunningApplication unnamed{0, std::nullopt, 0, true};
    struct Case {
        const char* name;
        bool waylandSession;
        bool windowList;
        std::optional<RunningApplication> x11Front;
        std::optional<Window> compositorFront;
        std::optional<RunningApplication> expected;
    };
    // A Wayland app from the window list carries pid 0 and the toplevel id as its window.
    const RunningApplication foot{0, QStringLiteral("foot"), 5, true};
    const RunningApplication nameless{0, std::nullopt, 9, true};
    // Cases show that the compositor's front window beats a stale X11 report unless both name the
    // same app id. Then the X11 app, with its pid, is kept, and the app id "Tessarin" resolves to
    // the fake's own `self`.
    const QList<Case> cases = {
        {"X11 session: X11 tells", false, false, xterm, {}, xterm},
        {"X11 session: no active window is nothing", false, false, {}, {}, std::nullopt},
        {"GNOME: an X11 window", true, false, xterm, {}, xterm},
        // GNOME and KDE tell X11 nothing about their Wayland windows.
        {"GNOME: no active X11 window", true, false, {}, {}, unnamed},
        {"sway: a Wayland window by its app id", true, true, {}, Window{5, "foot"}, foot},
        {"sway: X11 still reports its last window", true, true, xterm, Window{5, "foot"}, foot},
        {"sway: an X11 window both agree on", true, true, xterm, Window{6, "XTerm"}, xterm},
        {"sway: our own window before X11 says", true, true, {}, Window{8, "Tessarin"}, self},
        {"sway: no toplevel has the focus (a menu may)", true, true, xterm, {}, xterm},
        {"sway: a window without an app id", true, true, {}, Window{9, ""}, nameless},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeToplevels toplevels;
        toplevels.active = c.compositorFront;
        x11.frontmost = c.x11Front;
        // Passing nullptr stands for a session without a window list, as GNOME and KDE have here.
        SessionWorkspace workspace(x11, c.waylandSession, c.windowList ? &toplevels : nullptr);
        const auto front = workspace.frontmostApplication();
        EXPECT_EQ(describe(front), describe(c.expected));
    }
}

TEST(SessionWorkspace, ActivationGoesToWhoeverKnowsTheWindow) {
    test::FakeWorkspace x11;
    FakeToplevels toplevels;
    SessionWorkspace workspace(x11, true, &toplevels);
    // Each app goes to one backend. The X11 window goes to X11, Wayland id 5 goes to the window
    // list, and the unnamed Wayland window (id 0) goes to neither.
    workspace.activate(xterm);
    workspace.activate(RunningApplication{0, QStringLiteral("foot"), 5, true});
    workspace.activate(RunningApplication{0, std::nullopt, 0, true});
    ASSERT_EQ(x11.activated.size(), 1);
    EXPECT_EQ(x11.activated[0].window, xterm.window);
    EXPECT_EQ(toplevels.activated, QList<quint64>{5});

    // A menu's keyboard holder is activated through the window list once it is listed; the
    // request ends with the menu.
    workspace.menuWillOpen(QPoint(3, 4));
    EXPECT_EQ(x11.menuOpenAt, QPoint(3, 4));
    EXPECT_EQ(toplevels.awaited, QStringList{EwmhWorkspace::keyboardHolderTitle});
    workspace.menuDidClose();
    // Closing the menu sends an empty title, which ends the earlier request.
    EXPECT_EQ(toplevels.awaited.value(1), QString());
}

TEST(SessionKeyInjector, X11WindowsThroughXTestWaylandWindowsThroughTheVirtualKeyboard) {
    test::FakeKeyInjector xtest, virtualKeyboard;
    virtualKeyboard.reachesWaylandWindows = true;
    const RunningApplication foot{0, QStringLiteral("foot"), 5, true};

    // With a virtual keyboard, X11 windows still go through XTest, and only Wayland windows use
    // the keyboard, which sends the Ctrl+Shift+V chord.
    SessionKeyInjector withKeyboard(xtest, &virtualKeyboard);
    EXPECT_TRUE(withKeyboard.reaches(xterm));
    EXPECT_TRUE(withKeyboard.reaches(foot));
    withKeyboard.postPaste(xterm);
    withKeyboard.postPaste(foot);
    ASSERT_EQ(xtest.pastes.size(), 1);
    EXPECT_EQ(xtest.pastes[0].window, xterm.window);
    ASSERT_EQ(virtualKeyboard.pastes.size(), 1);
    EXPECT_EQ(virtualKeyboard.chords, QStringList{QStringLiteral("Ctrl+Shift+V")});

    // GNOME and KDE: XTest reaches X11 windows only.
    SessionKeyInjector x11Only(xtest, nullptr);
    EXPECT_TRUE(x11Only.reaches(xterm));
    EXPECT_FALSE(x11Only.reaches(foot));
}

} // namespace
