/*
 * Checks the item lists MenuController::build produces from MenuFixture's fakes; only the last
 * test renders them in a MenuWidget. Row indices here count primary rows, with alternates left out
 * by primaries. The tests cover the history layout of inline rows followed by numbered groups of
 * ten, the settings that reshape it, the modifier alternates for each kind of content, and image
 * thumbnails and their cache. They also cover unreadable entries, the main menu's sections and
 * commands, empty and paused states, and text that looks like HTML shown as plain characters.
 */
#include "MenuFixture.h"
#include "support/PlainTextChecks.h"

#include "menu/MenuWidget.h"
#include "models/Snippet.h"
#include "models/SnippetFolder.h"

#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// The first nine rows get the keys 1 to 9, and the tenth gets 0.
const QStringList digitKeys{"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};

} // namespace

TEST(MenuBuilding, ThirtyFiveRecordsInlineThenNumberedGroups) {
    MenuFixture f;
    f.addTexts(35); // newest is t34
    const auto items = primaries(f.menu.build(MenuKind::history, false));
    // One header, ten inline rows, and three groups for the remaining 25 records.
    ASSERT_EQ(items.size(), 1u + 10 + 3);
    EXPECT_EQ(items[0].title, QStringLiteral("历史记录"));
    EXPECT_FALSE(items[0].enabled);
    const std::vector<MenuItem> inlined(items.begin() + 1, items.begin() + 11);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected.append(QStringLiteral("%1. t%2").arg(i + 1).arg(34 - i));
    EXPECT_EQ(titles(inlined), expected);
    EXPECT_EQ(keys(inlined), digitKeys);
    for (const auto& item : inlined) {
        EXPECT_EQ(item.action, MenuAction::pasteHistory);
        EXPECT_EQ(item.modifiers, MenuModifier::none);
        EXPECT_FALSE(item.representedObject.isNull());
        EXPECT_EQ(item.symbol, QStringLiteral("text.alignleft"));
    }
    // Group labels give the positions they cover, and the last group is short: 31 to 35.
    EXPECT_EQ(titles({items.begin() + 11, items.end()}),
              (QStringList{QStringLiteral("11 – 20"), QStringLiteral("21 – 30"),
                           QStringLiteral("31 – 35")}));
    const auto& group = items[11];
    EXPECT_EQ(group.action, MenuAction::none);
    EXPECT_EQ(group.symbol, QStringLiteral("folder"));
    const auto inner = primaries(group.submenu);
    QStringList innerExpected;
    for (int i = 0; i < 10; ++i)
        innerExpected.append(QStringLiteral("%1. t%2").arg(i + 1).arg(24 - i));
    EXPECT_EQ(titles(inner), innerExpected);
    EXPECT_EQ(keys(inner), digitKeys);
    EXPECT_EQ(primaries(items[13].submenu).size(), 5u);
}

TEST(MenuBuilding, SettingsShapeNumbersGroupsAndKeys) {
    struct Case {
        const char* name;
        int records;
        int inlineCount;
        bool showsNumbers;
        bool fromZero;
        QString firstTitle;
        QString firstKey;
        QString tenthTitle; // empty: fewer than ten inline
        QString tenthKey;
        QStringList groups;
    };
    // inline 0 sends all 12 records into groups, so row 1 is a group and has no key. from zero
    // numbers the rows 0 to 9, and the group labels shift the same way. no numbers drops the
    // prefixes but keeps the keys, with 0 on the tenth row. inline 12 puts all twelve rows inline,
    // but rows 11 and 12 get no key.
    const QList<Case> cases{
        {"inline 0", 12, 0, true, false, "1 – 10", "", "", "", {"1 – 10", "11 – 12"}},
        {"five records", 5, 10, true, false, "1. t4", "1", "", "", {}},
        {"from zero", 25, 10, true, true, "0. t24", "0", "9. t15", "9", {"10 – 19", "20 – 24"}},
        {"no numbers", 12, 10, false, false, "t11", "1", "t2", "0", {"11 – 12"}},
        {"inline 12", 12, 12, true, false, "1. t11", "1", "10. t2", "0", {}},
    };
    for (const auto& c : cases) {
        MenuFixture f;
        f.settings.setInlineCount(c.inlineCount);
        f.settings.setShowsNumbers(c.showsNumbers);
        f.settings.setNumbersStartAtZero(c.fromZero);
        f.addTexts(c.records);
        const auto all = f.menu.build(MenuKind::history, false);
        const auto items = primaries(all);
        // SCOPED_TRACE tags every failure below with the case name.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(items[1].title, c.firstTitle);
        EXPECT_EQ(items[1].keyEquivalent, c.firstKey);
        if (!c.tenthTitle.isEmpty()) {
            EXPECT_EQ(items[10].title, c.tenthTitle);
            EXPECT_EQ(items[10].keyEquivalent, c.tenthKey);
        }
        QStringList groups;
        for (const auto& item : items)
            if (item.hasSubmenu()) groups.append(item.title);
        EXPECT_EQ(groups, c.groups);
        // Past position 9: no key equivalent and no Command alternate.
        for (const auto& item : all) {
            if (item.keyEquivalent.isEmpty()) {
                EXPECT_FALSE(item.isAlternate && item.modifiers == MenuModifier::command)
                    << item.title.toStdString();
            }
        }
        if (c.inlineCount == 12) {
            EXPECT_EQ(items[11].keyEquivalent, QString());
            EXPECT_EQ(items[12].keyEquivalent, QString());
        }
    }
}

TEST(MenuBuilding, AlternatesDependOnKindAndPlainText) {
    MenuFixture f;
    // Entries are added oldest first, so rows[0] is the plain text, rows[1] the rich text and
    // rows[2] the image.
    f.add(ClipContent({{{PasteboardType::png, encodedImage(10, 10)}}})); // image, no text
    f.add(ClipContent({{{PasteboardType::rtf, QByteArray("{\\rtf1 x}")},
                        {PasteboardType::plainText, QByteArray("rich")}}})); // rich text
    f.add(textContent(QStringLiteral("plain & simple")));                    // text
    const auto all = f.menu.build(MenuKind::history, false);
    struct Seen {
        QString title;
        MenuAction action;
        Qt::KeyboardModifiers modifiers;
    };
    std::vector<std::vector<Seen>> rows;
    // Each primary item starts a new row, and the alternates after it join that row; the header
    // has action none and is skipped.
    for (const auto& item : all) {
        if (item.action == MenuAction::none) continue;
        if (!item.isAlternate) rows.emplace_back();
        rows.back().push_back({item.title, item.action, item.modifiers});
    }
    ASSERT_EQ(rows.size(), 3u);
    auto actions = [](const std::vector<Seen>& row) {
        std::vector<std::pair<MenuAction, Qt::KeyboardModifiers>> list;
        for (const auto& s : row)
            list.emplace_back(s.action, s.modifiers);
        return list;
    };
    using P = std::pair<MenuAction, Qt::KeyboardModifiers>;
    const Qt::KeyboardModifiers none;
    EXPECT_EQ(
        actions(rows[0]),
        (std::vector<P>{{MenuAction::pasteHistory, none},
                        {MenuAction::pasteHistory, MenuModifier::command},
                        {MenuAction::saveAsSnippet, MenuModifier::control},
                        {MenuAction::sendToDevices, MenuModifier::command | MenuModifier::shift},
                        {MenuAction::deleteHistory, MenuModifier::option}}));
    // Only rich text gets a Shift plain-text paste. The image row below has neither that nor
    // Control save-as-snippet; every row has Command paste, Command-Shift send and Option delete.
    EXPECT_EQ(
        actions(rows[1]),
        (std::vector<P>{{MenuAction::pasteHistory, none},
                        {MenuAction::pasteHistory, MenuModifier::command},
                        {MenuAction::pastePlainText, MenuModifier::shift},
                        {MenuAction::saveAsSnippet, MenuModifier::control},
                        {MenuAction::sendToDevices, MenuModifier::command | MenuModifier::shift},
                        {MenuAction::deleteHistory, MenuModifier::option}}));
    EXPECT_EQ(
        actions(rows[2]),
        (std::vector<P>{{MenuAction::pasteHistory, none},
                        {MenuAction::pasteHistory, MenuModifier::command},
                        {MenuAction::sendToDevices, MenuModifier::command | MenuModifier::shift},
                        {MenuAction::deleteHistory, MenuModifier::option}}));
    // Alternates carry the bare preview; the Command one repeats the numbered title.
    EXPECT_EQ(rows[0][1].title, QStringLiteral("1. plain & simple"));
    EXPECT_EQ(rows[0][2].title, QStringLiteral("存为片段：plain & simple"));
    EXPECT_EQ(rows[0][3].title, QStringLiteral("发到其他设备：plain & simple"));
    EXPECT_EQ(rows[0][4].title, QStringLiteral("删除：plain & simple"));
    EXPECT_EQ(rows[1][2].title, QStringLiteral("粘贴为纯文本：rich"));
    // Tool tips on text entries only.
    const auto shown = primaries(all);
    // shown[1] is the text entry with a tool tip; shown[3] is the image entry without one.
    EXPECT_EQ(shown[1].toolTip, QStringLiteral("plain & simple"));
    EXPECT_EQ(shown[3].toolTip, QString());
}

TEST(MenuBuilding, ThumbnailsAreFittedCachedAndPruned) {
    MenuFixture f;
    f.add(ClipContent({{{PasteboardType::png, encodedImage(200, 100)}}}));
    f.add(ClipContent({{{PasteboardType::png, encodedImage(20, 30)}}}));
    // records()[1] is the older entry, the 200 by 100 image.
    const QUuid wide = f.history.records()[1].id;
    auto images = [&] {
        std::vector<MenuItem> shown;
        for (const auto& item : primaries(f.menu.build(MenuKind::history, false)))
            if (item.action == MenuAction::pasteHistory) shown.push_back(item);
        return shown;
    };
    auto first = images();
    ASSERT_EQ(first.size(), 2u);
    // Fitting 200 by 100 into 64 by 40 scales by the smaller of 0.32 and 0.4, giving 64 by 32. The
    // 20 by 30 image already fits and is kept as it is.
    EXPECT_EQ(first[1].image.availableSizes().value(0), QSize(64, 32));
    EXPECT_EQ(first[0].image.availableSizes().value(0), QSize(20, 30)); // never enlarged
    // An image row carries its thumbnail instead of a symbol or tool tip.
    EXPECT_TRUE(first[1].symbol.isEmpty());
    EXPECT_EQ(first[1].toolTip, QString());
    EXPECT_EQ(f.menu.cachedThumbnailCount(), 2);

    // Cached: the content is not read again, even if its file is gone now.
    QFile::remove(f.vault.path(HistoryStore::itemName(wide)));
    EXPECT_EQ(images()[1].image.availableSizes().value(0), QSize(64, 32));
    EXPECT_EQ(f.history.records().size(), 2);

    // Removing the record drops its cached thumbnail on the next build.
    f.history.remove(wide);
    images();
    EXPECT_EQ(f.menu.cachedThumbnailCount(), 1);

    // For 1024 by 1024 the height limit wins: 40 / 1024 gives 40 by 40. For 300 by 200, 40 / 200 =
    // 0.2 is below 64 / 300, giving 60 by 40.
    EXPECT_EQ(MenuController::aspectFit(QImage(1024, 1024, QImage::Format_RGB32), {64, 40}).size(),
              QSize(40, 40));
    EXPECT_EQ(MenuController::aspectFit(QImage(300, 200, QImage::Format_RGB32), {64, 40}).size(),
              QSize(60, 40));
    // On a screen of two pixels per point, as large but made of four times the pixels.
    for (const qreal ratio : {1.0, 1.5, 2.0}) {
        // The pixmap has the fitted size times the ratio in pixels and the fitted size in points.
        // At 1.5, for example, 90 by 60 pixels shows as 60 by 40.
        const QPixmap sharp =
            MenuController::thumbnailPixmap(QImage(300, 200, QImage::Format_RGB32), ratio);
        EXPECT_EQ(sharp.size(), (QSizeF(60, 40) * ratio).toSize()) << ratio;
        EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(60, 40)) << ratio;
    }
}

TEST(MenuBuilding, UnreadableImageShowsThePhotoSymbolAndLeavesTheHistory) {
    MenuFixture f;
    f.add(ClipContent({{{PasteboardType::png, encodedImage(50, 50)}}}));
    f.add(ClipContent({{{PasteboardType::png, QByteArray("not an image")}}}));
    // records()[1] is the older, valid 50 by 50 image; removing its file leaves the newer,
    // undecodable entry in row 1.
    const QUuid gone = f.history.records()[1].id;
    QFile::remove(f.vault.path(HistoryStore::itemName(gone)));
    const auto items = primaries(f.menu.build(MenuKind::history, false));
    EXPECT_EQ(items[1].symbol, QStringLiteral("photo")); // undecodable data
    EXPECT_FALSE(items[1].image.isNull());
    EXPECT_EQ(items[2].symbol, QStringLiteral("photo")); // missing file
    // Only the entry whose file is missing leaves the history; undecodable data stays, with the
    // photo symbol.
    ASSERT_EQ(f.history.records().size(), 1);
}

namespace {

// Builds a folder for the tests, enabled unless told otherwise.
SnippetFolder folder(const QString& title, QList<Snippet> snippets, bool enabled = true) {
    SnippetFolder f;
    f.title = title;
    f.isEnabled = enabled;
    f.snippets = std::move(snippets);
    return f;
}

// Builds a snippet whose content is its title plus " body", so each snippet's content differs from
// its title.
Snippet snippet(const QString& title, bool secret = false, bool enabled = true) {
    Snippet s;
    s.title = title;
    s.content = title + QStringLiteral(" body");
    s.isSecret = secret;
    s.isEnabled = enabled;
    return s;
}

} // namespace

TEST(MenuBuilding, MainMenuSectionsAndCommands) {
    MenuFixture f;
    f.addTexts(2);
    // Three folders: a titled folder with a named snippet, an untitled secret snippet and a
    // disabled snippet; an untitled folder whose only snippet is disabled; and a disabled folder.
    f.snippets.setFolders(
        {folder(QStringLiteral("工作"), {snippet(QStringLiteral("签名")), snippet(QString(), true),
                                         snippet(QStringLiteral("off"), false, false)}),
         folder(QString(), {snippet(QStringLiteral("x"), false, false)}),
         folder(QStringLiteral("hidden"), {snippet(QStringLiteral("h"))}, false)});

    // The separators appear as "---". The second-to-last row shows the version.
    const QStringList commands{"---",   "暂停记录", "清空历史记录…", "编辑片段…",    "跨设备传输…",
                               "设置…", "---",      "Tessarin dev",  "退出 Tessarin"};
    const auto main = primaries(f.menu.build(MenuKind::main, true));
    // The disabled folder is left out, and the untitled folder gets a placeholder title.
    EXPECT_EQ(titles(main),
              QStringList({"历史记录", "1. t1", "2. t0", "---", "片段", "工作", "未命名分组"}) +
                  commands);
    // The folder's rows are built only when submenuItems() is called.
    const auto work = main[5].submenuItems(); // made when the folder is entered
    // The disabled snippet is left out, and the untitled one gets a placeholder title.
    EXPECT_EQ(titles(primaries(work)), QStringList({"1. 签名", "2. 未命名片段"}));
    // work[1] is the Command alternate of the first snippet, so the secret snippet is work[2],
    // marked with the lock symbol.
    EXPECT_EQ(work[0].symbol, QStringLiteral("text.quote"));
    EXPECT_EQ(work[2].symbol, QStringLiteral("lock.fill"));
    EXPECT_EQ(work[1].isAlternate, true);
    EXPECT_EQ(work[1].modifiers, MenuModifier::command);
    EXPECT_EQ(work[0].action, MenuAction::pasteSnippet);
    EXPECT_EQ(work[0].keyEquivalent, QStringLiteral("1"));
    // A folder with only disabled snippets still shows, holding one disabled placeholder row.
    EXPECT_EQ(titles(main[6].submenu), QStringList{"（空）"});
    EXPECT_FALSE(main[6].submenu[0].enabled);

    // Commands: keys, state, version.
    const auto quit = main.back();
    EXPECT_EQ(quit.keyEquivalent, QStringLiteral("q"));
    EXPECT_EQ(quit.modifiers, MenuModifier::command);
    // Counting back from Quit: -4 is Settings with the comma key, -2 is the disabled version row,
    // and -7 is clear history, enabled because the history has entries.
    EXPECT_EQ(main[main.size() - 4].keyEquivalent, QStringLiteral(","));
    EXPECT_FALSE(main[main.size() - 2].enabled);
    EXPECT_TRUE(main[main.size() - 7].enabled); // clear: history not empty

    f.settings.setShowsSnippetsFirst(true);
    // Built with false, the list has no command rows; snippets-first puts the snippet section and
    // a separator above the history.
    EXPECT_EQ(titles(primaries(f.menu.build(MenuKind::main, false))),
              QStringList({"片段", "工作", "未命名分组", "---", "历史记录", "1. t1", "2. t0"}));

    // Every folder disabled: no snippet section, no extra separator, either order.
    f.snippets.setFolders(
        {folder(QStringLiteral("hidden"), {snippet(QStringLiteral("h"))}, false)});
    EXPECT_EQ(titles(primaries(f.menu.build(MenuKind::main, true))),
              QStringList({"历史记录", "1. t1", "2. t0"}) + commands);
    f.settings.setShowsSnippetsFirst(false);
    EXPECT_EQ(titles(primaries(f.menu.build(MenuKind::main, true))),
              QStringList({"历史记录", "1. t1", "2. t0"}) + commands);

    // The hot-key snippet menu says there is nothing, without commands.
    const auto snippetsOnly = f.menu.build(MenuKind::snippets, false);
    EXPECT_EQ(titles(snippetsOnly), QStringList({"片段", "暂无片段，可在“编辑片段…”中添加"}));
    EXPECT_FALSE(snippetsOnly[0].enabled);
    EXPECT_FALSE(snippetsOnly[1].enabled);
}

TEST(MenuBuilding, EmptyAndPausedHistory) {
    MenuFixture f;
    // Empty history: the placeholder sits at 1, the separator at 2, pause at 3 and clear at 4, and
    // clear is disabled.
    auto menu = primaries(f.menu.build(MenuKind::main, true));
    EXPECT_EQ(titles(menu).mid(0, 2), QStringList({"历史记录", "暂无记录"}));
    EXPECT_FALSE(menu[1].enabled);
    EXPECT_EQ(menu[4].title, QStringLiteral("清空历史记录…"));
    EXPECT_FALSE(menu[4].enabled);
    EXPECT_FALSE(menu[3].checked);
    // Pausing changes the header title and checks the pause row.
    f.monitor.setPaused(true);
    menu = primaries(f.menu.build(MenuKind::main, true));
    EXPECT_EQ(menu[0].title, QStringLiteral("历史记录（已暂停）"));
    EXPECT_TRUE(menu[3].checked);
}

// Titles from outside that look like HTML show as the characters they are, in the rows, the
// tool tips, the submenus and the search's rows alike.
TEST(MenuBuilding, OutsideTitlesAreNeverReadAsRichText) {
    MenuFixture f;
    const QString hostile = QStringLiteral("<h1>BIG</h1><img src=\"/tmp/x.png\">");
    f.add(textContent(hostile));
    // This entry's plain text is the hostile string followed by " rich".
    f.add(ClipContent({{{PasteboardType::html, "<b>rich</b>"},
                        {PasteboardType::plainText, hostile.toUtf8() + " rich"}}}));
    Snippet snippet;
    snippet.title = hostile;
    snippet.content = hostile;
    f.snippets.addSnippet(snippet, f.snippets.addFolder(hostile));
    // Twelve newer texts push both hostile entries past the ten inline rows into a group's
    // submenu.
    f.addTexts(12); // the first two in a group's submenu

    // A real MenuWidget renders the items, so renderedTexts sees the strings as they would be
    // drawn.
    MenuWidget menu;
    menu.setItems(f.menu.build(MenuKind::main, true));
    QStringList texts = renderedTexts(menu);
    // The search rows come from searchItems and are rendered by the same widget.
    menu.onSearch = [&](const QString& q, int limit) {
        return f.menu.searchItems(MenuKind::main, q, limit);
    };
    menu.setQuery(QStringLiteral("big"));
    texts += renderedTexts(menu);
    EXPECT_TRUE(texts.contains(hostile));
    EXPECT_TRUE(texts.contains(hostile + QStringLiteral(" rich")));
    // If the markup were interpreted, the heading would render as "BIG" without its tags, so any
    // row showing BIG must show the full literal string.
    for (const QString& text : texts) {
        if (text.contains(QStringLiteral("BIG"))) {
            EXPECT_TRUE(text.contains(hostile)) << text.toStdString();
        }
    }
}
