#include "platform/freedesktop/GSettingsCustomShortcuts.h"
#include "services/HotKeyRouteRules.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;

const QString listSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
const QString entrySchema =
    QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
const QString folder =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// The gsettings tool, another reader and writer of the same settings.
QString gsettings(const QStringList& args) {
    QProcess tool;
    tool.start(QStringLiteral("gsettings"), args);
    if (!tool.waitForFinished(10000) || tool.exitCode() != 0) {
        ADD_FAILURE() << "gsettings " << args.join(u' ').toStdString() << ": "
                      << tool.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

QString entry(const QString& path, const char* key) {
    return gsettings({QStringLiteral("get"), entrySchema + u':' + path, QString::fromLatin1(key)});
}

// Written into a keyfile below this test's own XDG_CONFIG_HOME, never into the user's dconf.
TEST(GSettingsCustomShortcuts, OursAreAddedOnceAndTheUsersEntriesStay) {
    qputenv("GSETTINGS_BACKEND", "keyfile");
    ASSERT_TRUE(QDir::home().path().contains(QStringLiteral("tessarin-test")))
        << "the test main gives every test binary a temporary HOME";

    // The user's own shortcut, and a broken entry GSettings could not even open. Written
    // before this process reads the keyfile, which it then keeps in memory.
    const QString custom0 = folder + QStringLiteral("custom0/");
    gsettings({"set", entrySchema + u':' + custom0, "name", "'终端'"});
    gsettings({"set", entrySchema + u':' + custom0, "command", "'gnome-terminal'"});
    gsettings({"set", entrySchema + u':' + custom0, "binding", "'<Super>t'"});
    gsettings({"set", listSchema, "custom-keybindings", "['" + custom0 + "', '/broken//path/']"});

    ASSERT_STREQ(G_OBJECT_TYPE_NAME(g_settings_backend_get_default()), "GKeyfileSettingsBackend");
    GSettingsCustomShortcuts settings;
    ASSERT_TRUE(settings.available()) << "gnome-settings-daemon-common is missing";
    const QList<CustomShortcut> before = settings.list();
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before[0], (CustomShortcut{custom0, "终端", "gnome-terminal", "<Super>t"}));

    const QString program = QStringLiteral("/opt/李雷's apps/tessarin");
    const auto missing = HotKeyRouteRules::missingGnomeShortcuts(before, program);
    ASSERT_EQ(missing.size(), 3);
    EXPECT_EQ(settings.add(missing), std::nullopt);
    EXPECT_TRUE(QFile::exists(QDir::homePath() + "/.config/glib-2.0/settings/keyfile"));

    const QString list = QStringLiteral("['%1', '/broken//path/', '%2tessarin-main/', "
                                        "'%2tessarin-history/', '%2tessarin-snippets/']")
                             .arg(custom0, folder);
    EXPECT_EQ(gsettings({"get", listSchema, "custom-keybindings"}), list);
    EXPECT_EQ(entry(custom0, "command"), QStringLiteral("'gnome-terminal'"));
    const QString history = folder + QStringLiteral("tessarin-history/");
    EXPECT_EQ(entry(history, "name"), QStringLiteral("'Tessarin 仅历史记录'"));
    EXPECT_EQ(entry(history, "binding"), QStringLiteral("'<Control><Super>v'"));
    EXPECT_EQ(entry(history, "command"),
              QStringLiteral("\"'/opt/李雷'\\\\''s apps/tessarin' --menu history\""));

    // Read back, everything is there and nothing is missing any more.
    const QList<CustomShortcut> after = settings.list();
    ASSERT_EQ(after.size(), 4);
    EXPECT_EQ(after[2].command, missing[1].command);
    EXPECT_TRUE(HotKeyRouteRules::missingGnomeShortcuts(after, program).isEmpty());

    // Adding an entry that is listed already rewrites it but lists it once.
    EXPECT_EQ(settings.add({missing[0]}), std::nullopt);
    EXPECT_EQ(gsettings({"get", listSchema, "custom-keybindings"}), list);
}

} // namespace
