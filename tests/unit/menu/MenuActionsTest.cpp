/*
 * Drives MenuController's perform and popUpMenu through MenuFixture's fakes and checks the side
 * effects of each MenuAction. The fakes stand for the pasteboard, history, monitor, key sender,
 * workspace and prompts. Prompts and window callbacks run only after the menu has closed, so tests
 * first assert that nothing has happened yet, then call processEvents before checking. The pop-up
 * tests arm a QTimer before popUpMenu, because popUpMenu returns only once the popup is gone; the
 * timer acts while the popup is open.
 */
#include "MenuFixture.h"

#include "models/Snippet.h"
#include "models/SnippetFolder.h"
#include "models/TextPreview.h"

#include "menu/MenuWidget.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Pastes and activations are checked against this process identifier, 200, to prove they went to
// this app rather than to the workspace's self.
const RunningApplication editor{200, QStringLiteral("org.example.Editor"), 20};

// Builds the minimal item perform needs, an action and a target id; commands that target no record
// keep the default null QUuid.
MenuItem itemFor(MenuAction action, const QUuid& id = {}) {
    MenuItem item;
    item.action = action;
    item.representedObject = id;
    return item;
}

// Titles come in records() order, where index 0 is the newest entry.
QStringList historyTitles(const HistoryStore& history) {
    QStringList list;
    for (const auto& r : history.records())
        list.append(r.title);
    return list;
}

} // namespace

TEST(MenuActions, PastingAnEntryMovesItToTheFrontAndPastesIntoThePreviousApp) {
    MenuFixture f;
    f.addTexts(5);
    f.workspace.frontmost = editor;
    const auto built = f.menu.build(MenuKind::main, true);
    // The previous app is saved while the editor is frontmost. Focus then moves to self, as the
    // real menu would take it, so the paste must use the saved app and not the current frontmost.
    f.menu.setPreviousApp(f.workspace.frontmostApplication());
    f.workspace.frontmost = f.workspace.self; // the menu took the focus

    MenuItem fifth;
    for (const auto& item : built)
        if (!item.isAlternate && item.title == QStringLiteral("5. t0")) fifth = item;
    ASSERT_EQ(fifth.action, MenuAction::pasteHistory);
    f.menu.perform(fifth);

    EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("t0"));
    // Equal counts mean the monitor was told about this pasteboard write, so it will not record
    // the pasted content as a new clip.
    EXPECT_EQ(f.monitor.lastChangeCount(), f.pasteboard.changeCount()); // not recorded again
    EXPECT_EQ(historyTitles(f.history).first(), QStringLiteral("t0"));
    // The paste keystroke is sent asynchronously; qWaitFor spins the event loop for up to two
    // seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.keys.pastes.size() == 1; }, 2000));
    EXPECT_EQ(f.keys.pastes[0].processIdentifier, editor.processIdentifier);
    // Index 0 is the disabled header, so index 1 is the newest entry, which is now t0.
    EXPECT_EQ(primaries(f.menu.build(MenuKind::history, false))[1].title, QStringLiteral("1. t0"));
    EXPECT_EQ(f.beeps, 0);
}

TEST(MenuActions, PlainTextPasteWritesOnlyTheText) {
    MenuFixture f;
    f.settings.setPastesAutomatically(false);
    f.add(ClipContent({{{PasteboardType::html, QByteArray("<b>x</b>")},
                        {PasteboardType::plainText, QByteArray("x")}}}));
    const QUuid id = f.history.records()[0].id;
    f.menu.perform(itemFor(MenuAction::pastePlainText, id));
    // The plain-text paste reduces the pasteboard to one type; a normal paste of the same entry
    // brings the HTML back.
    EXPECT_EQ(f.pasteboard.types(), QStringList{PasteboardType::plainText});
    f.menu.perform(itemFor(MenuAction::pasteHistory, id));
    EXPECT_TRUE(f.pasteboard.types().contains(PasteboardType::html));
    // With automatic pasting off, no keystroke is sent for either paste.
    EXPECT_TRUE(f.keys.pastes.isEmpty());
}

TEST(MenuActions, VanishedEntriesBeepWhereTheyShould) {
    MenuFixture f;
    f.addTexts(1);
    const QUuid id = f.history.records()[0].id;
    // This snippet is never added to the store, so pasting by its id finds nothing.
    Snippet gone;
    f.history.remove(id);
    int sent = 0;
    f.menu.onSendToDevices = [&](const ClipContent&) { ++sent; };

    struct Case {
        MenuAction action;
        QUuid id;
        int beeps;
    };
    // Paste and send actions beep when their record or snippet is missing or the id is null. Save
    // and delete stay silent in the same situations.
    const QList<Case> cases{
        {MenuAction::pasteHistory, id, 1},       {MenuAction::pastePlainText, id, 1},
        {MenuAction::sendToDevices, id, 1},      {MenuAction::pasteSnippet, gone.id, 1},
        {MenuAction::pasteHistory, QUuid(), 1},  {MenuAction::pasteSnippet, QUuid(), 1},
        {MenuAction::saveAsSnippet, id, 0},      {MenuAction::deleteHistory, id, 0},
        {MenuAction::deleteHistory, QUuid(), 0},
    };
    for (const auto& c : cases) {
        f.beeps = 0;
        f.menu.perform(itemFor(c.action, c.id));
        // Flushes deferred work, so a beep or prompt from this action is counted before the next
        // case resets the counter.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.beeps, c.beeps) << int(c.action);
    }
    // No case reached the send callback, a prompt or the pasteboard; changeCount stays at zero.
    EXPECT_EQ(sent, 0);
    EXPECT_TRUE(f.prompts.asked.isEmpty());
    EXPECT_EQ(f.pasteboard.changeCount(), 0);
}

TEST(MenuActions, AnEntryWhoseFileIsGoneBeepsAndLeavesTheHistory) {
    MenuFixture f;
    f.addTexts(2);
    const QUuid id = f.history.records()[1].id;
    // Only the stored file is deleted; the record stays until the paste tries to read it.
    QFile::remove(f.vault.path(HistoryStore::itemName(id)));
    f.menu.perform(itemFor(MenuAction::pasteHistory, id));
    EXPECT_EQ(f.beeps, 1);
    // records()[1] was t0; a failed read removes that record, leaving only t1.
    EXPECT_EQ(historyTitles(f.history), QStringList{QStringLiteral("t1")});
}

TEST(MenuActions, SaveAsSnippetAsksThenFilesItUnderFavourites) {
    MenuFixture f;
    // The text is longer than 30 characters and has two lines, so the fallback title must be a
    // shortened single-line preview.
    const QString longText = QStringLiteral("first line of a rather long text\nsecond");
    f.add(textContent(longText));
    f.add(textContent(QStringLiteral("hunter2")));
    const QUuid secretId = f.history.records()[0].id;
    const QUuid plainId = f.history.records()[1].id;
    // Clearing the folders lets the test see the favourites folder being created on demand.
    f.snippets.setFolders({});

    // Cancelled: nothing changes.
    f.menu.perform(itemFor(MenuAction::saveAsSnippet, plainId));
    EXPECT_TRUE(f.prompts.asked.isEmpty()); // asked only once the menu has closed
    QCoreApplication::processEvents();
    ASSERT_EQ(f.prompts.count(QStringLiteral("newSnippet")), 1);
    // The dialog receives the target folder title and the preview length, 30.
    EXPECT_EQ(f.prompts.asked[0].texts,
              (QStringList{QStringLiteral("收藏"), QStringLiteral("30")}));
    // No answer was queued, so the fake prompt cancels and nothing is filed.
    EXPECT_TRUE(f.snippets.folders().isEmpty());

    // Blank title, not secret: the text's 30-character preview; the entry stays.
    f.prompts.snippetAnswers.push_back(Prompts::SnippetDetails{std::nullopt, false});
    f.menu.perform(itemFor(MenuAction::saveAsSnippet, plainId));
    QCoreApplication::processEvents();
    // Secret without title: "机密片段", and the entry leaves the history.
    f.prompts.snippetAnswers.push_back(Prompts::SnippetDetails{std::nullopt, true});
    f.menu.perform(itemFor(MenuAction::saveAsSnippet, secretId));
    QCoreApplication::processEvents();

    ASSERT_EQ(f.snippets.folders().size(), 1);
    const auto& favourites = f.snippets.folders()[0];
    EXPECT_EQ(favourites.title, QStringLiteral("收藏"));
    ASSERT_EQ(favourites.snippets.size(), 2);
    // The blank title becomes TextPreview::singleLine(longText, 30).
    EXPECT_EQ(favourites.snippets[0].title, TextPreview::singleLine(longText, 30));
    EXPECT_EQ(favourites.snippets[0].content, longText);
    EXPECT_FALSE(favourites.snippets[0].isSecret);
    EXPECT_EQ(favourites.snippets[1].title, QStringLiteral("机密片段"));
    EXPECT_TRUE(favourites.snippets[1].isSecret);
    EXPECT_TRUE(favourites.snippets[1].isEnabled);
    // Saving as secret removes the entry from the history and deletes its stored item; the plain
    // entry stays.
    EXPECT_EQ(historyTitles(f.history), QStringList{f.history.records()[0].title});
    EXPECT_EQ(f.history.records()[0].id, plainId);
    EXPECT_FALSE(QFile::exists(f.vault.path(HistoryStore::itemName(secretId))));
}

TEST(MenuActions, ClearHistoryConfirmsFirst) {
    MenuFixture f;
    f.addTexts(3);
    // Clearing asks first; with no queued answer the fake declines, so all three records remain.
    f.menu.perform(itemFor(MenuAction::clearHistory));
    QCoreApplication::processEvents();
    ASSERT_EQ(f.prompts.asked.size(), 1);
    EXPECT_EQ(
        f.prompts.asked[0].texts,
        (QStringList{QStringLiteral("清空全部历史记录？"),
                     QStringLiteral("片段不受影响。此操作无法撤销。"), QStringLiteral("清空")}));
    EXPECT_EQ(f.history.records().size(), 3); // cancelled

    f.prompts.confirmAnswers.push_back(true);
    f.menu.perform(itemFor(MenuAction::clearHistory));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.history.records().isEmpty());
    // Confirming also empties the items directory in the vault, not just the record list.
    EXPECT_TRUE(QDir(f.vault.path(QStringLiteral("history/items")))
                    .entryList(QDir::Files | QDir::NoDotAndDotDot)
                    .isEmpty());
}

TEST(MenuActions, CommandsPauseOpenWindowsSendAndQuit) {
    MenuFixture f;
    f.addTexts(1);
    QStringList called;
    f.menu.onEditSnippets = [&] { called.append(QStringLiteral("snippets")); };
    f.menu.onTransfer = [&] { called.append(QStringLiteral("transfer")); };
    f.menu.onOpenSettings = [&] { called.append(QStringLiteral("settings")); };
    f.menu.onSendToDevices = [&](const ClipContent& c) {
        called.append(QStringLiteral("send ") + c.plainText().value_or(QString()));
    };
    // The four window and send actions queue their callbacks; processEvents then runs them in the
    // order they were performed.
    f.menu.perform(itemFor(MenuAction::editSnippets));
    f.menu.perform(itemFor(MenuAction::transfer));
    f.menu.perform(itemFor(MenuAction::openSettings));
    f.menu.perform(itemFor(MenuAction::sendToDevices, f.history.records()[0].id));
    EXPECT_TRUE(called.isEmpty()); // after the menu has closed
    QCoreApplication::processEvents();
    EXPECT_EQ(called, (QStringList{"snippets", "transfer", "settings", "send t0"}));

    // Pausing and quitting act at once, without waiting for the menu to close.
    f.menu.perform(itemFor(MenuAction::togglePause));
    EXPECT_TRUE(f.monitor.isPaused());
    f.menu.perform(itemFor(MenuAction::togglePause));
    EXPECT_FALSE(f.monitor.isPaused());

    f.menu.perform(itemFor(MenuAction::quit));
    EXPECT_EQ(f.quits, 1);
}

TEST(MenuActions, SnippetPasteLeavesTheHistoryAlone) {
    MenuFixture f;
    f.settings.setPastesAutomatically(false);
    f.addTexts(1);
    Snippet s;
    s.title = QStringLiteral("pw");
    s.content = QStringLiteral("s3cret");
    s.isSecret = true;
    f.snippets.addSnippet(s, QStringLiteral("收藏"));
    const auto menu = f.menu.build(MenuKind::snippets, false);
    // The snippet menu holds the header and the one folder, so menu[1] is the folder whose first
    // entry is the new snippet.
    ASSERT_EQ(menu.size(), 2u);
    f.menu.perform(menu[1].submenuItems()[0]);
    EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("s3cret"));
    // The concealed type marks the pasteboard content as secret; the pasted snippet leaves the
    // history unchanged.
    EXPECT_TRUE(f.pasteboard.types().contains(PasteboardType::concealed));
    EXPECT_EQ(historyTitles(f.history), QStringList{QStringLiteral("t0")});
}

TEST(MenuActions, HotKeyMenuPopsUpTakesADigitAndGivesTheFocusBack) {
    MenuFixture f;
    f.settings.setPastesAutomatically(false);
    f.addTexts(3);
    f.workspace.frontmost = editor;
    QStringList shown;
    // The timer fires inside the popup's own event loop. It records the shown titles, then sends
    // the key "2", which picks the second entry, t1.
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
        if (!popup) return;
        for (const auto& item : popup->shownItems())
            shown.append(item.title);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
        QCoreApplication::sendEvent(popup, &key);
    });
    f.menu.popUpMenu(MenuKind::history);
    // The first row is the disabled history header, followed by the entries newest first.
    EXPECT_EQ(shown, (QStringList{"历史记录", "1. t2", "2. t1", "3. t0"}));
    // Opening the popup activates this app once; afterwards focus goes back to the editor, which
    // also stays recorded as the previous app.
    EXPECT_EQ(f.workspace.selfActivations, 1);
    EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("t1"));
    ASSERT_FALSE(f.workspace.activated.isEmpty());
    EXPECT_EQ(f.workspace.activated.last().processIdentifier, editor.processIdentifier);
    EXPECT_EQ(f.menu.previousApp()->processIdentifier, editor.processIdentifier);
}

TEST(MenuActions, PopUpPositionIsThePointerOrTheScreenCentre) {
    // The screen starts at x 1280, so a centred result must be in global coordinates.
    const QRect screen(1280, 0, 1000, 800); // a second screen, right of the first
    const struct {
        std::optional<QPoint> pointer;
        QSize menu;
        QPoint expected;
    } cases[] = {
        {QPoint(1500, 30), QSize(300, 400), QPoint(1500, 30)},
        {std::nullopt, QSize(300, 400), QPoint(1280 + 350, 200)},
        {std::nullopt, QSize(300, 1200), QPoint(1280 + 350, 0)}, // taller than the screen
    };
    // A pointer position is used as given. Otherwise the menu is centred: (1000 - 300) / 2 + 1280
    // = 1630 and (800 - 400) / 2 = 200. A 1200-high menu is clamped to the screen's top edge, y 0.
    for (const auto& c : cases)
        EXPECT_EQ(MenuController::popUpPosition(c.pointer, screen, c.menu), c.expected);
}

TEST(MenuActions, HotKeyMenuOpensAtThePointerElseCentredOnTheScreen) {
    MenuFixture f;
    f.addTexts(3);
    // The real primary screen is used, since the popup is actually shown.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const std::optional<QPoint>& pointer :
         {std::optional<QPoint>(QPoint(40, 30)), std::optional<QPoint>()}) {
        f.workspace.pointer = pointer;
        QRect shownAt;
        std::optional<QPoint> toldAt;
        // While the popup is open, record where it appeared and what position the workspace was
        // given, then close it so popUpMenu returns.
        QTimer::singleShot(50, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                shownAt = popup->geometry();
                toldAt = f.workspace.menuOpenAt;
                popup->close();
            }
        });
        f.menu.popUpMenu(MenuKind::history);
        ASSERT_FALSE(shownAt.isNull());
        // The desktop was told where, for as long as the menu was open.
        EXPECT_EQ(toldAt, shownAt.topLeft());
        // The position given to the workspace is cleared once the menu is gone.
        EXPECT_FALSE(f.workspace.menuOpenAt);
        if (pointer) {
            EXPECT_EQ(shownAt.topLeft(), *pointer);
        } else {
            // A tolerance of 2 pixels allows for integer rounding when halving odd sizes.
            EXPECT_LE((shownAt.center() - screen.center()).manhattanLength(), 2)
                << shownAt.center().x() << "," << shownAt.center().y();
        }
    }
}
