/*
 * Tests AutostartEntry, which writes or removes an autostart desktop file for a program. execValue
 * turns a program path into the quoted Exec value, or refuses it. setEnabled writes or deletes the
 * file and returns an error text only on failure. isEnabled reads the file back and treats a
 * switched-off entry as disabled. The tests use both the default per-user file and explicit paths
 * inside temporary folders.
 */
#include "platform/freedesktop/AutostartEntry.h"

#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tessarin::AutostartEntry;

namespace {

// Returns an empty string when the file cannot be opened, so a missing file makes the later
// contains checks fail rather than crash.
QString readText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(AutostartEntry, ExecRunsExactlyTheProgramWhateverItsPathHolds) {
    // Each program path is paired with the expected Exec value, or with nullopt where the path
    // must be refused: one with a newline, a relative one, and an empty one. A percent sign is
    // doubled.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"/usr/bin/tessarin", R"("/usr/bin/tessarin")"},
        {"/home/a b/build/tessarin", R"("/home/a b/build/tessarin")"},
        // Quote, backquote and dollar take a backslash inside the quotes; the value's own
        // escaping then doubles every backslash.
        {R"(/tmp/x"y`z$HOME/t)", R"("/tmp/x\\"y\\`z\\$HOME/t")"},
        {R"(/tmp/back\slash)", R"("/tmp/back\\\\slash")"},
        {"/tmp/100%/tessarin", R"("/tmp/100%%/tessarin")"},
        {"/tmp/new\nline", std::nullopt},
        {"relative/tessarin", std::nullopt},
        {"", std::nullopt},
    };
    // The program path is streamed into each failure, so a mismatch names its case.
    for (const auto& [program, exec] : cases)
        EXPECT_EQ(AutostartEntry::execValue(program), exec) << program.toStdString();
}

TEST(AutostartEntry, WritesAndRemovesTheEntryOfTheRunningProgram) {
    // The default file is the user's (a temporary HOME in tests).
    EXPECT_EQ(AutostartEntry::defaultFile(),
              QDir::homePath() + "/.config/autostart/tessarin.desktop");
    AutostartEntry entry;
    EXPECT_EQ(entry.file(), AutostartEntry::defaultFile());
    EXPECT_FALSE(entry.isEnabled());

    // nullopt means success; any returned string is the error text.
    EXPECT_EQ(entry.setEnabled(true), std::nullopt);
    EXPECT_TRUE(entry.isEnabled());
    const QString text = readText(entry.file());
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));
    EXPECT_TRUE(text.contains("\nExec=\"" + QCoreApplication::applicationFilePath() + "\"\n"))
        << text.toStdString();

    EXPECT_EQ(entry.setEnabled(false), std::nullopt);
    EXPECT_FALSE(QFile::exists(entry.file()));
    EXPECT_FALSE(entry.isEnabled());
    // Switching off an entry whose file no longer exists still reports success.
    EXPECT_EQ(entry.setEnabled(false), std::nullopt); // already off
}

TEST(AutostartEntry, SwitchedOffEntriesAndFailuresAreReported) {
    QTemporaryDir dir;
    const QString file = dir.filePath("autostart/tessarin.desktop");
    // The program and file are given explicitly, so the file lives in the temporary folder and not
    // under HOME.
    AutostartEntry entry("/opt/tessarin/bin/tessarin", file);
    // The folder must exist before the hand-written files go in. An entry with Hidden=true, and
    // one with X-GNOME-Autostart-enabled=false, each count as disabled even though the file
    // exists.
    QDir().mkpath(dir.filePath("autostart"));
    for (const char* text : {"[Desktop Entry]\nExec=x\nHidden=true\n",
                             "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n"}) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        EXPECT_FALSE(entry.isEnabled()) << text;
    }
    EXPECT_EQ(entry.setEnabled(true), std::nullopt); // replaces the switched-off entry
    EXPECT_TRUE(entry.isEnabled());
    EXPECT_TRUE(readText(file).contains("\nExec=\"/opt/tessarin/bin/tessarin\"\n"));

    // A file where the folder should be: the error says so and nothing claims success.
    QFile blocker(dir.filePath("blocked"));
    // An empty regular file named "blocked" makes it impossible to create any folder beneath that
    // path, so setEnabled must fail.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    AutostartEntry blocked("/usr/bin/tessarin", dir.filePath("blocked/autostart/t.desktop"));
    const auto error = blocked.setEnabled(true);
    ASSERT_TRUE(error.has_value());
    // The error text must include the blocking path, and the entry must still read as disabled.
    EXPECT_TRUE(error->contains(dir.filePath("blocked"))) << error->toStdString();
    EXPECT_FALSE(blocked.isEnabled());
}
