// The real program opens its settings window on the real desktop: a second start reaches the
// running one, which shows the window; a picture of it is kept for people to look at.
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"
#include "support/WindowSearch.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

using namespace tessarin::test;

TEST(SettingsDesktop, SecondStartShowsTheSettingsWindow) {
    TessarinProcess app;
    ASSERT_TRUE(app.start());
    // Once it listens for later starts, a second start reaches it and shows the settings.
    ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();
    QProcess second;
    second.setProcessEnvironment(app.environment());
    second.start(QStringLiteral(TESSARIN_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 0);
    QString window;
    ASSERT_TRUE(waitUntil([&] {
        return !(window = visibleWindowsNamed(QStringLiteral("Tessarin 设置")).value(0)).isEmpty();
    })) << app.logText().toStdString();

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

    EXPECT_TRUE(app.stop());
    EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")))
        << app.logText().toStdString();
}

// With the tray icon switched off, nothing of Tessarin is on screen once the settings close;
// the footer says a start from the applications menu brings them back. It must.
TEST(SettingsDesktop, WithoutTheTrayIconAStartFromTheLauncherReopensTheSettings) {
    TessarinProcess app;
    app.setSetting(QStringLiteral("showsStatusItem"), false);
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();
    const auto startAgain = [&] {
        // As the desktop entry does: the program with no argument.
        QProcess second;
        second.setProcessEnvironment(app.environment());
        second.start(QStringLiteral(TESSARIN_BINARY), {});
        return second.waitForFinished(20000) && second.exitCode() == 0;
    };
    const auto settingsWindow = [] {
        return visibleWindowsNamed(QStringLiteral("Tessarin 设置")).value(0);
    };
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(startAgain());
        QString window;
        ASSERT_TRUE(waitUntil([&] { return !(window = settingsWindow()).isEmpty(); }))
            << app.logText().toStdString();
        runProgram(QStringLiteral("xdotool"),
                   {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                    QStringLiteral("key"), QStringLiteral("ctrl+w")});
        // Closed, the program is still running but shows nothing at all.
        ASSERT_TRUE(waitUntil([&] { return app.visibleWindows() == 0; }));
        EXPECT_EQ(app.process.state(), QProcess::Running);
    }
    EXPECT_TRUE(app.stop());
}
