#include "platform/freedesktop/KwinInterfaceGrant.h"
#include "platform/freedesktop/DesktopEntries.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;

// The entry KWin reads runs exactly this program and asks for both interfaces; writing it
// again changes nothing, a program moved elsewhere gets the entry rewritten.
TEST(KwinInterfaceGrant, TheUserEntryNamesThisProgramAndIsWrittenOnlyWhenItChanges) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("applications/tessarin-build-tree.desktop"));
    const QString program = dir.filePath(QStringLiteral("build dir/tessarin"));
    EXPECT_TRUE(KwinInterfaceGrant::writeUserEntry(program, file));
    EXPECT_FALSE(KwinInterfaceGrant::writeUserEntry(program, file));

    const auto entry = DesktopEntries::mainGroup(file);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value(QStringLiteral("Exec")), QStringLiteral("\"") + program + u'"');
    EXPECT_EQ(entry->value(QStringLiteral("X-KDE-Wayland-Interfaces")),
              QStringLiteral("org_kde_kwin_fake_input,org_kde_plasma_window_management"));
    EXPECT_EQ(entry->value(QStringLiteral("NoDisplay")), QStringLiteral("true"));

    EXPECT_TRUE(KwinInterfaceGrant::writeUserEntry(dir.filePath(QStringLiteral("other")), file));
    EXPECT_EQ(DesktopEntries::mainGroup(file)->value(QStringLiteral("Exec")),
              QStringLiteral("\"") + dir.filePath(QStringLiteral("other")) + u'"');
}

} // namespace
