/*
 * Drives ApplicationChooserDialog with real key and mouse events. The dialog lists desktop
 * applications, the search field filters them, and several can be ticked; chosen() then returns
 * one identifier per ticked entry. The first test checks that typing narrows the list by display
 * name or by file id, that the add button stays disabled until something is chosen, and which
 * identifier each choice yields. The second test checks that the keyboard reaches the list from
 * the search field, and that DialogApplicationChooser returns an empty list when its modal dialog
 * is rejected and gives focus back to the widget that had it.
 */
#include "ui/settings/ApplicationChooserDialog.h"

#include "support/QtPrinters.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// Builds an application entry with a made-up desktop-file path under /x/. The fourth field is left
// empty, and the last is true for every entry built here.
DesktopEntries::Application app(const QString& id, const QString& name,
                                const QString& wmClass = {}) {
    return {id, "/x/" + id + ".desktop", name, {}, wmClass, true};
}

// Filtering shows as hidden rows, so this collects the texts of rows that are not hidden, in list
// order; it is what a user would see.
QStringList visibleNames(const ApplicationChooserDialog& dialog) {
    QStringList names;
    for (int i = 0; i < dialog.list()->count(); ++i)
        if (!dialog.list()->item(i)->isHidden()) names.append(dialog.list()->item(i)->text());
    return names;
}

} // namespace

TEST(ApplicationChooserDialog, TypingNarrowsAndSeveralCanBeChosen) {
    ApplicationChooserDialog dialog({app("org.gnome.Maps", "地图"),
                                     app("firefox-esr", "Firefox ESR", "Firefox-esr"),
                                     app("org.keepassxc.KeePassXC", "KeePassXC", "KeePassXC")});
    dialog.show();
    EXPECT_EQ(visibleNames(dialog).size(), 3);
    EXPECT_FALSE(dialog.addButton()->isEnabled());

    // keyClicks sends one key event per character, so the dialog gets typed input rather than a
    // programmatic setText.
    QTest::keyClicks(dialog.searchField(), "fire");
    EXPECT_EQ(visibleNames(dialog), QStringList{"Firefox ESR"});
    dialog.searchField()->clear();
    QTest::keyClicks(dialog.searchField(), "gnome"); // the file id counts too
    EXPECT_EQ(visibleNames(dialog), QStringList{"地图"});
    dialog.searchField()->clear();
    EXPECT_EQ(visibleNames(dialog).size(), 3);

    // Each wanted row is found by its text, since the test does not fix the row order. It is
    // clicked at the centre of its rectangle in the viewport, as a user would click it.
    for (int i = 0; i < dialog.list()->count(); ++i) {
        QListWidgetItem* item = dialog.list()->item(i);
        if (item->text() != "Firefox ESR" && item->text() != "地图") continue;
        QTest::mouseClick(dialog.list()->viewport(), Qt::LeftButton, {},
                          dialog.list()->visualItemRect(item).center());
    }
    EXPECT_TRUE(dialog.addButton()->isEnabled());
    // Each one's window class where the entry names one, else its file id, in list order.
    QStringList chosen = dialog.chosen();
    // Sorting makes the check independent of row order. Firefox ESR names the window class
    // "Firefox-esr", so that is returned; the Maps entry names none, so its file id
    // "org.gnome.Maps" is returned.
    chosen.sort();
    EXPECT_EQ(chosen, (QStringList{"Firefox-esr", "org.gnome.Maps"}));
    EXPECT_EQ(dialog.addButton()->text(), "添加");
}

// By keyboard: Down from the search field reaches the first shown application, Space chooses
// it; closing the dialog gives the focus back to the control that opened it.
TEST(ApplicationChooserDialog, KeyboardReachesTheListAndTheFocusComesBack) {
    ApplicationChooserDialog dialog(
        {app("org.gnome.Maps", "地图"), app("firefox-esr", "Firefox ESR", "Firefox-esr")});
    dialog.show();
    // The dialog is made the active window so that QApplication::focusWidget() reports focus
    // changes inside it.
    QApplication::setActiveWindow(&dialog);
    // After filtering only 地图 is visible, so Down must land on it and not on the first row
    // overall.
    QTest::keyClicks(dialog.searchField(), "gnome");
    QTest::keyClick(dialog.searchField(), Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), dialog.list());
    ASSERT_NE(dialog.list()->currentItem(), nullptr);
    EXPECT_EQ(dialog.list()->currentItem()->text(), "地图");
    QTest::keyClick(dialog.list(), Qt::Key_Space);
    EXPECT_EQ(dialog.chosen(), QStringList{"org.gnome.Maps"});
    dialog.close();

    QWidget window;
    auto* opener = new QPushButton(QStringLiteral("添加应用…"), &window);
    new QPushButton(QStringLiteral("移除"), &window);
    window.show();
    QApplication::setActiveWindow(&window);
    opener->setFocus();
    // A zero-delay timer fires once the chooser's modal loop is running and rejects whichever
    // dialog is active. Without it, chooseApplications() would block the test.
    QTimer::singleShot(0, [] {
        if (auto* open = qobject_cast<QDialog*>(QApplication::activeModalWidget())) open->reject();
    });
    DialogApplicationChooser chooser;
    EXPECT_EQ(chooser.chooseApplications(), QStringList());
    // The check uses the window's own focus widget, which must be the button that was focused
    // before the chooser opened.
    EXPECT_EQ(window.focusWidget(), opener);
}
