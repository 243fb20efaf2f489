/*
 * Exercises MenuWidget on its own, fed with hand-built items and no controller. It checks how rows
 * show their titles and key labels, which alternate a set of held modifiers reveals, what digit
 * keys choose with and without modifiers, and how disabled, checked and image rows behave. Fixture
 * builds two numbered rows with their alternates, a separator and a group whose submenu holds one
 * row, then records each item passed to onChoose.
 */
#include "menu/MenuWidget.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPixmap>
#include <QTest>
#include <gtest/gtest.h>

#include <tuple>

using namespace tessarin;

namespace {

MenuItem entry(const QString& title, const QString& key,
               MenuAction action = MenuAction::pasteHistory, Qt::KeyboardModifiers modifiers = {},
               bool alternate = false) {
    MenuItem item;
    item.title = title;
    item.keyEquivalent = key;
    item.action = action;
    item.modifiers = modifiers;
    item.isAlternate = alternate;
    // A fresh identity for each item; addRow then gives every alternate its main row's identity,
    // so all of them point to the same entry.
    item.representedObject = QUuid::createUuid();
    return item;
}

// A history row as the controller builds it: the entry and its alternates.
void addRow(MenuItems& items, const QString& title, const QString& key) {
    MenuItem main = entry(title, key);
    items.push_back(main);
    auto alt = [&](const QString& t, MenuAction a, Qt::KeyboardModifiers m) {
        MenuItem item = entry(t, key, a, m, true);
        item.representedObject = main.representedObject;
        items.push_back(item);
    };
    // The Command alternate appears only when the row has a key. The plain-text, send and delete
    // alternates are always added, so a row has three or four alternates.
    if (!key.isEmpty()) alt(title, MenuAction::pasteHistory, MenuModifier::command);
    alt(QStringLiteral("粘贴为纯文本：") + title, MenuAction::pastePlainText, MenuModifier::shift);
    alt(QStringLiteral("发到其他设备：") + title, MenuAction::sendToDevices,
        MenuModifier::command | MenuModifier::shift);
    alt(QStringLiteral("删除：") + title, MenuAction::deleteHistory, MenuModifier::option);
}

QStringList shownTitles(const MenuWidget& menu) {
    QStringList titles;
    // A separator has no title, so it shows up here as an empty string.
    for (const auto& item : menu.shownItems())
        titles.append(item.title);
    return titles;
}

struct Fixture {
    MenuWidget menu;
    QList<MenuItem> chosen;
    // Top level: row 1, row 2, a separator and the group "11 – 20". The group's submenu has its
    // own row numbered 1.
    Fixture() {
        MenuItems items;
        addRow(items, QStringLiteral("1. Tom & Jerry"), QStringLiteral("1"));
        addRow(items, QStringLiteral("2. beta"), QStringLiteral("2"));
        items.push_back(MenuItem::separator());
        MenuItem group;
        group.title = QStringLiteral("11 – 20");
        addRow(group.submenu, QStringLiteral("1. inner"), QStringLiteral("1"));
        items.push_back(group);
        menu.setItems(items);
        menu.onChoose = [this](const MenuItem& item) { chosen.append(item); };
    }
    void key(int key, Qt::KeyboardModifiers modifiers, bool press = true,
             MenuWidget* to = nullptr) {
        // The event carries only the key and its modifiers, with no text. Passing null for "to"
        // sends it to the top menu.
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(to ? to : &menu, &event);
    }
};

} // namespace

TEST(MenuWidget, RowsShowPrimariesWithLiteralTitlesAndTheirKeys) {
    Fixture f;
    EXPECT_EQ(shownTitles(f.menu),
              (QStringList{QStringLiteral("1. Tom & Jerry"), QStringLiteral("2. beta"), QString(),
                           QStringLiteral("11 – 20")}));
    const auto actions = f.menu.actions();
    ASSERT_EQ(actions.size(), 4);
    // The & is doubled so Qt does not take it as a mnemonic marker. The key label follows after a
    // tab.
    EXPECT_EQ(f.menu.rowText(actions[0]), QStringLiteral("1. Tom && Jerry\t1"));
    // A screen reader reads the title, not the key beside it.
    QAccessibleInterface* row = QAccessible::queryAccessibleInterface(&f.menu)->child(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("1. Tom & Jerry"));
    EXPECT_TRUE(f.menu.toolTipsVisible());
    EXPECT_TRUE(actions[2]->isSeparator());
    ASSERT_NE(actions[3]->menu(), nullptr);
    // A tab would split the title from the key column, so it becomes a space, and & is doubled as
    // in rowText.
    EXPECT_EQ(MenuWidget::displayTitle(QStringLiteral("a\tb&c")), QStringLiteral("a b&&c"));
}

TEST(MenuWidget, KeysAreShownInLinuxKeyNames) {
    // Command is shown as Ctrl, control as Super and option as Alt. A letter key is shown in
    // capitals, so "q" with command becomes "Ctrl+Q".
    const std::tuple<const char*, Qt::KeyboardModifiers, const char*> cases[] = {
        {"1", MenuModifier::none, "1"},
        {"1", MenuModifier::command, "Ctrl+1"},
        {"1", MenuModifier::control, "Super+1"},
        {"1", MenuModifier::option, "Alt+1"},
        {"1", MenuModifier::command | MenuModifier::shift, "Ctrl+Shift+1"},
        {",", MenuModifier::command, "Ctrl+,"},
        {"q", MenuModifier::command, "Ctrl+Q"},
    };
    for (const auto& [key, modifiers, shown] : cases) {
        MenuWidget menu;
        menu.setItems({entry(QStringLiteral("x"), QString::fromUtf8(key), MenuAction::pasteHistory,
                             modifiers)});
        EXPECT_EQ(menu.rowText(menu.actions()[0]), QStringLiteral("x\t") + QString::fromUtf8(shown))
            << shown;
    }
}

TEST(MenuWidget, ImageEntriesShowTheirThumbnailsAtFullSizeAndOnlyTheyAreTaller) {
    QPixmap picture(64, 40);
    picture.fill(Qt::red);
    QPixmap symbolPicture(64, 64); // a symbol may come larger: it is drawn small all the same
    symbolPicture.fill(Qt::blue);
    MenuItem image = entry(QStringLiteral("image"), QStringLiteral("1"));
    image.image = QIcon(picture);
    MenuItem text = entry(QStringLiteral("text"), QStringLiteral("2"));
    text.symbol = QStringLiteral("text.alignleft");
    text.image = QIcon(symbolPicture);
    MenuWidget menu;
    menu.setItems({image, text});
    menu.adjustSize();
    const QRect imageRow = menu.actionGeometry(menu.actions()[0]);
    const QRect textRow = menu.actionGeometry(menu.actions()[1]);
    EXPECT_GE(imageRow.height(), 40);
    EXPECT_LT(textRow.height(), 40);

    // Rows drawn as they are shown: the thumbnail 64×40, the symbol at the small size.
    const QImage drawn = menu.grab().toImage();
    auto extent = [&](const QRect& row, QRgb colour) {
        QRect found;
        for (int y = row.top(); y <= row.bottom(); ++y)
            for (int x = row.left(); x <= row.right(); ++x)
                if (drawn.pixel(x, y) == colour) found |= QRect(x, y, 1, 1);
        return found.size();
    };
    // A ratio of 1 makes one pixel of the grab equal one logical pixel, so the measured sizes
    // compare with 64×40.
    ASSERT_EQ(drawn.devicePixelRatio(), 1.0);
    // Every pure-red pixel in the row must fill exactly the thumbnail's 64×40 box, so it was drawn
    // neither scaled nor clipped.
    EXPECT_EQ(extent(imageRow, qRgb(255, 0, 0)), QSize(64, 40));
    // The 64×64 symbol image must be drawn no more than 24 pixels high.
    EXPECT_LE(extent(textRow, qRgb(0, 0, 255)).height(), 24);
}

TEST(MenuWidget, HeldModifiersShowExactlyMatchingAlternates) {
    Fixture f;
    MenuWidget* sub = f.menu.submenus().value(0);
    ASSERT_NE(sub, nullptr);

    // The press of Shift carries no modifiers yet, so the widget must count the key itself as
    // held.
    f.key(Qt::Key_Shift, Qt::NoModifier); // Shift goes down
    EXPECT_EQ(shownTitles(f.menu)[1], QStringLiteral("粘贴为纯文本：2. beta"));
    // The submenu follows the modifiers held in its parent menu.
    EXPECT_EQ(shownTitles(*sub)[0], QStringLiteral("粘贴为纯文本：1. inner"));
    f.key(Qt::Key_Control, Qt::ShiftModifier); // Ctrl too: Command + Shift
    EXPECT_EQ(shownTitles(f.menu)[1], QStringLiteral("发到其他设备：2. beta"));
    // No alternate needs Shift, Ctrl and Alt together, so every row falls back to its primary.
    f.key(Qt::Key_Alt, Qt::ShiftModifier | Qt::ControlModifier); // three held: nothing matches
    EXPECT_EQ(shownTitles(f.menu)[1], QStringLiteral("2. beta"));
    // Sets the held modifiers directly, without key events, replacing the three held before with
    // Alt alone.
    f.menu.applyModifiers(Qt::AltModifier);
    EXPECT_EQ(shownTitles(f.menu)[0], QStringLiteral("删除：1. Tom & Jerry"));
    EXPECT_EQ(f.menu.rowText(f.menu.actions()[0]), QStringLiteral("删除：1. Tom && Jerry\tAlt+1"));
    // A release of Alt that still carries the Alt flag must leave no modifiers held, in the
    // submenu as well.
    f.key(Qt::Key_Alt, Qt::AltModifier, false); // released
    EXPECT_EQ(shownTitles(f.menu)[0], QStringLiteral("1. Tom & Jerry"));
    EXPECT_EQ(shownTitles(*sub)[0], QStringLiteral("1. inner"));
}

TEST(MenuWidget, DigitKeysChooseBareOrWithTheirModifiers) {
    Fixture f;
    f.key(Qt::Key_2, Qt::NoModifier);
    f.key(Qt::Key_1, Qt::ControlModifier);
    f.key(Qt::Key_1, Qt::AltModifier);
    f.key(Qt::Key_2, Qt::ShiftModifier | Qt::ControlModifier);
    // The presses choose, in order: row 2; row 1's Command alternate; row 1's delete alternate;
    // row 2's send alternate; nothing, since there is no row 7.
    f.key(Qt::Key_7, Qt::NoModifier); // no such row
    // Inside a submenu its own numbering applies; the outermost menu is told.
    f.key(Qt::Key_1, Qt::NoModifier, true, f.menu.submenus()[0]);
    ASSERT_EQ(f.chosen.size(), 5);
    EXPECT_EQ(f.chosen[0].title, QStringLiteral("2. beta"));
    EXPECT_EQ(f.chosen[0].action, MenuAction::pasteHistory);
    EXPECT_EQ(f.chosen[1].action, MenuAction::pasteHistory);
    // The Command alternate stores MenuModifier::command, which must compare equal to
    // Qt::ControlModifier.
    EXPECT_EQ(f.chosen[1].modifiers, Qt::KeyboardModifiers(Qt::ControlModifier));
    EXPECT_EQ(f.chosen[2].action, MenuAction::deleteHistory);
    EXPECT_EQ(f.chosen[3].action, MenuAction::sendToDevices);
    EXPECT_EQ(f.chosen[4].title, QStringLiteral("1. inner"));
}

TEST(MenuWidget, DisabledRowsAreNotChosenAndChecksShow) {
    MenuWidget menu;
    MenuItem header;
    header.title = QStringLiteral("历史记录");
    header.enabled = false;
    MenuItem pause = entry(QStringLiteral("暂停记录"), QString(), MenuAction::togglePause);
    pause.checked = true;
    MenuItem quit = entry(QStringLiteral("退出 Tessarin"), QStringLiteral("q"), MenuAction::quit,
                          MenuModifier::command);
    MenuItem off = entry(QStringLiteral("off"), QStringLiteral("3"));
    off.enabled = false;
    // A disabled header, a checked toggle, a quit row on Ctrl+Q and a disabled row on key 3.
    menu.setItems({header, pause, quit, off});
    int chosen = 0;
    MenuAction last = MenuAction::none;
    menu.onChoose = [&](const MenuItem& item) {
        ++chosen;
        last = item.action;
    };
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    EXPECT_TRUE(menu.actions()[1]->isChecked());
    EXPECT_EQ(menu.rowText(menu.actions()[2]), QStringLiteral("退出 Tessarin\tCtrl+Q"));
    // The disabled row's key chooses nothing, and "q" without Ctrl matches nothing, so only the
    // third call reaches onChoose.
    EXPECT_FALSE(menu.chooseKeyEquivalent(QStringLiteral("3"), Qt::NoModifier));
    EXPECT_FALSE(menu.chooseKeyEquivalent(QStringLiteral("q"), Qt::NoModifier));
    EXPECT_TRUE(menu.chooseKeyEquivalent(QStringLiteral("q"), Qt::ControlModifier));
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(last, MenuAction::quit);
    // A click goes through the same onChoose as a key.
    menu.actions()[1]->trigger(); // a click
    EXPECT_EQ(last, MenuAction::togglePause);
}

TEST(MenuWidget, ACheckMarkKeepsItsSizeBesideWideThumbnails) {
    QPixmap picture(64, 40);
    picture.fill(Qt::red);
    MenuItem image = entry(QStringLiteral("image"), QStringLiteral("1"));
    image.image = QIcon(picture);
    MenuItem pause = entry(QStringLiteral("暂停记录"), QString(), MenuAction::togglePause);
    pause.checked = true;
    MenuWidget menu;
    menu.setItems({image, pause});
    menu.adjustSize();
    const QImage drawn = menu.grab().toImage();
    const QRect row = menu.actionGeometry(menu.actions()[1]);
    // The mark is what the row draws in the icon column, left of its title.
    const QRgb background = drawn.pixel(row.right() - 2, row.center().y());
    QRect mark;
    // Only the first 64 columns are scanned, the width the thumbnail gives the icon column.
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x < row.left() + 64; ++x)
            if (drawn.pixel(x, y) != background) mark |= QRect(x, y, 1, 1);
    ASSERT_FALSE(mark.isEmpty());
    // The mark keeps its small size rather than being stretched to the column's 64 pixels.
    EXPECT_LE(mark.width(), 24);
}
