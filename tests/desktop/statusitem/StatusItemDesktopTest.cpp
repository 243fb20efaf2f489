#include "app/StatusItem.h"

#include "models/AppSettings.h"

#include <QCursor>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using namespace std::chrono_literals;

TEST(StatusItemDesktop, TheTrayShowsTheIconAndAClickPopsTheMenuAtThePointer) {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    QMenu menu;
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        // Filled afresh each time it opens, as the menu controller does.
        menu.clear();
        menu.addAction(QStringLiteral("entry"));
        ++shown;
    });
    QList<bool> dock;
    StatusItem item(settings, &menu, nullptr, StatusItemTiming{50ms, 90s});
    item.onKeepsAppInDockChanged = [&](bool keeps) { dock.append(keeps); };

    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10000))
        << "no tray host in this session";
    item.applyVisibility(true);
    ASSERT_TRUE(item.exists());
    EXPECT_EQ(item.trayIcon()->toolTip(), StatusItem::toolTip());
    // The first check finds the icon visible: no launcher fallback.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dock.isEmpty(); }, 5000));
    EXPECT_EQ(dock, QList<bool>{false});
    EXPECT_EQ(item.rebuildCount(), 0);

    // The tray host embeds the icon; click its middle.
    QRect where;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            where = item.trayIcon()->geometry();
            return where.isValid() && !where.isEmpty();
        },
        10000))
        << "the icon was never placed in the tray";
    const QPoint centre = where.center();
    // Twice: the menu closed by Escape opens again on the next click.
    for (int click = 1; click <= 2; ++click) {
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("mousemove"), QString::number(centre.x()),
                                     QString::number(centre.y()), QStringLiteral("click"),
                                     QStringLiteral("1")}),
                  0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 5000)) << click;
        EXPECT_EQ(shown, click);
        // At the pointer: the menu's corner is where the click was, kept on screen.
        EXPECT_LE((menu.geometry().topLeft() - QCursor::pos()).manhattanLength(), 400);
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                                    {QStringLiteral("key"), QStringLiteral("Escape")}),
                  0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !menu.isVisible(); }, 5000));
    }

    item.remove();
    EXPECT_FALSE(item.exists());
    EXPECT_EQ(dock, (QList<bool>{false, true}));
}

} // namespace
