#include "app/SingleInstance.h"

#include "support/ChildProcesses.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessarin;

namespace {

constexpr char socketVariable[] = "TESSARIN_INSTANCE_SOCKET";

void say(const char* line) {
    std::printf("instance: %s\n", line);
    std::fflush(stdout);
}

} // namespace

TEST(SingleInstance, ALaterStartHandsItsRequestToTheRunningOne) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    SingleInstance running(path);
    EXPECT_FALSE(running.notifyRunning(InstanceRequest::reopen, 100)); // nobody runs yet
    EXPECT_EQ(running.lockPath(), dir.filePath(QStringLiteral("tessarin.lock")));
    ASSERT_TRUE(running.listen());

    SingleInstance second(path);
    EXPECT_FALSE(second.listen()); // the lock is the running one's
    QList<InstanceRequest> requested;
    QObject::connect(&running, &SingleInstance::requested,
                     [&](InstanceRequest request) { requested.append(request); });
    const QList<InstanceRequest> sent = {InstanceRequest::reopen, InstanceRequest::historyMenu,
                                         InstanceRequest::transfer};
    for (InstanceRequest request : sent) {
        // The later start waits for the answer in another process; here, another thread.
        auto handed =
            std::async(std::launch::async, [&] { return second.notifyRunning(request, 1000); });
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

// Without $XDG_RUNTIME_DIR the socket and the lock go into a folder of this user's alone in
// the temporary folder, made 0700 when missing. One planted under that name (by another user,
// or open to others) is left alone, and the user's own cache folder serves instead; only
// when neither can be had is there no socket, and a reason naming both.
TEST(SingleInstance, FallbackFolderIsPrivateOrAnotherOneIsUsed) {
    QTemporaryDir tmp;
    QTemporaryDir cache;
    const QByteArray oldTmp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray oldCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", oldTmp);
        qputenv("XDG_RUNTIME_DIR", oldRuntime);
        qputenv("XDG_CACHE_HOME", oldCache);
    });
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.filePath(QStringLiteral("c"))));
    qunsetenv("XDG_RUNTIME_DIR");
    const QString home = cache.filePath(QStringLiteral("c/tessarin"));
    EXPECT_EQ(SingleInstance::homeFallbackFolder(), home);
    const QString folder = SingleInstance::privateFallbackFolder();
    EXPECT_EQ(folder, tmp.path() + QStringLiteral("/tessarin-%1").arg(::getuid()));
    const QByteArray native = QFile::encodeName(folder);

    const mode_t mask = ::umask(0277); // would leave the owner unable to enter
    SingleInstance::Location location = SingleInstance::defaultLocation();
    ::umask(mask);
    EXPECT_EQ(location.problem, QString());
    EXPECT_EQ(location.socketPath, folder + QStringLiteral("/tessarin.socket"));
    struct stat info {};
    ASSERT_EQ(::lstat(native.constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << info.st_mode;
    SingleInstance running(location.socketPath);
    ASSERT_TRUE(running.listen()); // and usable
    EXPECT_EQ(SingleInstance::defaultLocation().socketPath, location.socketPath);

    QTemporaryDir elsewhere;
    const struct {
        const char* what;
        std::function<int()> plant;
        const char* problem;
    } planted[] = {
        {"a folder others may enter", [&] { return ::mkdir(native.constData(), 0755); },
         "的权限是 755"},
        {"a link to a private folder",
         [&] { return ::symlink(QFile::encodeName(elsewhere.path()), native.constData()); },
         "不是文件夹，而是链接或文件"},
        {"a file", [&] { return ::mknod(native.constData(), S_IFREG | 0600, 0); },
         "不是文件夹，而是链接或文件"},
        {"another user's folder",
         [&] {
             if (::getuid() != 0) return -2; // only root can give it away
             return ::mkdir(native.constData(), 0700) | ::chown(native.constData(), 65534, 65534);
         },
         "属于另一个用户（uid 65534）"},
    };
    for (const auto& c : planted) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        ::unlink(native.constData());
        const int planting = c.plant();
        if (planting == -2) continue;
        ASSERT_EQ(planting, 0);
        struct stat before {};
        ASSERT_EQ(::lstat(native.constData(), &before), 0);
        QDir(home).removeRecursively();
        location = SingleInstance::defaultLocation();
        EXPECT_EQ(location.problem, QString());
        EXPECT_EQ(location.socketPath, home + QStringLiteral("/tessarin.socket"));
        ASSERT_EQ(::lstat(QFile::encodeName(home).constData(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u) << std::oct << info.st_mode;
        struct stat after {};
        ASSERT_EQ(::lstat(native.constData(), &after), 0); // left as it was
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_uid, before.st_uid);

        // The cache folder taken too (here: a file in its place): no socket, and why.
        QDir(home).removeRecursively();
        {
            QFile file(home);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        location = SingleInstance::defaultLocation();
        EXPECT_EQ(location.socketPath, QString());
        EXPECT_TRUE(location.problem.startsWith(
            QStringLiteral("Tessarin 找不到只属于你的文件夹来确保只运行一份：")))
            << location.problem.toStdString();
        EXPECT_TRUE(location.problem.contains(QString::fromUtf8(c.problem)))
            << location.problem.toStdString();
        EXPECT_TRUE(location.problem.contains(folder)) << location.problem.toStdString();
        EXPECT_TRUE(location.problem.contains(home)) << location.problem.toStdString();
        QFile::remove(home);
    }
}

// Starts made at the same moment (login autostart and a click) leave exactly one instance,
// which the others hand their request to; a socket left by a killed instance is taken over.
TEST(SingleInstance, StartsAtTheSameMomentLeaveExactlyOneInstance) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tessarin.socket"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(socketVariable), path);
    test::ChildProcesses children;
    struct Start {
        QProcess* process;
        QByteArray output;
    };
    // Starts `count` processes, lets them all go at once, and returns them once each has
    // become the instance or handed its request over.
    const auto startTogether = [&](int count) {
        std::vector<Start> starts;
        for (int i = 0; i < count; ++i)
            starts.push_back(
                {&children.start(QCoreApplication::applicationFilePath(),
                                 {QStringLiteral("--gtest_filter=SingleInstanceChild.*"),
                                  QStringLiteral("--gtest_also_run_disabled_tests")},
                                 env),
                 {}});
        const auto allSay = [&](const QList<QByteArray>& lines) {
            return QTest::qWaitFor(
                [&] {
                    bool all = true;
                    for (Start& start : starts) {
                        start.output += start.process->readAllStandardOutput();
                        all = all && std::any_of(lines.begin(), lines.end(), [&](auto& line) {
                                  return start.output.contains("instance: " + line + '\n');
                              });
                    }
                    return all;
                },
                30000);
        };
        EXPECT_TRUE(allSay({"ready"}));
        for (Start& start : starts)
            start.process->write("go\n");
        EXPECT_TRUE(allSay({"primary", "handed"}));
        return starts;
    };
    const auto isPrimary = [](const Start& start) {
        return start.output.contains("instance: primary\n");
    };

    for (const int count : {4, 3}) {
        SCOPED_TRACE(count);
        std::vector<Start> starts = startTogether(count);
        ASSERT_EQ(std::count_if(starts.begin(), starts.end(), isPrimary), 1);
        Start& primary = *std::find_if(starts.begin(), starts.end(), isPrimary);
        // Every other start's request reached it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                primary.output += primary.process->readAllStandardOutput();
                return primary.output.count("instance: took historyMenu\n") == count - 1;
            },
            5000))
            << primary.output.toStdString();
        for (const Start& start : starts)
            if (start.process != primary.process) {
                EXPECT_TRUE(start.process->waitForFinished(5000));
                EXPECT_EQ(start.process->exitCode(), 0);
            }
        if (count == 4) {
            // Killed: it leaves its socket behind, which the next starts must take over.
            ::kill(pid_t(primary.process->processId()), SIGKILL);
            EXPECT_TRUE(primary.process->waitForFinished(5000));
            EXPECT_TRUE(QFileInfo(path).exists());
        } else {
            primary.process->closeWriteChannel();
            EXPECT_TRUE(primary.process->waitForFinished(5000));
            EXPECT_EQ(primary.process->exitCode(), 0);
        }
    }
}

// Run only as a child of the test above: starts as the program does when told to on its
// input, then either says it handed its request over or serves as the instance until its
// input ends.
TEST(SingleInstanceChild, DISABLED_StartsAsTheProgramDoes) {
    const QString path = qEnvironmentVariable(socketVariable);
    ASSERT_FALSE(path.isEmpty());
    say("ready");
    char go[3] = {};
    ASSERT_EQ(::read(STDIN_FILENO, go, sizeof go), 3);
    SingleInstance instance(path);
    if (instance.notifyRunning(InstanceRequest::historyMenu, 5000)) {
        say("handed");
        return;
    }
    QThread::msleep(200); // the program starts its toolkit before it listens
    ASSERT_TRUE(instance.listen());
    say("primary");
    QObject::connect(&instance, &SingleInstance::requested, [](InstanceRequest request) {
        say(request == InstanceRequest::historyMenu ? "took historyMenu" : "took another");
    });
    EXPECT_TRUE(QTest::qWaitFor(
        [] {
            pollfd input{STDIN_FILENO, POLLIN, 0};
            return ::poll(&input, 1, 0) > 0;
        },
        60000));
}
