#include "support/DesktopSupport.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

// Every test binary runs with its own empty HOME and XDG folders, so nothing a test
// writes touches the user's settings, data or downloads. Child processes a test starts
// (often killed on purpose) share their parent's folders, which the parent removes.
int main(int argc, char** argv) {
    std::optional<QTemporaryDir> home;
    if (qEnvironmentVariableIsEmpty("TESSARIN_KEEP_HOME")) {
        home.emplace(QDir::tempPath() + QStringLiteral("/tessarin-test-XXXXXX"));
        qputenv("HOME", home->path().toUtf8());
        qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/.local/share")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/.config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (home->path() + QStringLiteral("/.cache")).toUtf8());
        qputenv("TESSARIN_KEEP_HOME", "1");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tessarin"));
    QApplication::setApplicationName(QStringLiteral("Tessarin"));
    if (const QString out = qEnvironmentVariable(tessarin::test::textWindowOutVariable);
        !out.isEmpty())
        return tessarin::test::runTextWindow(out);
    return RUN_ALL_TESTS();
}
