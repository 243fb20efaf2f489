#include "app/SingleInstance.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;

TEST(SingleInstance, ALaterStartReachesTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    SingleInstance second(path);
    EXPECT_FALSE(second.notifyRunning(100)); // nobody runs yet

    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    int reopened = 0;
    QObject::connect(&running, &SingleInstance::reopenRequested, [&] { ++reopened; });
    EXPECT_TRUE(second.notifyRunning(100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened == 1; }, 2000));
}

TEST(SingleInstance, ASocketLeftByACrashIsTakenOver) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance instance(path);
    EXPECT_FALSE(instance.notifyRunning(100));
    EXPECT_TRUE(instance.listen());
}
