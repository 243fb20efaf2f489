#include "menu/MenuWidget.h"
#include "platform/x11/X11HotKeyBackend.h"
#include "services/HotKeyCenter.h"
#include "support/DesktopSupport.h"
#include "support/FakePrompts.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <memory>

namespace {

using namespace tessarin;
using namespace tessarin::test;

constexpr quint16 super = XCB_MOD_MASK_4;
constexpr quint16 shift = XCB_MOD_MASK_SHIFT;
constexpr quint16 control = XCB_MOD_MASK_CONTROL;

TEST(HotKeysDesktop, ACombinationHeldByAnotherProgramIsReportedAndTheOthersFire) {
    // Another program holds Super+Shift+V before we start.
    QTemporaryDir dir;
    const QString ready = dir.filePath(QStringLiteral("ready"));
    QProcess holder;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARIN_GRAB_READY"), ready);
    holder.setProcessEnvironment(env);
    holder.setProcessChannelMode(QProcess::ForwardedChannels);
    holder.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--gtest_filter=ChildProcess.DISABLED_HoldSuperShiftV"),
                  QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready); }, 10000));

    auto center = std::make_unique<HotKeyCenter>(std::make_unique<X11HotKeyBackend>());
    test::FakePrompts prompts;
    QList<int> opened;
    const auto status = HotKeys::registerFixed(
        *center, [&](int row) { opened.append(row); }, prompts);
    ASSERT_EQ(status.size(), 3);
    EXPECT_FALSE(status[0].registered);
    EXPECT_TRUE(status[1].registered);
    EXPECT_TRUE(status[2].registered);
    ASSERT_EQ(prompts.count(QStringLiteral("alert")), 1);
    EXPECT_EQ(prompts.asked[0].texts,
              (QStringList{QStringLiteral("部分快捷键注册失败"),
                           QStringLiteral("Super+Shift+V（主菜单） 已被其他应用占用。请退出 Clipy "
                                          "等应用后重新打开 Tessarin。")}));

    // The variants of the refused combination that did succeed were given back: another
    // program can take Super+Shift+V with Caps Lock on.
    {
        OtherClient other;
        EXPECT_TRUE(other.grab(XK_v, super | shift | XCB_MOD_MASK_LOCK));
    }

    ASSERT_TRUE(pressKeys(QStringLiteral("ctrl+super+v")));
    EXPECT_TRUE(waitUntil([&] { return opened == QList<int>{1}; })) << opened.size();
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return opened == (QList<int>{1, 2}); }));
    // The held combination goes to its holder, not to us.
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+v")));
    QTest::qWait(200);
    EXPECT_EQ(opened, (QList<int>{1, 2}));

    // Num Lock on changes the key state; the grab still matches.
    ASSERT_TRUE(pressKeys(QStringLiteral("Num_Lock")));
    ASSERT_TRUE(pressKeys(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return opened == (QList<int>{1, 2, 2}); }));
    ASSERT_TRUE(pressKeys(QStringLiteral("Num_Lock")));

    holder.kill();
    holder.waitForFinished(3000);

    // Discarding the center gives its combinations back to the desktop.
    {
        OtherClient other;
        EXPECT_FALSE(other.grab(XK_v, control | super));
    }
    center.reset();
    OtherClient other;
    EXPECT_TRUE(other.grab(XK_v, control | super));
    EXPECT_TRUE(other.grab(XK_b, super | shift));
}

// After Super+Shift+V the user may still hold Super when pressing a digit in the menu: the
// digit pastes, it does not pick the alternate that Super stands for.
TEST(HotKeyMenuDesktop, ModifiersHeldFromTheHotKeyPickNoAlternate) {
    MenuItem entry;
    entry.title = QStringLiteral("1. entry");
    entry.keyEquivalent = QStringLiteral("1");
    entry.action = MenuAction::pasteHistory;
    MenuItem saveAsSnippet = entry;
    saveAsSnippet.title = QStringLiteral("存为片段：entry");
    saveAsSnippet.action = MenuAction::saveAsSnippet;
    saveAsSnippet.modifiers = MenuModifier::control;
    saveAsSnippet.isAlternate = true;

    struct Case {
        const char* name;
        QStringList keys; // xdotool commands while the menu is open
        MenuAction chosen;
    };
    const Case cases[] = {
        {"held through the menu", {QStringLiteral("key 1")}, MenuAction::pasteHistory},
        {"released and pressed again in the menu",
         {QStringLiteral("keyup super"), QStringLiteral("keydown super"), QStringLiteral("key 1")},
         MenuAction::saveAsSnippet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("keydown"), QStringLiteral("super")}),
                  0);
        MenuWidget menu;
        menu.setItems({entry, saveAsSnippet});
        std::optional<MenuAction> chosen;
        menu.onChoose = [&](const MenuItem& item) { chosen = item.action; };
        menu.popup(QPoint(200, 200));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu, 10000));
        QTest::qWait(300); // the popup's keyboard grab
        EXPECT_EQ(menu.shownItems().at(0).title, entry.title);
        for (const QString& command : c.keys)
            QProcess::execute(QStringLiteral("xdotool"), command.split(u' '));
        EXPECT_TRUE(waitUntil([&] { return chosen.has_value(); }, 5000));
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("keyup"), QStringLiteral("super")});
        EXPECT_EQ(chosen, c.chosen);
        QTest::qWait(100);
    }
}

// Run only as the child process above: holds Super+Shift+V until it is ended.
TEST(ChildProcess, DISABLED_HoldSuperShiftV) {
    OtherClient self;
    ASSERT_TRUE(self.grab(XK_v, super | shift));
    self.flush();
    QFile ready(qEnvironmentVariable("TESSARIN_GRAB_READY"));
    ASSERT_TRUE(ready.open(QIODevice::WriteOnly));
    ready.close();
    QTest::qWait(60000);
}

} // namespace
