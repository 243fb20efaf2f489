// The real program opens its settings window on the real desktop: a second start reaches the
// running one, which shows the window; a picture of it is kept for people to look at.
#include "support/DesktopSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tessarin::test;

QString visibleWindowNamed(const QString& name) {
    return runProgram(QStringLiteral("xdotool"),
                      {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                       QStringLiteral("--name"), name})
        .split(u'\n', Qt::SkipEmptyParts)
        .value(0);
}

} // namespace

TEST(SettingsDesktop, SecondStartShowsTheSettingsWindow) {
    QTemporaryDir home;
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    const QString log = home.filePath(QStringLiteral("tessarin.log"));

    QProcess app;
    app.setProcessEnvironment(env);
    app.setStandardErrorFile(log);
    app.start(QStringLiteral(TESSARIN_BINARY), {});
    ASSERT_TRUE(app.waitForStarted(5000));
    // Once it listens for later starts, a second start reaches it and shows the settings.
    ASSERT_TRUE(waitUntil([&] {
        return QFile::exists(runtime + QStringLiteral("/tessarin.socket"));
    })) << readText(log).toStdString();
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSARIN_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        return !(window = visibleWindowNamed(QStringLiteral("Tessarin 设置"))).isEmpty();
    })) << readText(log).toStdString();

    const QString geometry =
        runProgram(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), window});
    EXPECT_TRUE(geometry.contains(QStringLiteral("580x"))) << geometry.toStdString();
    const QString folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR) + QStringLiteral("/settings");
    QDir().mkpath(folder);
    int exitCode = -1;
    runProgram(
        QStringLiteral("import"),
        {QStringLiteral("-window"), window, folder + QStringLiteral("/settings-desktop.png")},
        &exitCode);
    EXPECT_EQ(exitCode, 0);

    app.terminate();
    EXPECT_TRUE(app.waitForFinished(8000));
    EXPECT_FALSE(readText(log).contains(QStringLiteral("ERROR: AddressSanitizer")))
        << readText(log).toStdString();
}
