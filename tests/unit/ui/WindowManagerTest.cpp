#include "ui/WindowManager.h"
#include "ui/MainMenu.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;

TEST(WindowManager, OneWindowPerIdAndFreshContentAfterClosing) {
    WindowManager windows;
    QStringList closed;
    windows.onClose = [&](const QString& id) { closed.append(id); };
    int built = 0;
    auto content = [&] {
        ++built;
        return new QLabel(QStringLiteral("body"));
    };

    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"), content);
    QMainWindow* first = windows.window(QStringLiteral("settings"));
    ASSERT_NE(first, nullptr);
    first->move(17, 23);
    windows.show(QStringLiteral("settings"), QStringLiteral("other title"), content);
    EXPECT_EQ(windows.window(QStringLiteral("settings")), first);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Tessarin 设置"));
    EXPECT_EQ(first->pos(), QPoint(17, 23));
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular);
    EXPECT_TRUE(windows.hasVisibleWindows());

    first->close();
    EXPECT_EQ(closed, QStringList{QStringLiteral("settings")});
    EXPECT_EQ(windows.window(QStringLiteral("settings")), nullptr);
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::accessory);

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

    windows.setKeepsAppInDock(true);
    windows.window(QStringLiteral("snippets"))->close();
    EXPECT_EQ(windows.activationPolicy(), ActivationPolicy::regular); // icon hidden: stays

    // A window that is not ours (an alert, say) changes nothing.
    windows.setActivationPolicy(ActivationPolicy::accessory);
    QWidget stranger;
    stranger.show();
    stranger.close();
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

namespace {

QAction* findAction(QMainWindow& window, const QString& title) {
    for (QAction* menu : window.menuBar()->actions())
        for (QAction* item : menu->menu()->actions())
            if (item->text() == title) return item;
    return nullptr;
}

} // namespace

TEST(MainMenu, EveryWindowCarriesTheCommandsAndShortcuts) {
    int settings = 0, quits = 0;
    MainMenu menu({[&] { ++settings; }, [&] { ++quits; }});
    WindowManager windows;
    windows.setMainMenu(&menu);
    windows.show(QStringLiteral("settings"), QStringLiteral("Tessarin 设置"));
    QMainWindow& window = *windows.window(QStringLiteral("settings"));

    QStringList menus;
    for (QAction* m : window.menuBar()->actions())
        menus.append(m->text());
    EXPECT_EQ(menus, (QStringList{QStringLiteral("Tessarin"), QStringLiteral("编辑"),
                                  QStringLiteral("窗口")}));

    const QList<std::pair<QString, QKeySequence>> table{
        {QStringLiteral("关于 Tessarin"), QKeySequence()},
        {QStringLiteral("设置…"), QKeySequence(QStringLiteral("Ctrl+,"))},
        {QStringLiteral("退出 Tessarin"), QKeySequence(QStringLiteral("Ctrl+Q"))},
        {QStringLiteral("撤销"), QKeySequence(QStringLiteral("Ctrl+Z"))},
        {QStringLiteral("重做"), QKeySequence(QStringLiteral("Ctrl+Shift+Z"))},
        {QStringLiteral("剪切"), QKeySequence(QStringLiteral("Ctrl+X"))},
        {QStringLiteral("拷贝"), QKeySequence(QStringLiteral("Ctrl+C"))},
        {QStringLiteral("粘贴"), QKeySequence(QStringLiteral("Ctrl+V"))},
        {QStringLiteral("全选"), QKeySequence(QStringLiteral("Ctrl+A"))},
        {QStringLiteral("关闭"), QKeySequence(QStringLiteral("Ctrl+W"))},
        {QStringLiteral("最小化"), QKeySequence(QStringLiteral("Ctrl+M"))},
    };
    for (const auto& [title, keys] : table) {
        QAction* action = findAction(window, title);
        ASSERT_NE(action, nullptr) << title.toStdString();
        EXPECT_EQ(action->shortcut(), keys) << title.toStdString();
    }

    findAction(window, QStringLiteral("设置…"))->trigger();
    findAction(window, QStringLiteral("退出 Tessarin"))->trigger();
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(quits, 1);
}

TEST(MainMenu, EditingCommandsReachTheFocusedField) {
    MainMenu menu(MainMenu::Actions{});
    WindowManager windows;
    windows.setMainMenu(&menu);
    windows.show(QStringLiteral("snippets"), QStringLiteral("编辑片段"),
                 [] { return new QLineEdit; });
    QMainWindow& window = *windows.window(QStringLiteral("snippets"));
    auto* field = qobject_cast<QLineEdit*>(window.centralWidget());
    QApplication::setActiveWindow(&window);
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == field; }));

    field->insert(QStringLiteral("abc"));
    findAction(window, QStringLiteral("撤销"))->trigger();
    EXPECT_EQ(field->text(), QString());
    findAction(window, QStringLiteral("重做"))->trigger();
    EXPECT_EQ(field->text(), QStringLiteral("abc"));
    findAction(window, QStringLiteral("全选"))->trigger();
    EXPECT_EQ(field->selectedText(), QStringLiteral("abc"));

    findAction(window, QStringLiteral("关闭"))->trigger();
    EXPECT_EQ(windows.window(QStringLiteral("snippets")), nullptr);
}
