#include "app/SingleInstance.h"

#include <QFileInfo>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessarin;

TEST(SingleInstance, ALaterStartHandsItsRequestToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    SingleInstance second(path);
    EXPECT_FALSE(second.notifyRunning(InstanceRequest::reopen, 100)); // nobody runs yet

    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    QList<InstanceRequest> requested;
    QObject::connect(&running, &SingleInstance::requested,
                     [&](InstanceRequest request) { requested.append(request); });
    const QList<InstanceRequest> sent = {InstanceRequest::reopen, InstanceRequest::historyMenu,
                                         InstanceRequest::transfer};
    for (InstanceRequest request : sent) {
        // The later start waits for the answer in another process; here, another thread.
        auto handed = std::async(std::launch::async,
                                 [&] { return second.notifyRunning(request, 1000); });
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return handed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            2000));
        EXPECT_TRUE(handed.get());
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return requested == sent; }, 2000));
}

TEST(SingleInstance, AnythingButOneKnownLineIsIgnored) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    int requests = 0;
    QObject::connect(&running, &SingleInstance::requested, [&] { ++requests; });
    const struct {
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"menu everything\n", "unknown\n"},
        {"settings", ""},                  // no end of line: dropped after a while
        {QByteArray(100, 'x') + '\n', ""}, // longer than any request
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent.left(20).toStdString());
        QLocalSocket client;
        client.connectToServer(path);
        ASSERT_TRUE(client.waitForConnected(1000));
        client.write(c.sent);
        ASSERT_TRUE(client.waitForBytesWritten(1000));
        QByteArray answer;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                answer += client.readAll();
                return answer.endsWith('\n') || client.state() != QLocalSocket::ConnectedState;
            },
            4000));
        EXPECT_EQ(answer, c.answer);
    }
    QTest::qWait(50);
    EXPECT_EQ(requests, 0);
}

// Only this user may reach the socket: its mode keeps other users out even where the folder
// around it lets them in (the /tmp fallback).
TEST(SingleInstance, OtherUsersCannotReachTheSocket) {
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    SingleInstance running(path);
    ASSERT_TRUE(running.listen());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;

    if (::getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    int requests = 0;
    QObject::connect(&running, &SingleInstance::requested, [&] { ++requests; });
    const QByteArray socketPath = QFile::encodeName(path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another user ("nobody") tries to open a menu: 0 when refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(0);
        (void)!::write(fd, "menu history\n", 13);
        char answer[16] = {};
        const ssize_t got = ::read(fd, answer, sizeof answer);
        ::_exit(got > 0 ? 1 : 0);
    }
    int status = 0;
    // The server side runs in this process: keep its event loop turning while the child tries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 5000));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QTest::qWait(50);
    EXPECT_EQ(requests, 0);
}
