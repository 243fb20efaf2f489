/*
 * Checks `DesktopEntries::locate`, which finds the desktop entry for a window name across folders
 * searched in the given order, user folder first. Entries are matched by `StartupWMClass` in the
 * main group or by file id. A user file with the same id shadows the system one, even when it
 * hides it.
 */
#include "platform/freedesktop/DesktopEntries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using tessarin::DesktopEntries::locate;

// `ASSERT_TRUE` in a void helper returns only from the helper, so the calling test continues after
// a failed write.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(DesktopEntries, FindsByWindowClassThenFileId) {
    QTemporaryDir user, system;
    const QString u = user.path(), s = system.path();
    writeFile(s + "/org.keepassxc.KeePassXC.desktop",
              "[Desktop Entry]\nName=KeePassXC\nStartupWMClass=KeePassXC\n");
    writeFile(s + "/kde/org.kde.kate.desktop", "[Desktop Entry]\nName=Kate\n");
    writeFile(s + "/firefox-esr.desktop",
              "[Desktop Action new]\nStartupWMClass=Wrong\n[Desktop Entry]\nName=Firefox\n");
    writeFile(s + "/gone.desktop", "[Desktop Entry]\nStartupWMClass=Gone\n");
    // `Hidden=true` under the same file id as the system entry removes "Gone" altogether.
    writeFile(u + "/gone.desktop", "[Desktop Entry]\nHidden=true\n");
    writeFile(u + "/firefox-esr.desktop", "[Desktop Entry]\nStartupWMClass=Firefox-esr\n");
    const QStringList folders{u, s};

    EXPECT_EQ(locate("KeePassXC", folders), s + "/org.keepassxc.KeePassXC.desktop");
    EXPECT_EQ(locate("org.keepassxc.KeePassXC", folders), s + "/org.keepassxc.KeePassXC.desktop");
    // A file in the `kde/` subfolder has the file id `kde-org.kde.kate`.
    EXPECT_EQ(locate("kde-org.kde.kate", folders), s + "/kde/org.kde.kate.desktop");
    EXPECT_EQ(locate("Firefox-esr", folders), u + "/firefox-esr.desktop"); // user's shadows
    // A lowercase name still finds the mixed-case entry.
    EXPECT_EQ(locate("keepassxc", folders), s + "/org.keepassxc.KeePassXC.desktop");
    EXPECT_EQ(locate("Wrong", folders), std::nullopt);
    EXPECT_EQ(locate("Gone", folders), std::nullopt); // the user deleted it
    EXPECT_EQ(locate("", folders), std::nullopt);
}

} // namespace
