/*
 * Checks search in menus at two levels. The first is the controller's searchItems, which returns a
 * disabled search-field row, numbered matches with emphasis spans, a count row when there are too
 * many matches and a placeholder when nothing matches. The second is a shown MenuWidget driven by
 * synthetic key events, where OpenMenu wires the widget's onSearch to the controller and records
 * whatever it chooses. Queries such as "nh" and "fabu" are expected to match Chinese text by its
 * pinyin. The last two tests open the menu through popUpMenu and type from a single-shot timer,
 * because the calls after popUpMenu depend on the menu having been used and closed first.
 */
#include "MenuFixture.h"

#include "menu/MenuWidget.h"
#include "models/Snippet.h"
#include "models/SnippetFolder.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Older to newer: "你好世界" ends up third, behind two newer entries.
void addChineseAndLatin(MenuFixture& f) {
    // Each f.add advances the clock, so a later text in this list is newer and is listed above an
    // earlier one.
    for (const char* text : {"你好世界", "hello there", "nothing here"})
        f.add(textContent(QString::fromUtf8(text)));
}

void type(QWidget* menu, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {},
          quint32 scanCode = 0) {
    // Only a press is sent, never a release. sendEvent delivers it at once, so the widget's new
    // state can be checked as soon as type returns.
    QKeyEvent press(QEvent::KeyPress, key, modifiers, scanCode, 0, 0, text);
    QCoreApplication::sendEvent(menu, &press);
}

// A key press as X11 delivers it: the key the layout makes of it and its position (xkb key
// code; the digit row is 10 … 19).
struct Key {
    int key;
    QString text;
    Qt::KeyboardModifiers modifiers = {};
    // Zero means no key position is given, which is what every plain type() call sends.
    quint32 scanCode = 0;
};

void typeText(QWidget* menu, const QString& text) {
    // Letters become Qt::Key_A … Qt::Key_Z by their capital's offset from 'A', for example "h"
    // gives Key_H with text "h". Any other character is sent with its own code as the key. The
    // callers here pass only ASCII letters.
    for (QChar c : text)
        type(menu, c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(),
             QString(c));
}

// A menu as the hot keys open it, shown, with the controller answering its searches.
struct OpenMenu {
    MenuFixture& f;
    MenuWidget menu;
    QList<MenuItem> chosen;
    explicit OpenMenu(MenuFixture& fixture, MenuKind kind = MenuKind::history) : f(fixture) {
        // The widget starts with the controller's full list for this kind; searches later replace
        // it through onSearch.
        menu.setItems(f.menu.build(kind, kind == MenuKind::main));
        // The widget passes its own row limit along, so how many matches come back depends on the
        // widget, as the short-screen test relies on.
        menu.onSearch = [this, kind](const QString& q, int limit) {
            return f.menu.searchItems(kind, q, limit);
        };
        menu.onChoose = [this](const MenuItem& item) { chosen.append(item); };
        // A shown popup is needed for Escape to close it and for the row geometries that active()
        // reads.
        menu.popup(QPoint(10, 10));
    }
    QStringList shown() const { return titles(menu.shownItems()); }
    QString active() const {
        // Finds the highlighted row by the centre of the active action's rectangle and returns an
        // empty string when no item lies there.
        const MenuItem* item = menu.itemAt(menu.actionGeometry(menu.activeAction()).center());
        return item ? item->title : QString();
    }
};

} // namespace

TEST(MenuSearch, MatchesAreListedUnderTheQueryNumberedAmongThemselves) {
    MenuFixture f;
    addChineseAndLatin(f);
    f.addTexts(12); // more than the inline ten: the match sits in a group
    Snippet hi;
    hi.title = QStringLiteral("你好模板");
    f.snippets.addSnippet(hi, f.snippets.addFolder(QStringLiteral("常用")));

    // The main menu searches both sources: the third-newest history text and the snippet titled
    // 你好模板 both match "nh".
    const MenuItems items = f.menu.searchItems(MenuKind::main, QStringLiteral("nh"));
    const auto rows = primaries(items);
    EXPECT_EQ(titles(rows), (QStringList{"搜索：nh", "1. 你好世界", "2. 你好模板"}));
    EXPECT_TRUE(rows[0].isSearchField);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(rows[0].hint, QStringLiteral("Esc 清除"));
    EXPECT_EQ(keys(rows), (QStringList{"", "1", "2"}));
    // The span starts at 3 and has length 2, so it covers exactly the two characters 你好 that "nh"
    // matched.
    EXPECT_EQ(rows[1].emphasis, (std::vector<TextSpan>{{3, 2}})); // after "1. "
    EXPECT_EQ(rows[1].action, MenuAction::pasteHistory);
    EXPECT_EQ(rows[1].toolTip, QStringLiteral("你好世界"));
    EXPECT_EQ(rows[2].action, MenuAction::pasteSnippet);
    // The usual alternates come along; an alternate with the row's own title keeps its bold.
    EXPECT_EQ(items.size() - rows.size(), 4u + 1u); // Command, Control, send, delete; Command
    // items[0] is the search field and items[1] the first match, so items[2] is that match's first
    // alternate, the Command one that repeats its title.
    EXPECT_EQ(items[2].emphasis, rows[1].emphasis);

    // Each menu searches what it lists.
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::history, QStringLiteral("nh")))),
              (QStringList{"搜索：nh", "1. 你好世界"}));
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::snippets, QStringLiteral("nh")))),
              (QStringList{"搜索：nh", "1. 你好模板"}));
    // With no match, the search-field row is followed by a single row saying that nothing matches.
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::main, QStringLiteral("qqq")))),
              (QStringList{"搜索：qqq", "没有匹配的内容"}));
}

TEST(MenuSearch, ManyMatchesListTheFirstFiftyAndCountTheRest) {
    MenuFixture f;
    f.addTexts(60); // t0 … t59
    const auto rows = primaries(f.menu.searchItems(MenuKind::history, QStringLiteral("t")));
    // The search field, 50 matches and the count row. Newest first, the matches run from t59 down
    // to t10, which leaves 60 − 50 = 10 counted.
    ASSERT_EQ(rows.size(), 1u + 50u + 1u);
    EXPECT_EQ(rows[1].title, QStringLiteral("1. t59"));
    EXPECT_EQ(rows[50].title, QStringLiteral("50. t10"));
    EXPECT_EQ(rows[51].title, QStringLiteral("还有 10 项匹配，继续输入可缩小范围"));
    EXPECT_FALSE(rows[51].enabled);
}

TEST(MenuSearch, ASnippetFoundByItsContentShowsWhereAndRanksBelowTitles) {
    MenuFixture f;
    Snippet report;
    report.title = QStringLiteral("周报");
    report.content = QStringLiteral("这是一段很长的开头文字然后本周完成了发布流程");
    Snippet notes;
    notes.title = QStringLiteral("发布说明");
    const QUuid folder = f.snippets.addFolder(QStringLiteral("常用"));
    f.snippets.addSnippet(report, folder);
    f.snippets.addSnippet(notes, folder);

    // Both snippets match "fabu": 发布说明 by its title, and 周报 only by its content, so it ranks
    // second.
    const auto rows = primaries(f.menu.searchItems(MenuKind::snippets, QStringLiteral("fabu")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].title, QStringLiteral("1. 发布说明"));
    // A content match shows the title, then " · ", then an excerpt that starts with "…" and is cut
    // so that the match stays in view.
    const QString shown = QStringLiteral("2. 周报 · …字然后本周完成了发布流程");
    EXPECT_EQ(rows[2].title, shown);
    // The emphasis is located in the shown title rather than in the content, so it follows
    // wherever the excerpt placed 发布.
    EXPECT_EQ(rows[2].emphasis, (std::vector<TextSpan>{{int(shown.indexOf(u'发')), 2}}));
}

TEST(MenuSearch, ASearchOnAShortScreenListsOneColumnAndCountsTheRest) {
    MenuFixture f;
    f.addTexts(60); // t0 … t59: far more than the offscreen screen's height holds
    OpenMenu m(f);
    typeText(&m.menu, QStringLiteral("t"));
    const QStringList shown = m.shown();
    ASSERT_GT(shown.size(), 3);
    EXPECT_LT(shown.size(), 52);
    // Two rows are not matches: the search field at the top and the count row at the bottom. The
    // count row must give the 60 matches minus those listed.
    const int listed = int(shown.size()) - 2;
    EXPECT_EQ(shown.back(), QStringLiteral("还有 %1 项匹配，继续输入可缩小范围").arg(60 - listed));
    const QList<QAction*> actions = m.menu.actions();
    // Every row sharing the first row's left edge proves that the menu did not wrap into a second
    // column.
    for (QAction* action : actions)
        EXPECT_EQ(m.menu.actionGeometry(action).left(), m.menu.actionGeometry(actions[0]).left())
            << action->text().toStdString();
    EXPECT_LE(m.menu.geometry().height(), m.menu.screen()->availableGeometry().height());
}

TEST(MenuSearch, TypingFiltersEscClearsThenCloses) {
    MenuFixture f;
    addChineseAndLatin(f);
    OpenMenu m(f);
    // Captured before typing, so the list restored by Escape can be compared with the original.
    const QStringList everything = m.shown();

    typeText(&m.menu, QStringLiteral("h"));
    EXPECT_TRUE(m.menu.isSearching());
    // "h" appears in all three texts, and the matches keep the newest-first order of the history.
    EXPECT_EQ(m.shown(),
              (QStringList{"搜索：h", "1. nothing here", "2. hello there", "3. 你好世界"}));
    EXPECT_EQ(m.active(), QStringLiteral("1. nothing here")); // the first is highlighted
    typeText(&m.menu, QStringLiteral("e"));
    EXPECT_EQ(m.shown(), (QStringList{"搜索：he", "1. nothing here", "2. hello there"}));
    type(&m.menu, Qt::Key_Backspace);
    type(&m.menu, Qt::Key_Backspace);
    // After two Backspaces the query is empty but search stays open: the field plus all three
    // entries gives 4 rows.
    EXPECT_EQ(m.shown()[0], QStringLiteral("搜索：")); // an empty query lists everything
    EXPECT_EQ(m.shown().size(), 4);

    // The first Escape only leaves search and restores the list; the second closes the menu, and
    // nothing gets chosen along the way.
    type(&m.menu, Qt::Key_Escape);
    EXPECT_FALSE(m.menu.isSearching());
    EXPECT_EQ(m.shown(), everything);
    EXPECT_TRUE(m.menu.isVisible());
    type(&m.menu, Qt::Key_Escape);
    EXPECT_FALSE(m.menu.isVisible());
    EXPECT_TRUE(m.chosen.isEmpty());
}

TEST(MenuSearch, WhichKeysStartAQueryAndWhichChoose) {
    // Each case gives the keys pressed in order, the query expected afterwards and the title
    // chosen, if any. A scan code of 10 + n is the position of digit n+1 on the digit row, so 10
    // is "1", 11 is "2" and 16 is "7", whatever the layout puts there.
    const struct {
        const char* name;
        std::vector<Key> keys;
        QString query;      // null: no search started
        QString chosenText; // the entry chosen, if any
    } cases[] = {
        {"a digit picks as before", {{Qt::Key_2, "2", {}}}, QString(), "2. hello there"},
        {"slash starts an empty query, digits then extend it",
         {{Qt::Key_Slash, "/", {}}, {Qt::Key_2, "2", {}}},
         "2",
         {}},
        {"Ctrl+F starts an empty query", {{Qt::Key_F, "\x06", Qt::ControlModifier}}, "", {}},
        {"Shift gives capitals", {{Qt::Key_H, "H", Qt::ShiftModifier}}, "H", {}},
        {"Alt+letter is no query", {{Qt::Key_H, "h", Qt::AltModifier}}, QString(), {}},
        {"space is no query", {{Qt::Key_Space, " ", {}}}, QString(), {}},
        {"a Chinese character starts one", {{0, "你", {}}}, "你", {}},
        // Choosing closes the menu, which forgets the query.
        {"Enter runs the highlighted match",
         {{Qt::Key_N, "n", {}}, {Qt::Key_H, "h", {}}, {Qt::Key_Return, "\r", {}}},
         QString(),
         "1. 你好世界"},
        {"Ctrl+digit picks among the matches",
         {{Qt::Key_E, "e", {}}, {Qt::Key_2, "2", Qt::ControlModifier}},
         QString(),
         "2. hello there"},
        {"a bare digit picks among the matches as shown",
         {{Qt::Key_N, "n", {}}, {Qt::Key_H, "h", {}}, {Qt::Key_1, "1", {}, 10}},
         QString(),
         "1. 你好世界"},
        {"a digit no match shows is not typed",
         {{Qt::Key_N, "n", {}}, {Qt::Key_H, "h", {}}, {Qt::Key_7, "7", {}, 16}},
         "nh",
         {}},
        {"AZERTY: the unshifted key of 2 picks row 2",
         {{Qt::Key_E, "e", {}}, {Qt::Key_Eacute, "é", {}, 11}},
         QString(),
         "2. hello there"},
        {"German: Shift+7 with no alternate there still starts a query with /",
         {{Qt::Key_Slash, "/", Qt::ShiftModifier, 16}, {Qt::Key_7, "7", {}, 16}},
         "7",
         {}},
    };
    for (const auto& c : cases) {
        // A fresh fixture and menu for each case, so no query or choice carries over from the case
        // before.
        MenuFixture f;
        addChineseAndLatin(f);
        OpenMenu m(f);
        for (const Key& k : c.keys)
            type(&m.menu, k.key, k.text, k.modifiers, k.scanCode);
        // A null query means search never started, while an empty non-null one means search is
        // open with nothing typed yet, as after "/" or Ctrl+F.
        EXPECT_EQ(m.menu.isSearching(), !c.query.isNull()) << c.name;
        EXPECT_EQ(m.menu.query(), c.query.isNull() ? QString() : c.query) << c.name;
        // An empty chosenText stands for "nothing chosen", so no case can expect a row with an
        // empty title.
        if (c.chosenText.isEmpty()) {
            EXPECT_TRUE(m.chosen.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(m.chosen.size(), 1) << c.name;
            EXPECT_EQ(m.chosen[0].title, c.chosenText) << c.name;
        }
    }
}

TEST(MenuSearch, ShiftDigitPicksTheShownPlainTextAlternateWhateverTheLayoutTypes) {
    // US: Shift+1 types "!"; AZERTY: Shift gives the digit itself.
    for (const Key& shift1 : {Key{Qt::Key_Exclam, "!", Qt::ShiftModifier, 10},
                              Key{Qt::Key_1, "1", Qt::ShiftModifier, 10}}) {
        // Both versions of Shift+1 run on a fresh fixture, so the second case does not see the
        // first one's paste.
        MenuFixture f;
        // Automatic pasting is off, so the test checks only what perform leaves on the pasteboard.
        f.settings.setPastesAutomatically(false);
        addChineseAndLatin(f);
        // Added last, so this entry is newest and is the first match for "nh". It carries HTML and
        // plain text, which lets the test show that only the plain text is kept.
        f.add(ClipContent({{{PasteboardType::html, "<b>你好</b>加粗"},
                            {PasteboardType::plainText, QByteArray("你好加粗")}}}));
        OpenMenu m(f);
        // The keys sent so far count as still held when a menu opens: let go first.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::ShiftModifier, 50, 0, 0);
        QCoreApplication::sendEvent(&m.menu, &release);
        typeText(&m.menu, QStringLiteral("nh"));
        ASSERT_EQ(m.shown().value(1), QStringLiteral("1. 你好加粗"));
        // Shift pressed on its own while searching makes the match row show its plain-text
        // alternate.
        type(&m.menu, Qt::Key_Shift, {}, {}, 50);
        EXPECT_EQ(m.shown().value(1), QStringLiteral("粘贴为纯文本：你好加粗"))
            << shift1.text.toStdString();
        // The text after the tab is the key label, and it must read "Shift+1" whatever character
        // the layout makes of that key.
        EXPECT_EQ(m.menu.rowText(m.menu.actions().value(1)).section(QLatin1Char('\t'), 1),
                  QStringLiteral("Shift+1"));
        type(&m.menu, shift1.key, shift1.text, shift1.modifiers, shift1.scanCode);
        ASSERT_EQ(m.chosen.size(), 1) << shift1.text.toStdString();
        EXPECT_EQ(m.chosen[0].action, MenuAction::pastePlainText);
        // Performing the chosen alternate must leave only the plain-text type on the pasteboard.
        f.menu.perform(m.chosen[0]);
        EXPECT_EQ(f.pasteboard.types(), QStringList{PasteboardType::plainText});
        EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("你好加粗"));
    }
}

TEST(MenuSearch, HotKeyMenuFindsAnOlderEntryByPinyinAndPastesIt) {
    MenuFixture f;
    f.settings.setPastesAutomatically(false);
    addChineseAndLatin(f);
    // The timer fires while popUpMenu is running the menu. If no MenuWidget is the active popup it
    // does nothing, and the assertions below then fail.
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
        if (!popup) return;
        typeText(popup, QStringLiteral("nh"));
        type(popup, Qt::Key_Return, QStringLiteral("\r"));
    });
    f.menu.popUpMenu(MenuKind::history);
    EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("你好世界"));
    // The test expects the pasted entry to be first in the history records afterwards.
    EXPECT_EQ(f.history.records().first().title, QStringLiteral("你好世界"));
}

TEST(MenuSearch, TheSettingKeepsLettersFree) {
    MenuFixture f;
    f.settings.setSearchesByTyping(false);
    addChineseAndLatin(f);
    // It starts as true, so if no popup ever appears the timer changes nothing and the expectation
    // fails.
    bool searchable = true;
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
        if (!popup) return;
        // Search is counted as offered if either onSearch was set or typing letters still started
        // a query.
        searchable = bool(popup->onSearch);
        typeText(popup, QStringLiteral("nh"));
        searchable = searchable || popup->isSearching();
        // Closing the popup lets popUpMenu return, so the test can go on to its expectation.
        popup->close();
    });
    f.menu.popUpMenu(MenuKind::history);
    EXPECT_FALSE(searchable);
}
