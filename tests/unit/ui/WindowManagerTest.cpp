/*
 * Exercises WindowManager, which keeps one QMainWindow per string id, calls the content factory
 * only when it creates a window, reports each closed id through onClose and then forgets that
 * window. Its activation policy is regular while any of its windows is open and drops to accessory
 * once none is, unless keep-in-dock is set. A window shown without a factory holds a label with
 * its title; fixed-size content fixes the window. With a MainMenu set, each window carries the
 * menu's commands as shortcut actions but no menu bar, and ordinary editing keys still reach the
 * focused field.
 */
#include "ui/WindowManager.h"
#include "ui/MainMenu.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;

TEST(WindowManager, OneWindowPerIdAndFreshContentAfterClosing) {
    WindowManager windows;
    QStringList closed;
    windows.onClose = [&](const QString& id) { closed.append(id); };
    int built = 0;
    // Counts factory calls, so the test can tell a reused window from a rebuilt one.
    auto content = [&] {
        ++built;
        return new QLabel(QStringLiteral("body"));
    };

    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"), content);
    QMainWindow* first = windows.window(QStringLiteral("settings"));
    ASSERT_NE(first, nullptr);
    // Moved so the next show can be seen to leave the existing window where it stands.
    first->move(17, 23);
    // Same id again: the existing window is reused, the factory is not called, and the new title
    // is ignored.
    windows.show(QStringLiteral("settings"), QStringLiteral("other title"), content);
    EXPECT_EQ(windows.window(QStringLiteral("settings")), first);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Tessarin 设置"));
    EXPECT_EQ(first->pos(), QPoint(17, 23));
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(windows.hasVisibleWindows());

    // Closing reports the id once, forgets the window and, with none left, lowers the policy to
    // accessory.
    first->close();
    EXPECT_EQ(closed, QStringList{QStringLiteral("settings")});
    EXPECT_EQ(windows.window(QStringLiteral("settings")), nullptr);
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::accessory);

    // After a close the factory runs again, so content never outlives its window.
    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"), content);
    EXPECT_EQ(built, 2);
}

TEST(WindowManager, PolicyFollowsOpenWindowsAndTheDockFlag) {
    WindowManager windows;
    QStringList closed;
    windows.onClose = [&](const QString& id) { closed.append(id); };
    windows.show(QStringLiteral("transfer"), QStringLiteral("跨设备传输"));
    windows.show(QStringLiteral("snippets"), QStringLiteral("编辑片段"));

    windows.window(QStringLiteral("transfer"))->close();
    EXPECT_EQ(closed, QStringList{QStringLiteral("transfer")});
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular); // one still open

    // With the dock flag set, closing the last window leaves the policy regular.
    windows.setKeepsAppInDock(true);
    windows.window(QStringLiteral("snippets"))->close();
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular); // icon hidden: stays

    // A window that is not ours (an alert, say) changes nothing.
    windows.setActivationPolicy(ActivationPolicy::accessory);
    QWidget stranger;
    stranger.show();
    stranger.close();
    // Called directly with a widget the manager never showed; it must neither call onClose nor
    // touch the policy.
    windows.windowWillClose(&stranger);
    EXPECT_EQ(closed.size(), 2);
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::accessory);
}

TEST(WindowManager, UntilContentArrivesAWindowShowsItsTitle) {
    WindowManager windows;
    windows.show(QStringLiteral("transfer"), QStringLiteral("跨设备传输"));
    auto* label =
        qobject_cast<QLabel*>(windows.window(QStringLiteral("transfer"))->centralWidget());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("跨设备传输"));
}

// Content of a fixed, designed size (the settings) makes a window that cannot grow around it.
TEST(WindowManager, FixedContentMakesAFixedWindow) {
    WindowManager windows;
    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"), [] {
        auto* content = new QLabel(QStringLiteral("fixed"));
        // Fixed content of 580×608 pins the window's minimum and maximum to that size and removes
        // the maximize button.
        content->setFixedSize(580, 608);
        return content;
    });
    QMainWindow& window = *windows.window(QStringLiteral("settings"));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());
    EXPECT_EQ(window.size(), QSize(580, 608));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    // A window without fixed content stays resizable, so the fixing comes from the content alone.
    windows.show(QStringLiteral("snippets"), QStringLiteral("编辑片段"));
    EXPECT_NE(windows.window(QStringLiteral("snippets"))->maximumSize(),
              windows.window(QStringLiteral("snippets"))->minimumSize());
}

namespace {

// Matches an action by its text; nullptr when the window has none with that title.
QAction* findAction(QMainWindow& window, const QString& title) {
    for (QAction* item : window.actions())
        if (item->text() == title) return item;
    return nullptr;
}

} // namespace

// Linux windows carry no Mac-style application menu bar; its commands stay as shortcuts.
TEST(MainMenu, EveryWindowCarriesTheCommandsAsShortcutsWithoutAMenuBar) {
    int settings = 0, quits = 0;
    // Settings comes first and quit second; each callback only counts its calls.
    MainMenu menu({[&] { ++settings; }, [&] { ++quits; }});
    WindowManager windows;
    windows.setMainMenu(&menu);
    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"));
    QMainWindow& window = *windows.window(QStringLiteral("settings"));
    EXPECT_EQ(window.menuWidget(), nullptr);

    const QList<std::pair<QString, QKeySequence>> table{
        {QStringLiteral("设置…"), QKeySequence(QStringLiteral("Ctrl+,"))},
        {QStringLiteral("退出 Tessarin"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        {QStringLiteral("关闭"), QKeySequence(QStringLiteral("Ctrl+W"))},
        {QStringLiteral("最小化"), QKeySequence(QStringLiteral("Ctrl+M"))},
    };
    for (const auto& [title, keys] : table) {
        QAction* action = findAction(window, title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        EXPECT_EQ(action->shortcut(), keys) << title.toStdString();
    }
    // Exactly the four commands are attached, so no other window-wide shortcut can take keys away
    // from a focused field.
    EXPECT_EQ(window.actions().size(), table.size());

    // Only settings and quit call back to the menu; close and minimize act on the window itself.
    findAction(window, QStringLiteral("设置…"))->trigger();
    findAction(window, QStringLiteral("退出 Tessarin"))->trigger();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
}

// Editing keys reach the focused widget (no window-wide shortcut takes them), and Ctrl+W
// closes the window from inside a field.
TEST(MainMenu, EditingKeysStayWithTheFocusedWidget) {
    MainMenu menu(MainMenu::Actions{});
    WindowManager windows;
    windows.setMainMenu(&menu);
    windows.show(QStringLiteral("snippets"), QStringLiteral("编辑片段"),
                 [] { return new QLineEdit; });
    QMainWindow& window = *windows.window(QStringLiteral("snippets"));
    auto* field = qobject_cast<QLineEdit*>(window.centralWidget());
    // Focus lands only in an active window, and the wait allows for window managers that activate
    // it asynchronously.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    field->insert(QStringLiteral("abc"));
    // Undo clears the inserted text and redo restores it; a window-wide shortcut taking these keys
    // would leave the text unchanged.
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(field->text(), QString());
    QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("abc"));

    // Ctrl+W pressed inside the field still closes the window, and the manager then forgets it.
    QTest::keyClick(field, Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(windows.window(QStringLiteral("snippets")), nullptr);
}
