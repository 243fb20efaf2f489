/*
 * Tests how HotKeyCenter and HotKeys::registerFixed behave when registration succeeds, when some
 * combinations are refused, and when the center is torn down, using a fake backend that records
 * attempts, refuses chosen combinations and simulates presses by id. registerFixed registers the
 * three fixed rows in table order. It returns a status per row and raises at most one alert
 * through FakePrompts, naming every row that failed. A press only reaches its action through the
 * event loop, so every test spins it with QTest::qWait before checking which rows opened.
 */
#include "services/HotKeyCenter.h"

#include "support/FakeHotKeyBackend.h"
#include "support/FakePrompts.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using test::FakeHotKeyBackend;
using test::FakePrompts;

// Returns a reference into the static fixed table, so row must be 0, 1 or 2.
const HotKeyCombo& combo(int row) {
    return HotKeys::fixedCombinations()[row].combo;
}

// The raw backend pointer outlives the transfer of ownership into center, so tests can keep
// configuring the fake and pressing keys. It is valid only while center exists. Declaration order
// matters: backend must be created before center takes it.
struct Center {
    FakeHotKeyBackend* backend = new FakeHotKeyBackend;
    std::unique_ptr<HotKeyCenter> center =
        std::make_unique<HotKeyCenter>(std::unique_ptr<HotKeyBackend>(backend));
};

TEST(HotKeyCenter, FixedCombinationsMapToSuperShiftAndCtrl) {
    const auto& table = HotKeys::fixedCombinations();
    ASSERT_EQ(table.size(), 3);
    EXPECT_EQ(table[0].name, QStringLiteral("主菜单"));
    EXPECT_EQ(table[1].name, QStringLiteral("仅历史记录"));
    EXPECT_EQ(table[2].name, QStringLiteral("仅片段"));
    EXPECT_EQ(combo(0).keyCode, 9u);
    EXPECT_EQ(combo(0).modifiers, 0x300u);
    EXPECT_EQ(combo(1).keyCode, 9u);
    EXPECT_EQ(combo(1).modifiers, 0x1100u);
    EXPECT_EQ(combo(2).keyCode, 11u);
    EXPECT_EQ(combo(2).modifiers, 0x300u);
    for (const auto& row : table)
        EXPECT_FALSE(row.registered);
}

TEST(HotKeyCenter, AllRegisteredGetIdsOneToThreeAndNoAlert) {
    Center c;
    FakePrompts prompts;
    QList<int> opened;
    const auto status = HotKeys::registerFixed(
        *c.center, [&](int row) { opened.append(row); }, prompts);
    ASSERT_EQ(status.size(), 3);
    for (const auto& row : status)
        EXPECT_TRUE(row.registered);
    // Ids are handed out from 1 upward in table order, so row n gets id n+1.
    EXPECT_EQ(c.center->registeredIDs(), (QList<quint32>{1, 2, 3}));
    EXPECT_TRUE(prompts.asked.isEmpty());

    // Presses run their action later on the main loop, never inside the key event.
    c.backend->press(2);
    EXPECT_TRUE(opened.isEmpty());
    // A one-millisecond wait runs the event loop, which delivers the queued press.
    QTest::qWait(1);
    EXPECT_EQ(opened, QList<int>{1});
    c.backend->press(3);
    c.backend->press(1);
    c.backend->press(99); // no such registration: nothing happens
    QTest::qWait(1);
    // Delivery follows press order: ids 3 and 1 map to rows 2 and 0, and id 99 adds nothing.
    EXPECT_EQ(opened, (QList<int>{1, 2, 0}));
}

TEST(HotKeyCenter, TakenCombinationsAreReportedAndTheOthersStillWork) {
    struct Case {
        QList<int> takenRows;
        QList<bool> registered;
        QString info; // empty: no alert
    };
    const QString tail =
        QStringLiteral(" 已被其他应用占用。请退出 Clipy 等应用后重新打开 Tessarin。");
    const QList<Case> cases = {
        {{0}, {false, true, true}, QStringLiteral("Super+Shift+V（主菜单）") + tail},
        {{0, 1},
         {false, false, true},
         QStringLiteral("Super+Shift+V（主菜单）、Ctrl+Super+V（仅历史记录）") + tail},
        {{2}, {true, true, false}, QStringLiteral("Super+Shift+B（仅片段）") + tail},
        {{}, {true, true, true}, QString()},
    };
    // Each case gets a fresh Center, so ids restart at 1 and taken lists don't carry over.
    for (const auto& t : cases) {
        Center c;
        for (int row : t.takenRows)
            c.backend->taken.append(combo(row));
        FakePrompts prompts;
        QList<int> opened;
        const auto status = HotKeys::registerFixed(
            *c.center, [&](int row) { opened.append(row); }, prompts);
        QList<bool> registered;
        for (const auto& row : status)
            registered.append(row.registered);
        EXPECT_EQ(registered, t.registered);
        if (t.info.isEmpty()) {
            EXPECT_TRUE(prompts.asked.isEmpty());
        } else {
            ASSERT_EQ(prompts.asked.size(), 1);
            EXPECT_EQ(prompts.asked[0].kind, QStringLiteral("alert"));
            EXPECT_EQ(prompts.asked[0].texts,
                      (QStringList{QStringLiteral("部分快捷键注册失败"), t.info}));
        }
        // A refused combination still used up its id; the rest keep theirs and fire.
        EXPECT_EQ(c.backend->attempts, (QList<quint32>{1, 2, 3}));
        // nextID of 4 shows the counter moved past all three attempts, refused ones included.
        EXPECT_EQ(c.center->nextID(), 4u);
        for (quint32 id = 1; id <= 3; ++id)
            c.backend->press(id);
        QTest::qWait(1);
        QList<int> expected;
        // Pressing ids 1 to 3 in order should open exactly the registered rows, in row order.
        for (int row = 0; row < 3; ++row)
            if (t.registered[row]) expected.append(row);
        EXPECT_EQ(opened, expected);
    }
}

TEST(HotKeyCenter, WithoutAnEventHandlerEverythingFailsAndNoIdIsUsed) {
    Center c;
    // With canReceive off, registration gives up before the backend is ever asked. No id is spent,
    // and all three rows go into the one alert.
    c.backend->canReceive = false;
    FakePrompts prompts;
    const auto status = HotKeys::registerFixed(
        *c.center, [](int) {}, prompts);
    for (const auto& row : status)
        EXPECT_FALSE(row.registered);
    EXPECT_TRUE(c.backend->attempts.isEmpty());
    EXPECT_EQ(c.center->nextID(), 1u);
    ASSERT_EQ(prompts.count(QStringLiteral("alert")), 1);
    // The second alert text starts with all three rows joined in table order, followed by the
    // shared explanation.
    EXPECT_TRUE(prompts.asked[0].texts[1].startsWith(QStringLiteral(
        "Super+Shift+V（主菜单）、Ctrl+Super+V（仅历史记录）、Super+Shift+B（仅片段） ")));
}

TEST(HotKeyCenter, DiscardingTheCenterGivesEveryRegistrationBack) {
    Center c;
    QList<quint32> given;
    c.backend->unregisteredLog = &given;
    // Row 1 is refused, so id 2 is used up but never registered. Only ids 1 and 3 should be given
    // back when the center goes away.
    c.backend->taken.append(combo(1));
    int fired = 0;
    for (int row = 0; row < 3; ++row)
        c.center->registerHotKey(combo(row), [&] { ++fired; });
    c.backend->press(1);
    c.center.reset(); // the press queued before must not reach a center that is gone
    QTest::qWait(1);
    // The press of id 1 was queued before reset; fired staying 0 shows the queued delivery is
    // dropped once the center is destroyed.
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(given, (QList<quint32>{1, 3}));
}

} // namespace
