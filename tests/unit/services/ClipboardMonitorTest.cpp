/*
 * Tests ClipboardMonitor against a fake clipboard and a fake front-application source, with
 * settings kept in an INI file in a temporary directory so each test starts from defaults. The
 * fixture puts content on the board and an ordinary editor in front before building the monitor,
 * then collects every capture handed to onCapture. Most tests copy into the fake, call poll once
 * and check what that single poll recorded. Others run the monitor's own timer, clipboard
 * notifications, selection watching or a deferred fetch through the Qt event loop.
 */
#include "services/ClipboardMonitor.h"

#include "models/AppSettings.h"
#include "models/PasteboardType.h"
#include "seams/PasteboardContent.h"
#include "support/FakePasteboard.h"
#include "support/FakeWorkspace.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace tessarin;
using test::FakePasteboard;
using test::FakeWorkspace;
namespace PT = PasteboardType;
using Item = ClipContent::Item;

// One item holding only plain text, the most common copy in these tests.
Item textItem(const QByteArray& text) {
    return {{PT::plainText, text}};
}

class ClipboardMonitorTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // Declared after dir so the temporary directory exists when the INI path is built.
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    FakePasteboard board;
    FakeWorkspace workspace;
    // Declared after settings, board and workspace, so it is destroyed before the objects it was
    // built on.
    std::unique_ptr<ClipboardMonitor> monitor;
    QList<ClipContent> captured;

    void SetUp() override {
        // Copied before the monitor exists, so the first test can show that earlier content is
        // never captured.
        board.copyFromOtherApp({textItem("there before launch")});
        // The front application is on no exclusion list, so copies are recordable unless a test
        // changes it.
        workspace.bringToFront(100, QStringLiteral("org.example.Editor"));
        monitor = std::make_unique<ClipboardMonitor>(settings, board, workspace);
        monitor->onCapture = [this](const ClipContent& c) { captured.append(c); };
    }

    // Copies, polls, and tells what was recorded by that one poll.
    QList<ClipContent> copyAndPoll(QList<Item> items) {
        board.copyFromOtherApp(std::move(items));
        // Cleared only after the copy, so the result reflects this one poll alone.
        captured.clear();
        monitor->poll();
        return captured;
    }
    // True when that one poll captured anything.
    bool records(QList<Item> items) { return !copyAndPoll(std::move(items)).isEmpty(); }
};

TEST_F(ClipboardMonitorTest, ContentBeforeLaunchIsNotRecordedButTheFirstCopyIs) {
    // A poll right after construction records nothing: the board's count at construction already
    // counts as seen.
    monitor->poll();
    EXPECT_TRUE(captured.isEmpty());
    const auto got = copyAndPoll({textItem("first"), {{PT::html, "<p>x</p>"}}});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].items(), (QList<Item>{textItem("first"), {{PT::html, "<p>x</p>"}}}));
    // Nothing new: nothing recorded again.
    captured.clear();
    monitor->poll();
    EXPECT_TRUE(captured.isEmpty());
    // The monitor has caught up with the board, which is why the second poll found nothing new.
    EXPECT_EQ(monitor->lastChangeCount(), board.changeCount());
}

TEST_F(ClipboardMonitorTest, PausedCopyIsNeverRecorded) {
    monitor->setPaused(true);
    EXPECT_FALSE(records({textItem("while paused")}));
    monitor->setPaused(false);
    // The change made while paused was consumed, not held back for after the pause.
    monitor->poll();
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_TRUE(records({textItem("after")}));
}

TEST_F(ClipboardMonitorTest, MarkedCopiesAreNotRecordedWhateverElseTheyHold) {
    EXPECT_EQ(ClipboardMonitor::ignoredMarkerTypes().size(), 8);
    for (const QString& marker : ClipboardMonitor::ignoredMarkerTypes()) {
        // The marker may sit in any item.
        EXPECT_FALSE(records({textItem("secret"), {{marker, "secret"}}})) << marker.toStdString();
        // Recording again after each refusal shows a refusal leaves no state that blocks later
        // copies.
        EXPECT_TRUE(records({textItem("plain")})) << marker.toStdString();
    }
    // Compared exactly.
    EXPECT_TRUE(records({textItem("x"), {{QStringLiteral("org.nspasteboard.concealedtype"), ""}}}));
}

TEST_F(ClipboardMonitorTest, PasswordManagersAndUserExcludedAppsInFront) {
    settings.setExcludedBundleIDs({QStringLiteral("org.example.Vault"), QStringLiteral("Notes")});
    struct Case {
        std::optional<QString> front;
        bool recorded;
    };
    // Built-in password managers match by name or app id in any letter case; user exclusions match
    // only with exact case; no front application at all is recordable.
    const Case cases[] = {
        {QStringLiteral("com.bitwarden.desktop"), false},
        {QStringLiteral("KeePassXC"), false},
        {QStringLiteral("keepassxc"), false},
        {QStringLiteral("1Password"), false},
        {QStringLiteral("Bitwarden"), false},
        {QStringLiteral("org.keepassxc.KeePassXC"), false}, // Wayland app ids
        {QStringLiteral("org.gnome.World.Secrets"), false},
        {QStringLiteral("seahorse"), false}, // built-in names in any letter case
        {QStringLiteral("kwalletmanager5"), false},
        {QStringLiteral("com.apple.keychainaccess"), true}, // no such program here
        {QStringLiteral("org.example.Vault"), false},
        {QStringLiteral("Notes"), false},
        {QStringLiteral("org.example.vault"), true}, // letter case matters
        {QStringLiteral("notes"), true},
        {QStringLiteral("org.example.Editor"), true},
        {std::nullopt, true},
    };
    for (const Case& c : cases) {
        workspace.bringToFront(7, c.front);
        EXPECT_EQ(records({textItem("copy")}), c.recorded)
            << c.front.value_or("none").toStdString();
    }
    // Each password manager once, named, with its identifiers.
    QStringList names;
    for (const auto& app : ClipboardMonitor::builtInExcludedApps()) {
        EXPECT_FALSE(app.identifiers.isEmpty()) << app.name.toStdString();
        EXPECT_FALSE(app.icon.isEmpty()) << app.name.toStdString();
        names.append(app.name);
    }
    // removeDuplicates returns how many were removed, so zero means every name appears once.
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_GE(names.size(), 6);
    // With nobody in front the copy is recordable, matching the nullopt case above.
    workspace.frontmost.reset();
    EXPECT_TRUE(records({textItem("nobody in front")}));
}

TEST_F(ClipboardMonitorTest, OnlyAllowedTypesAreRecorded) {
    const Item image{{PT::png, "png bytes"}, {PT::tiff, "tiff bytes"}};
    const Item file{{PT::fileURL, "file:///tmp/a.txt"}};
    const Item rich{{PT::plainText, "t"},
                    {PT::rtf, "{\\rtf1 t}"},
                    {PT::html, "<b>t</b>"},
                    {PT::url, "https://example.org/"}};

    // An item holding PNG and TIFF is classified as an image.
    auto got = copyAndPoll({image});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].kind(), ClipKind::image);
    got = copyAndPoll({file});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].kind(), ClipKind::file);

    settings.setCapturesImages(false);
    // With images off, a copy that is only an image records nothing.
    EXPECT_FALSE(records({image}));
    // With images off, the image item is removed and the rest is kept as text holding only the
    // caption.
    got = copyAndPoll({image, textItem("caption")});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].kind(), ClipKind::text);
    EXPECT_EQ(got[0].items(), QList<Item>{textItem("caption")});

    settings.setCapturesFiles(false);
    // A file URL and its path text share one item; with files off the URL is dropped and the copy
    // becomes text.
    got = copyAndPoll({{file[0], {PT::plainText, "/tmp/a.txt"}}});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].kind(), ClipKind::text);

    settings.setCapturesRichText(false);
    got = copyAndPoll({rich});
    ASSERT_EQ(got.size(), 1);
    // With rich text off, RTF and HTML are removed from the item while plain text and URL stay.
    EXPECT_EQ(got[0].items(),
              (QList<Item>{{{PT::plainText, "t"}, {PT::url, "https://example.org/"}}}));
    EXPECT_EQ(got[0].kind(), ClipKind::text);

    settings.setCapturesRichText(true);
    got = copyAndPoll({rich});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].kind(), ClipKind::richText);
}

TEST_F(ClipboardMonitorTest, BlankTextRichTextWithoutTextAndOversizedContentAreDropped) {
    // Text made only of whitespace characters counts as blank.
    EXPECT_FALSE(records({textItem(" \n\t\r\n \xE3\x80\x80 ")}));
    EXPECT_FALSE(records({textItem("")}));
    EXPECT_FALSE(records({{{PT::rtf, "{\\rtf1 bold}"}}}));
    EXPECT_FALSE(records({{{PT::html, "<b>bold</b>"}}, {{PT::plainText, "  "}}}));
    // A URL alone has no text to show, so it is dropped.
    EXPECT_FALSE(records({{{PT::url, "https://example.org/"}}})); // nothing to show
    EXPECT_FALSE(records({{{QStringLiteral("com.example.private"), "x"}}}));
    // A PNG of exactly maxTotalBytes plus a caption exceeds the total limit, and the whole copy is
    // dropped, caption included.
    EXPECT_FALSE(records(
        {{{PT::png, QByteArray(ClipContent::maxTotalBytes, 'p')}, {PT::plainText, "caption"}}}));
    // Surrounding whitespace does not make text blank, and it is not required to be trimmed.
    EXPECT_TRUE(records({textItem("  x  ")}));
}

TEST_F(ClipboardMonitorTest, OwnWritesMarkedAsSeenAreNotRecorded) {
    writeClipContent(board, ClipContent({textItem("from history")}), false);
    // Setting the seen count to the board's count marks the monitor's own write as seen, so the
    // next poll skips it.
    monitor->setLastChangeCount(board.changeCount());
    monitor->poll();
    EXPECT_TRUE(captured.isEmpty());
    EXPECT_TRUE(records({textItem("next copy")}));
}

TEST_F(ClipboardMonitorTest, TwoCopiesBetweenPollsAreOneChange) {
    board.copyFromOtherApp({textItem("one")});
    board.copyFromOtherApp({textItem("two")});
    // Two changes between polls give one capture of the latest content.
    monitor->poll();
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(captured[0].plainText(), QStringLiteral("two"));
}

TEST_F(ClipboardMonitorTest, WithoutCallbackTheChangeIsStillConsumed) {
    monitor->onCapture = nullptr;
    board.copyFromOtherApp({textItem("lost")});
    monitor->poll();
    // The count advances even with no callback, so the change is not captured later when one is
    // set.
    EXPECT_EQ(monitor->lastChangeCount(), board.changeCount());
}

TEST_F(ClipboardMonitorTest, PngBesideTiffIsTheImageAndTheTiffIsNeitherReadNorCounted) {
    // As a Qt program offers a large screenshot: a small PNG, a TIFF beyond the size limit.
    const Item screenshot{{PT::png, QByteArray(23 * 1024, 'p')},
                          {PT::tiff, QByteArray(ClipContent::maxTotalBytes + 1, 't')}};
    board.fetched.clear();
    const auto got = copyAndPoll({screenshot});
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].items(), (QList<Item>{{screenshot[0]}}));
    // fetched logs the list of types asked for on each read.
    ASSERT_EQ(board.fetched.size(), 1);
    EXPECT_TRUE(board.fetched[0].contains(PT::png));
    EXPECT_FALSE(board.fetched[0].contains(PT::tiff));
    // A TIFF alone is still an image.
    EXPECT_TRUE(records({{{PT::tiff, "tiff bytes"}}}));
    // Without a PNG beside it, the TIFF is the one read.
    EXPECT_TRUE(board.fetched.last().contains(PT::tiff));
}

TEST_F(ClipboardMonitorTest, NothingIsReadOfACopyThatIsNotRecordedAnyway) {
    settings.setExcludedBundleIDs({QStringLiteral("org.example.Vault")});
    const QList<std::pair<const char*, std::function<void()>>> refusals{
        {"paused", [&] { monitor->setPaused(true); }},
        {"marked",
         [&] {
             // Appended without a new change, so the marker belongs to the copy just made.
             board.items.append({{QStringLiteral("org.nspasteboard.TransientType"), ""}});
         }},
        {"excluded application in front",
         [&] { workspace.bringToFront(9, QStringLiteral("org.example.Vault")); }},
    };
    for (const auto& [name, refuse] : refusals) {
        board.copyFromOtherApp({textItem("not for the history")});
        refuse();
        board.fetched.clear();
        monitor->poll();
        EXPECT_TRUE(board.fetched.isEmpty()) << name;
        // Undo each refusal so the next one is tested alone.
        monitor->setPaused(false);
        workspace.bringToFront(100, QStringLiteral("org.example.Editor"));
    }
    EXPECT_TRUE(captured.isEmpty());
}

TEST_F(ClipboardMonitorTest, ASecretComingBackWithoutItsMarkerIsNotRecorded) {
    const QList<Item> concealedMarkers{{{PT::concealed, ""}},
                                       {{PT::kdePasswordManagerHint, "secret"}}};
    for (const Item& marker : concealedMarkers) {
        // Each marker gets its own secret text, so the second round cannot pass because the
        // first's text was remembered.
        const QByteArray secret = "hunter2 " + marker.first().type.toUtf8();
        board.fetched.clear();
        // The marked copy is refused, yet its plain text is read so the monitor can refuse it if
        // it returns unmarked.
        EXPECT_FALSE(records({textItem(secret), {{PT::html, "<b>x</b>"}}, marker}));
        // Of the marked copy only the text was read, to know it again.
        ASSERT_EQ(board.fetched.size(), 1);
        EXPECT_TRUE(board.fetched[0].contains(PT::plainText));
        EXPECT_FALSE(board.fetched[0].contains(PT::html));
        // What GNOME's compositor re-announces when the owner goes: the text alone.
        EXPECT_FALSE(records({textItem(secret)}));
        EXPECT_FALSE(records({textItem(secret), {{PT::html, "<p>again</p>"}}}));
        // Different text is recorded, so only the remembered secret is blocked.
        EXPECT_TRUE(records({textItem("hunter3")}));
    }
    // Seen while paused, still known afterwards.
    monitor->setPaused(true);
    // A marked copy seen while paused is still remembered.
    EXPECT_FALSE(records({textItem("paused secret"), {{PT::concealed, ""}}}));
    monitor->setPaused(false);
    EXPECT_FALSE(records({textItem("paused secret")}));
    // Our own secret snippet, written and marked as seen by us.
    board.clearContents();
    board.setString(QStringLiteral("own secret"), PT::plainText);
    board.setString(QString(), PT::concealed);
    monitor->setLastChangeCount(board.changeCount());
    // A marked copy the monitor wrote itself and marked as seen is never recorded, yet its text is
    // remembered and refused when it returns.
    EXPECT_FALSE(records({textItem("own secret")}));
    // An ordinary own write leaves its text recordable later.
    board.clearContents();
    board.setString(QStringLiteral("own plain"), PT::plainText);
    monitor->setLastChangeCount(board.changeCount());
    // An unmarked own write leaves no memory, so the same text copied later is recorded.
    EXPECT_TRUE(records({textItem("own plain")}));
}

TEST_F(ClipboardMonitorTest, AReadOvertakenByANewerCopyRecordsOnlyTheNewer) {
    // With defersFetch the fake holds each read's answer in pendingFetch until the test calls it.
    board.defersFetch = true;
    board.copyFromOtherApp({textItem("older")});
    monitor->poll();
    auto older = board.pendingFetch;
    board.copyFromOtherApp({textItem("newer")});
    monitor->poll();
    auto newer = board.pendingFetch;
    // This answer arrives after a newer change, so it is discarded.
    older();
    EXPECT_TRUE(captured.isEmpty());
    newer();
    ASSERT_EQ(captured.size(), 1);
    EXPECT_EQ(captured[0].plainText(), QStringLiteral("newer"));
    // The monitor may be gone before the answer comes.
    board.copyFromOtherApp({textItem("late")});
    monitor->poll();
    auto late = board.pendingFetch;
    monitor.reset();
    // Delivering the answer after the monitor is destroyed must not reach it or capture anything.
    late();
    EXPECT_EQ(captured.size(), 1);
}

TEST(ClipboardMonitorWatch, AClipboardThatTellsIsNotPolled) {
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(defaults);
    FakePasteboard board;
    // A notifying board calls the monitor on each copy, so start() needs no timer.
    board.notifies = true;
    FakeWorkspace workspace;
    QStringList captured;
    {
        ClipboardMonitor monitor(settings, board, workspace, nullptr, std::chrono::milliseconds(5));
        monitor.onCapture = [&](const ClipContent& c) { captured.append(*c.plainText()); };
        monitor.start();
        board.copyFromOtherApp({textItem("told")});
        // The capture happens inside copyFromOtherApp, before any event loop runs.
        EXPECT_EQ(captured, QStringList{QStringLiteral("told")}); // at once, no timer needed
        // A change nobody tells of stays unseen: there is no timer.
        board.items = {textItem("untold")};
        // Changing items and count directly bypasses notification; the 50 ms wait is ten of the
        // monitor's 5 ms ticks, and still nothing is captured.
        ++board.count;
        QTest::qWait(50);
        EXPECT_EQ(captured.size(), 1);
    }
    // Gone with its monitor: the clipboard no longer calls it.
    board.copyFromOtherApp({textItem("after")});
    EXPECT_EQ(captured.size(), 1);

    // The same clipboard polled instead, as the previous design did.
    ClipboardMonitor polling(settings, board, workspace, nullptr, std::chrono::milliseconds(5));
    polling.onCapture = [&](const ClipContent& c) { captured.append(*c.plainText()); };
    // Watch::polling makes the monitor poll on its timer even though the board notifies.
    polling.start(ClipboardMonitor::Watch::polling);
    board.items = {textItem("polled")};
    ++board.count;
    EXPECT_TRUE(QTest::qWaitFor([&] { return captured.size() == 2; }, 5000));
}

TEST(ClipboardMonitorTimer, StartedMonitorPollsOnItsOwn) {
    QTemporaryDir dir;
    QSettings defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings settings(defaults);
    FakePasteboard board;
    FakeWorkspace workspace;
    int captures = 0;
    {
        ClipboardMonitor monitor(settings, board, workspace, nullptr, std::chrono::milliseconds(5));
        monitor.onCapture = [&](const ClipContent&) { ++captures; };
        monitor.start();
        board.copyFromOtherApp({textItem("hello")});
        // The board does not notify, so only the monitor's own timer can find this copy.
        EXPECT_TRUE(QTest::qWaitFor([&] { return captures == 1; }, 5000));
    }
    // Gone with its monitor: no late tick touches it.
    board.copyFromOtherApp({textItem("after")});
    // Several intervals pass after destruction with no capture, so the timer died with the
    // monitor.
    QTest::qWait(20);
    EXPECT_EQ(captures, 1);
}

} // namespace

TEST_F(ClipboardMonitorTest, MouseSelectionsAreRecordedOnceSettledWhenTheUserWantsThem) {
    FakePasteboard selection;
    selection.notifies = true;
    selection.copyFromOtherApp({textItem("selected before launch")});
    // A 40 ms settle time: a selection is captured only after it stays unchanged that long.
    monitor->watchSelection(selection, std::chrono::milliseconds(40));
    auto titles = [&] {
        QStringList texts;
        for (const ClipContent& c : captured)
            texts.append(c.plainText().value_or(QString()));
        return texts;
    };
    // A drag changes the selection at every step; only where it ends counts.
    auto drag = [&](const QList<QByteArray>& steps) {
        for (const QByteArray& step : steps) {
            selection.copyFromOtherApp({textItem(step), {{PT::html, "<b>" + step + "</b>"}}});
            // Steps 5 ms apart never settle; the final 150 ms wait lets only the last step be
            // captured.
            QTest::qWait(5);
        }
        QTest::qWait(150);
    };

    // Selections are not captured until the setting is turned on.
    drag({"off by default"});
    EXPECT_TRUE(captured.isEmpty());
    settings.setCapturesSelections(true);
    drag({"h", "he", "hel", "hello"});
    ASSERT_EQ(titles(), QStringList{"hello"});
    // Only the text of a selection is kept; its HTML is dropped.
    EXPECT_EQ(captured[0].items(), QList<Item>{textItem("hello")}); // its text alone

    // The rules of copies: markers, password managers, blank text, pause.
    captured.clear();
    // A selection carrying a password-manager hint is refused like a marked copy.
    selection.copyFromOtherApp({textItem("pw"), {{PT::kdePasswordManagerHint, "secret"}}});
    QTest::qWait(150);
    workspace.bringToFront(200, QStringLiteral("KeePassXC"));
    drag({"from the vault"});
    workspace.bringToFront(100, QStringLiteral("org.example.Editor"));
    // Blank selection text is dropped like blank copies.
    drag({"   \n"});
    monitor->setPaused(true);
    drag({"while paused"});
    monitor->setPaused(false);
    EXPECT_TRUE(captured.isEmpty()) << titles().join(u'|').toStdString();
    drag({"again"});
    EXPECT_EQ(titles(), QStringList{"again"});
    // The selection is a local destroyed before the fixture's monitor, so the monitor must go
    // first.
    monitor.reset(); // before the selection it watches
}
