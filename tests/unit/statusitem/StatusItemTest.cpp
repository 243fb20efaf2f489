/*
 * Google tests drive StatusItem with a fake tray check, a hand-moved clock and a recorder for dock
 * reports. The fixture keeps settings in a temporary INI file and builds the item with a 5 ms
 * first-check timer and a 90 s rebuild spacing. The tests install or show the item, look at its
 * tray icon, then move `now` and call checkFit to step through rebuild decisions. They compare the
 * recorded dock states with what the item should report.
 */
#include "app/StatusItem.h"

#include "models/AppSettings.h"

#include <QMenu>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class StatusItemTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    QMenu menu;
    // The short timer keeps the first check quick in tests. The 90 s spacing is what the rebuild
    // test steps across.
    StatusItem item{settings, &menu, nullptr, StatusItemTiming{5ms, 90s}};
    bool trayShown = true;
    // Tests move this by hand, and the item reads it only through the clock hook set in SetUp.
    Clock::time_point now = Clock::time_point() + 1000h;
    QList<bool> dockStates;

    // The hooks are set before any test calls install, so every check sees the fake tray state and
    // clock.
    void SetUp() override {
        item.trayAvailable = [this] { return trayShown; };
        item.clock = [this] { return now; };
        item.onKeepsAppInDockChanged = [this](bool keeps) { dockStates.append(keeps); };
    }
};

TEST_F(StatusItemTest, InstallingTwiceMakesOneIconWithTheVersionToolTip) {
    item.install();
    QSystemTrayIcon* first = item.trayIcon();
    ASSERT_NE(first, nullptr);
    item.install();
    EXPECT_EQ(item.trayIcon(), first);
    EXPECT_EQ(first->toolTip(), QStringLiteral("Tessarin dev"));
    EXPECT_FALSE(first->icon().isNull());
}

TEST_F(StatusItemTest, BothIconStylesDrawFromTheBundledImagesWithoutATheme) {
    // A pixel counts as drawn when its alpha is above zero. More than 20 of the 18×18 = 324 pixels
    // must be drawn.
    for (StatusIconStyle style : StatusIconStyles::allCases()) {
        const QPixmap pixmap = StatusItem::icon(style).pixmap(18, 18);
        ASSERT_FALSE(pixmap.isNull()) << StatusIconStyles::rawValue(style).toStdString();
        const QImage image = pixmap.toImage();
        int drawn = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                drawn += image.pixelColor(x, y).alpha() > 0;
        EXPECT_GT(drawn, 20) << StatusIconStyles::rawValue(style).toStdString();
    }
    item.install();
    // The cache key tells the icons apart, so switching style must produce a new QIcon, not reuse
    // the old one.
    const qint64 before = item.trayIcon()->icon().cacheKey();
    settings.setStatusIconStyle(settings.statusIconStyle() == StatusIconStyle::symbol
                                    ? StatusIconStyle::appIcon
                                    : StatusIconStyle::symbol);
    item.updateIcon();
    EXPECT_NE(item.trayIcon()->icon().cacheKey(), before);
}

TEST_F(StatusItemTest, AVisibleIconLeavesTheDockAfterTheFirstCheck) {
    item.install();
    EXPECT_TRUE(dockStates.isEmpty());
    // Waits for the event, not a fixed time: a loaded machine may run the 5 ms timer late.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dockStates.isEmpty(); }, 5000));
    // The extra wait would catch a second, unwanted dock report.
    QTest::qWait(30);
    EXPECT_EQ(dockStates, QList<bool>{false});
    EXPECT_EQ(item.rebuildCount(), 0);
}

TEST_F(StatusItemTest, AnUnseenIconIsRebuiltAtMostEveryNinetySeconds) {
    trayShown = false;
    item.install();
    // First check: rebuild at once (in the dock before and after the removal), whose own
    // check finds it too soon: three dock reports in all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dockStates.size() >= 3; }, 5000));
    EXPECT_EQ(item.rebuildCount(), 1);
    EXPECT_TRUE(item.exists());
    ASSERT_FALSE(dockStates.isEmpty());
    EXPECT_TRUE(dockStates.last());

    // The rebuild happened at the start time, so at +60 s it is too soon (60 < 90). At +91 s the
    // spacing has passed, and a second rebuild follows.
    now += 60s; // the maintenance tick
    item.checkFit();
    EXPECT_EQ(item.rebuildCount(), 1);
    now += 31s;
    item.checkFit();
    EXPECT_EQ(item.rebuildCount(), 2);
    // This wait lets the rebuild's own follow-up check run, and that check must not rebuild again.
    QTest::qWait(30);
    EXPECT_EQ(item.rebuildCount(), 2);

    // Once the tray is visible, the next check reports that the app leaves the dock.
    trayShown = true; // a tray host appeared
    now += 60s;
    item.checkFit();
    EXPECT_FALSE(dockStates.last());
}

TEST_F(StatusItemTest, SwitchedOffTheIconIsRemovedAndNeverChecked) {
    item.applyVisibility(true);
    ASSERT_TRUE(item.exists());
    settings.setShowsStatusItem(false);
    item.remove();
    EXPECT_FALSE(item.exists());
    // Showing and then removing the icon leaves exactly one report, `true`.
    EXPECT_EQ(dockStates, QList<bool>{true});
    trayShown = false;
    QTest::qWait(30);
    // With the setting off, a missing tray neither rebuilds the icon nor adds a report.
    item.checkFit();
    EXPECT_EQ(item.rebuildCount(), 0);
    EXPECT_EQ(dockStates, QList<bool>{true});
    item.remove(); // nothing there: nothing changes
    EXPECT_EQ(dockStates, QList<bool>{true});
}

} // namespace
