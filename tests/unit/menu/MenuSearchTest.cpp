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
    for (const char* text : {"你好世界", "hello there", "nothing here"})
        f.add(textContent(QString::fromUtf8(text)));
}

void type(QWidget* menu, int key, const QString& text = {}, Qt::KeyboardModifiers modifiers = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(menu, &press);
}

void typeText(QWidget* menu, const QString& text) {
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
        menu.setItems(f.menu.build(kind, kind == MenuKind::main));
        menu.onSearch = [this, kind](const QString& q) { return f.menu.searchItems(kind, q); };
        menu.onChoose = [this](const MenuItem& item) { chosen.append(item); };
        menu.popup(QPoint(10, 10));
    }
    QStringList shown() const { return titles(menu.shownItems()); }
    QString active() const {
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

    const MenuItems items = f.menu.searchItems(MenuKind::main, QStringLiteral("nh"));
    const auto rows = primaries(items);
    EXPECT_EQ(titles(rows), (QStringList{"搜索：nh", "1. 你好世界", "2. 你好模板"}));
    EXPECT_TRUE(rows[0].isSearchField);
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(rows[0].hint, QStringLiteral("Esc 清除"));
    EXPECT_EQ(keys(rows), (QStringList{"", "1", "2"}));
    EXPECT_EQ(rows[1].emphasis, (std::vector<TextSpan>{{3, 2}})); // after "1. "
    EXPECT_EQ(rows[1].action, MenuAction::pasteHistory);
    EXPECT_EQ(rows[1].toolTip, QStringLiteral("你好世界"));
    EXPECT_EQ(rows[2].action, MenuAction::pasteSnippet);
    // The usual alternates come along; an alternate with the row's own title keeps its bold.
    EXPECT_EQ(items.size() - rows.size(), 4u + 1u); // Command, Control, send, delete; Command
    EXPECT_EQ(items[2].emphasis, rows[1].emphasis);

    // Each menu searches what it lists.
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::history, QStringLiteral("nh")))),
              (QStringList{"搜索：nh", "1. 你好世界"}));
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::snippets, QStringLiteral("nh")))),
              (QStringList{"搜索：nh", "1. 你好模板"}));
    EXPECT_EQ(titles(primaries(f.menu.searchItems(MenuKind::main, QStringLiteral("qqq")))),
              (QStringList{"搜索：qqq", "没有匹配的内容"}));
}

TEST(MenuSearch, ManyMatchesListTheFirstFiftyAndCountTheRest) {
    MenuFixture f;
    f.addTexts(60); // t0 … t59
    const auto rows = primaries(f.menu.searchItems(MenuKind::history, QStringLiteral("t")));
    ASSERT_EQ(rows.size(), 1u + 50u + 1u);
    EXPECT_EQ(rows[1].title, QStringLiteral("1. t59"));
    EXPECT_EQ(rows[50].title, QStringLiteral("50. t10"));
    EXPECT_EQ(rows[51].title, QStringLiteral("还有 10 项匹配，继续输入可缩小范围"));
    EXPECT_FALSE(rows[51].enabled);
}

TEST(MenuSearch, TypingFiltersEscClearsThenCloses) {
    MenuFixture f;
    addChineseAndLatin(f);
    OpenMenu m(f);
    const QStringList everything = m.shown();

    typeText(&m.menu, QStringLiteral("h"));
    EXPECT_TRUE(m.menu.isSearching());
    EXPECT_EQ(m.shown(),
              (QStringList{"搜索：h", "1. nothing here", "2. hello there", "3. 你好世界"}));
    EXPECT_EQ(m.active(), QStringLiteral("1. nothing here")); // the first is highlighted
    typeText(&m.menu, QStringLiteral("e"));
    EXPECT_EQ(m.shown(), (QStringList{"搜索：he", "1. nothing here", "2. hello there"}));
    type(&m.menu, Qt::Key_Backspace);
    type(&m.menu, Qt::Key_Backspace);
    EXPECT_EQ(m.shown()[0], QStringLiteral("搜索：")); // an empty query lists everything
    EXPECT_EQ(m.shown().size(), 4);

    type(&m.menu, Qt::Key_Escape);
    EXPECT_FALSE(m.menu.isSearching());
    EXPECT_EQ(m.shown(), everything);
    EXPECT_TRUE(m.menu.isVisible());
    type(&m.menu, Qt::Key_Escape);
    EXPECT_FALSE(m.menu.isVisible());
    EXPECT_TRUE(m.chosen.isEmpty());
}

TEST(MenuSearch, WhichKeysStartAQueryAndWhichChoose) {
    const struct {
        const char* name;
        std::vector<std::tuple<int, QString, Qt::KeyboardModifiers>> keys;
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
    };
    for (const auto& c : cases) {
        MenuFixture f;
        addChineseAndLatin(f);
        OpenMenu m(f);
        for (const auto& [key, text, modifiers] : c.keys)
            type(&m.menu, key, text, modifiers);
        EXPECT_EQ(m.menu.isSearching(), !c.query.isNull()) << c.name;
        EXPECT_EQ(m.menu.query(), c.query.isNull() ? QString() : c.query) << c.name;
        if (c.chosenText.isEmpty()) {
            EXPECT_TRUE(m.chosen.isEmpty()) << c.name;
        } else {
            ASSERT_EQ(m.chosen.size(), 1) << c.name;
            EXPECT_EQ(m.chosen[0].title, c.chosenText) << c.name;
        }
    }
}

TEST(MenuSearch, HotKeyMenuFindsAnOlderEntryByPinyinAndPastesIt) {
    MenuFixture f;
    f.settings.setPastesAutomatically(false);
    addChineseAndLatin(f);
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
        if (!popup) return;
        typeText(popup, QStringLiteral("nh"));
        type(popup, Qt::Key_Return, QStringLiteral("\r"));
    });
    f.menu.popUpMenu(MenuKind::history);
    EXPECT_EQ(f.pasteboard.plainText(), QStringLiteral("你好世界"));
    EXPECT_EQ(f.history.records().first().title, QStringLiteral("你好世界"));
}

TEST(MenuSearch, TheSettingKeepsLettersFree) {
    MenuFixture f;
    f.settings.setSearchesByTyping(false);
    addChineseAndLatin(f);
    bool searchable = true;
    QTimer::singleShot(50, [&] {
        auto* popup = qobject_cast<MenuWidget*>(QApplication::activePopupWidget());
        if (!popup) return;
        searchable = bool(popup->onSearch);
        typeText(popup, QStringLiteral("nh"));
        searchable = searchable || popup->isSearching();
        popup->close();
    });
    f.menu.popUpMenu(MenuKind::history);
    EXPECT_FALSE(searchable);
}
