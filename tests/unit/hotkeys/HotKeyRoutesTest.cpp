/*
 * Tests how the program chooses a route for each fixed hot key. HotKeySession reads the
 * environment to tell whether the session is Wayland and whether it is GNOME. The pure
 * HotKeyRouting functions turn a session, the X11 grab results, an optional portal answer and
 * GNOME's custom shortcut list into one row per hot key, holding its route, displayed keys and
 * launch command. They also build that command and translate combinations between portal, GNOME
 * and display forms. HotKeyRoutes wires those functions to fake portal and GNOME settings objects,
 * asks the portal on start, and recomputes its rows, emitting changed, when answers or additions
 * arrive.
 */
#include "services/HotKeyRoutes.h"

#include "support/FakeCustomShortcutSettings.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/KeyNames.h"

#include <QProcess>
#include <QTest>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using test::FakeCustomShortcutSettings;
using test::FakeGlobalShortcuts;

// An absolute path. menuCommand returns nothing for a bare name, as the last test of commands
// shows.
const QString program = QStringLiteral("/usr/bin/tessarin");
// The entries added for the program are expected at this prefix followed by tessarin-<name>/.
const QString gnomeFolder =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

// Starts from an empty environment, so nothing from the test process's own variables affects the
// session detection.
QProcessEnvironment environment(const QList<std::pair<QString, QString>>& values) {
    QProcessEnvironment env;
    for (const auto& [name, value] : values)
        env.insert(name, value);
    return env;
}

// Copies the fixed table and overlays only the registered flags; registered needs one entry per
// table row (three).
QList<HotKeyStatus> grabs(QList<bool> registered) {
    QList<HotKeyStatus> status = HotKeys::fixedCombinations();
    for (int row = 0; row < status.size(); ++row)
        status[row].registered = registered[row];
    return status;
}

QList<HotKeyRoute> routesOf(const QList<HotKeyRouteRow>& rows) {
    QList<HotKeyRoute> routes;
    for (const auto& row : rows)
        routes.append(row.route);
    return routes;
}

QStringList keysOf(const QList<HotKeyRouteRow>& rows) {
    QStringList keys;
    for (const auto& row : rows)
        keys.append(row.keys);
    return keys;
}

TEST(HotKeyRouting, SessionComesFromTheEnvironment) {
    struct Case {
        QList<std::pair<QString, QString>> env;
        HotKeySession session;
    };
    // The first session field is Wayland and the second GNOME. WAYLAND_DISPLAY alone is enough for
    // Wayland, "ubuntu:GNOME" counts as GNOME because it is a colon-separated list, and the KDE
    // case also sets a third field.
    const Case cases[] = {
        {{}, {false, false}},
        {{{"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}}, {false, true}},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}}, {true, true}},
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_CURRENT_DESKTOP", "sway"}}, {true, false}},
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "KDE"}}, {true, false, true}},
        // Names that only contain the word are other desktops.
        {{{"XDG_SESSION_TYPE", "wayland"}, {"XDG_CURRENT_DESKTOP", "GNOME-Flashback2"}},
         {true, false}},
    };
    for (const Case& c : cases) {
        const HotKeySession session = HotKeySession::fromEnvironment(environment(c.env));
        // The environment's size is streamed as a label, to tell failing cases apart.
        EXPECT_EQ(session, c.session) << c.env.size();
    }
    // GNOME shortcuts are offered only when the session is both Wayland and GNOME. Among the cases
    // here, the portal is used for Wayland outside GNOME.
    EXPECT_FALSE((HotKeySession{false, true}).offersGnomeShortcuts());
    EXPECT_TRUE((HotKeySession{true, true}).offersGnomeShortcuts());
    EXPECT_FALSE((HotKeySession{false, false}).usesPortal());
    EXPECT_TRUE((HotKeySession{true, false}).usesPortal());
}

TEST(HotKeyRouting, EachSessionAndWhatItOffersGivesOneRoutePerHotKey) {
    const HotKeySession x11{false, false}, gnomeX11{false, true}, gnome{true, true},
        kde{true, false};
    const QMap<QString, QString> allBound = {
        {"main", "Meta+Shift+V"}, {"history", "Meta+Ctrl+V"}, {"snippets", "Meta+Shift+B"}};
    const QList<CustomShortcut> user = {
        {gnomeFolder + "custom0/", "Terminal", "gnome-terminal", "<Super>t"}};
    QList<CustomShortcut> withOurs = user;
    // withOurs is the user's entry followed by the three added entries in row order. rebound[3] is
    // therefore the snippets entry with a key the user chose, and the expected keys column shows
    // that displayed keys are read back from GNOME's binding.
    withOurs.append(HotKeyRouting::missingGnomeShortcuts(user, program));
    QList<CustomShortcut> rebound = withOurs;
    rebound[3].binding = QStringLiteral("<Primary><Alt>F5");

    struct Case {
        const char* name;
        HotKeySession session;
        QList<bool> grabbed;
        // nullopt means the portal gave no answer. Otherwise the map goes from hot key id to the
        // portal's key text, and an empty text means the hot key was left without a key.
        std::optional<QMap<QString, QString>> portal;
        QList<CustomShortcut> custom;
        QList<HotKeyRoute> routes;
        QStringList keys;
    };
    using R = HotKeyRoute;
    const QStringList fixed = {"Super+Shift+V", "Ctrl+Super+V", "Super+Shift+B"};
    // In the second KDE case, history got an empty key and shows as taken, while snippets is
    // absent from the map and falls back to command. Keys still show our fixed combinations in
    // every case except the rebound one.
    const Case cases[] = {
        {"X11, one held elsewhere",
         x11,
         {true, false, true},
         {},
         {},
         {R::x11Grab, R::taken, R::x11Grab},
         fixed},
        // On X11 the grab is the route even where GNOME shortcuts or a portal exist.
        {"GNOME on X11",
         gnomeX11,
         {true, true, true},
         allBound,
         withOurs,
         {R::x11Grab, R::x11Grab, R::x11Grab},
         fixed},
        // Under Wayland a successful XWayland grab counts for nothing.
        {"GNOME on Wayland, nothing added",
         gnome,
         {true, true, true},
         {},
         user,
         {R::command, R::command, R::command},
         fixed},
        {"GNOME on Wayland, ours added, one rebound by the user",
         gnome,
         {true, true, true},
         {},
         rebound,
         {R::gnomeShortcut, R::gnomeShortcut, R::gnomeShortcut},
         {"Super+Shift+V", "Ctrl+Super+V", "Ctrl+Alt+F5"}},
        {"KDE, the portal bound all",
         kde,
         {true, true, true},
         allBound,
         {},
         {R::portal, R::portal, R::portal},
         // KDE's names for them, in ours
         fixed},
        {"KDE, the portal gave one no key and left one out",
         kde,
         {true, true, true},
         QMap<QString, QString>{{"main", "Meta+Shift+V"}, {"history", ""}},
         {},
         {R::portal, R::taken, R::command},
         {"Super+Shift+V", "Ctrl+Super+V", "Super+Shift+B"}},
        {"KDE, the portal refused",
         kde,
         {false, false, false},
         {},
         {},
         {R::command, R::command, R::command},
         fixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row list is computed purely from the inputs given, with no fakes involved.
        const auto rows =
            HotKeyRouting::rows(c.session, grabs(c.grabbed), c.portal, c.custom, program);
        EXPECT_EQ(routesOf(rows), c.routes);
        EXPECT_EQ(keysOf(rows), c.keys);
        ASSERT_EQ(rows.size(), 3);
        EXPECT_EQ(rows[1].name, QStringLiteral("仅历史记录"));
        // Every row carries its launch command, whatever its route, built as program plus --menu
        // and the row's id.
        EXPECT_EQ(rows[1].command, QStringLiteral("/usr/bin/tessarin --menu history"));
    }
}

// Each path must come back as exactly one word, whichever parser reads the command. The third path
// mixes quotes, $, backticks, a backslash and a semicolon.
TEST(HotKeyRouting, CommandsRunExactlyThisProgramInAShellAndInGnome) {
    const QStringList paths = {
        "/usr/bin/tessarin",
        "/home/li lei/构建/tessarin",
        "/tmp/it's \"here\"/$HOME/`id`/a\\b;rm -rf x/tessarin",
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        const auto command = HotKeyRouting::menuCommand(path, 2);
        ASSERT_TRUE(command);
        // sway's exec hands it to sh.
        QProcess sh;
        // set -- splits the command into positional words and printf prints one per line. Any word
        // split or expansion by the shell would change the output.
        sh.start("/bin/sh", {"-c", "set -- " + *command + "; printf '%s\\n' \"$@\""});
        ASSERT_TRUE(sh.waitForFinished(5000));
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), path + "\n--menu\nsnippets\n");
        // GNOME splits it with GLib's parser.
        gint argc = 0;
        gchar** argv = nullptr;
        // g_shell_parse_argv must accept the command, and it allocates argv, which is freed below
        // with g_strfreev.
        ASSERT_TRUE(g_shell_parse_argv(command->toUtf8().constData(), &argc, &argv, nullptr));
        QStringList words;
        for (gint i = 0; i < argc; ++i)
            words.append(QString::fromUtf8(argv[i]));
        g_strfreev(argv);
        EXPECT_EQ(words, (QStringList{path, "--menu", "snippets"}));
    }
    EXPECT_EQ(HotKeyRouting::menuCommand("/usr/bin/tessarin", 0),
              QStringLiteral("/usr/bin/tessarin --menu main"));
    // A relative name, a newline, a percent sign or an empty path all give no command.
    for (const QString& unusable : {QString("tessarin"), QString("/opt/a\nb/tessarin"),
                                    QString("/opt/100%f/tessarin"), QString()})
        EXPECT_EQ(HotKeyRouting::menuCommand(unusable, 0), std::nullopt);
}

TEST(HotKeyRouting, CombinationsInThePortalsAndGnomesForms) {
    const auto& table = HotKeys::fixedCombinations();
    // Portal triggers use upper-case modifier names, LOGO for Super, and a lower-case key.
    EXPECT_EQ(HotKeyRouting::portalTrigger(table[0].combo), QStringLiteral("SHIFT+LOGO+v"));
    EXPECT_EQ(HotKeyRouting::portalTrigger(table[1].combo), QStringLiteral("CTRL+LOGO+v"));
    EXPECT_EQ(HotKeyRouting::portalTrigger(table[2].combo), QStringLiteral("SHIFT+LOGO+b"));
    // Converting to GNOME's form and back must reproduce each row's display text.
    for (const auto& row : table)
        EXPECT_EQ(HotKeyRouting::displayGnomeBinding(HotKeyRouting::gnomeBinding(row.combo)),
                  row.combo.display);
    EXPECT_EQ(HotKeyRouting::gnomeBinding(table[1].combo), QStringLiteral("<Control><Super>v"));
    // <Primary> is shown as Ctrl. A binding with no key, or an empty one, displays as nothing.
    EXPECT_EQ(HotKeyRouting::displayGnomeBinding("<Primary><Alt>F5"),
              QStringLiteral("Ctrl+Alt+F5"));
    EXPECT_EQ(HotKeyRouting::displayGnomeBinding(""), QString());
    EXPECT_EQ(HotKeyRouting::displayGnomeBinding("<Super>"), QString());
}

TEST(KeyNames, OtherProgramsCombinationsInTheNamesAndOrderOfOurs) {
    const std::pair<const char*, const char*> cases[] = {
        {"Meta+Shift+V", "Super+Shift+V"}, // KDE
        {"Meta+Ctrl+V", "Ctrl+Super+V"},
        {"Shift+Alt+Control+Logo+b", "Ctrl+Super+Alt+Shift+B"},
        {"Ctrl+F5", "Ctrl+F5"},
        {"Ctrl++", "Ctrl++"},
        {"Shift", "Shift"}, // the key itself
        {"", ""},
    };
    // normalized maps Meta and Logo to Super and Control to Ctrl, and orders modifiers as Ctrl,
    // Super, Alt, Shift. It upper-cases a single letter, treats the final plus of "Ctrl++" as the
    // key, and leaves a lone modifier as the key itself.
    for (const auto& [described, ours] : cases)
        EXPECT_EQ(KeyNames::normalized(QString::fromUtf8(described)), QString::fromUtf8(ours))
            << described;
}

TEST(HotKeyRouting, OnlyTheMissingGnomeShortcutsAreAddedAndOthersAreLeftAlone) {
    const CustomShortcut user = {gnomeFolder + "custom0/", "Terminal", "gnome-terminal",
                                 "<Super>t"};
    // The user bound the history menu by hand, from another copy of the program.
    const CustomShortcut byHand = {gnomeFolder + "custom1/", "剪贴板历史",
                                   "'/opt/my apps/tessarin' --menu history", "<Super>h"};
    const CustomShortcut otherVerb = {gnomeFolder + "custom2/", "设置",
                                      "/usr/bin/tessarin --settings", "<Super>comma"};
    // byHand runs --menu history from a different path yet still counts as bound, so history is
    // not added. otherVerb's --settings command doesn't count as any menu.
    const auto missing = HotKeyRouting::missingGnomeShortcuts({user, byHand, otherVerb},
                                                              QStringLiteral("/usr/bin/tessarin"));
    ASSERT_EQ(missing.size(), 2);
    // Added entries get a fixed id under gnomeFolder, a name made of "Tessarin " plus the row
    // name, the program's command, and the combination in GNOME's form.
    EXPECT_EQ(missing[0], (CustomShortcut{gnomeFolder + "tessarin-main/", "Tessarin 主菜单",
                                          "/usr/bin/tessarin --menu main", "<Shift><Super>v"}));
    EXPECT_EQ(missing[1], (CustomShortcut{gnomeFolder + "tessarin-snippets/", "Tessarin 仅片段",
                                          "/usr/bin/tessarin --menu snippets", "<Shift><Super>b"}));
    QList<CustomShortcut> all = {user, byHand, otherVerb};
    all.append(missing);
    EXPECT_TRUE(HotKeyRouting::missingGnomeShortcuts(all, program).isEmpty());
    // Ours stay ours when the user edits their command or key.
    all[3].command = QStringLiteral("notify-send hi");
    EXPECT_TRUE(HotKeyRouting::missingGnomeShortcuts(all, program).isEmpty());
    // With a relative program nothing is added, even to an empty list.
    EXPECT_TRUE(
        HotKeyRouting::missingGnomeShortcuts({}, QStringLiteral("relative/tessarin")).isEmpty());
}

// The fakes are declared before routes, so routes is destroyed first and never outlives them.
// changes counts emissions of changed.
struct Routes {
    FakeGlobalShortcuts portal;
    FakeCustomShortcutSettings custom;
    std::unique_ptr<HotKeyRoutes> routes;
    QList<int> opened;
    int changes = 0;

    // changed is connected before start, so signals emitted during start are counted too. By
    // default all three rows report a successful grab.
    HotKeyRoutes& start(HotKeySession session, QList<bool> grabbed = {true, true, true}) {
        routes = std::make_unique<HotKeyRoutes>(
            HotKeyRoutes::Dependencies{session, program, &portal, &custom}, grabs(grabbed));
        QObject::connect(routes.get(), &HotKeyRoutes::changed, [this] { ++changes; });
        routes->start([this](int row) { opened.append(row); });
        return *routes;
    }
};

TEST(HotKeyRoutes, ThePortalBindsTheHotKeysInAWaylandSessionAndItsPressesOpenMenus) {
    Routes r;
    HotKeyRoutes& routes = r.start({true, false});
    // start asks the portal once per row, passing the row's id, its name as the description and
    // its portal trigger.
    ASSERT_EQ(r.portal.asked.size(), 3);
    EXPECT_EQ(r.portal.asked[1].id, QStringLiteral("history"));
    EXPECT_EQ(r.portal.asked[1].description, QStringLiteral("仅历史记录"));
    EXPECT_EQ(r.portal.asked[1].preferredTrigger, QStringLiteral("CTRL+LOGO+v"));
    // Until the portal answers the user is shown the commands.
    EXPECT_EQ(routesOf(routes.rows()), (QList<HotKeyRoute>(3, HotKeyRoute::command)));

    r.portal.answer(QMap<QString, QString>{
        {"main", "Meta+Shift+V"}, {"history", "Meta+Ctrl+V"}, {"snippets", "Meta+Shift+B"}});
    // A full answer yields exactly one changed signal, after which every row takes the portal
    // route.
    EXPECT_EQ(r.changes, 1);
    EXPECT_EQ(routesOf(routes.rows()), (QList<HotKeyRoute>(3, HotKeyRoute::portal)));
    EXPECT_FALSE(routes.offersGnomeShortcuts());

    // A press opens its menu once the desktop's message is handled; strangers do nothing.
    r.portal.press(QStringLiteral("history"));
    // A portal press is delivered through the event loop, just like a center press.
    EXPECT_TRUE(r.opened.isEmpty());
    QTest::qWait(1);
    r.portal.press(QStringLiteral("snippets"));
    r.portal.press(QStringLiteral("paste-everything"));
    QTest::qWait(1);
    EXPECT_EQ(r.opened, (QList<int>{1, 2}));
}

TEST(HotKeyRoutes, OnX11ThePortalIsNotAskedAndNothingIsOffered) {
    Routes r;
    r.custom.entries = {{gnomeFolder + "custom0/", "Terminal", "gnome-terminal", "<Super>t"}};
    HotKeyRoutes& routes = r.start({false, true}, {true, false, true});
    // In an X11 session the portal is never asked, and the refused grab shows as taken.
    EXPECT_EQ(r.portal.bindCalls, 0);
    EXPECT_EQ(routesOf(routes.rows()),
              (QList<HotKeyRoute>{HotKeyRoute::x11Grab, HotKeyRoute::taken, HotKeyRoute::x11Grab}));
    EXPECT_FALSE(routes.offersGnomeShortcuts());
}

TEST(HotKeyRoutes, GnomeOnWaylandAddsItsShortcutsOnceAndSaysWhenItFails) {
    Routes r;
    const CustomShortcut user = {gnomeFolder + "custom0/", "Terminal", "gnome-terminal",
                                 "<Super>t"};
    r.custom.entries = {user};
    HotKeyRoutes& routes = r.start({true, true});
    // GNOME has no shortcut portal: the portal answers nothing.
    r.portal.answer(std::nullopt);
    EXPECT_TRUE(routes.offersGnomeShortcuts());

    r.custom.failure = QStringLiteral("GNOME 设置拒绝写入自定义快捷键列表。");
    // A failure text from the settings is returned unchanged, and the offer stays open.
    EXPECT_EQ(routes.addGnomeShortcuts(), r.custom.failure);
    EXPECT_TRUE(routes.offersGnomeShortcuts());

    r.custom.failure.reset();
    const int before = r.changes;
    // Success returns nullopt and emits changed, and every row moves to the GNOME route. The
    // user's entry stays first and the three added ones follow it.
    EXPECT_EQ(routes.addGnomeShortcuts(), std::nullopt);
    EXPECT_GT(r.changes, before);
    EXPECT_EQ(routesOf(routes.rows()), (QList<HotKeyRoute>(3, HotKeyRoute::gnomeShortcut)));
    EXPECT_FALSE(routes.offersGnomeShortcuts());
    ASSERT_EQ(r.custom.entries.size(), 4);
    EXPECT_EQ(r.custom.entries[0], user);

    // Asked again (another window, a second click): nothing is added twice.
    EXPECT_EQ(routes.addGnomeShortcuts(), std::nullopt);
    EXPECT_EQ(r.custom.entries.size(), 4);

    // The user removes one in GNOME's settings: the next look offers it again.
    r.custom.entries.removeAt(2);
    routes.reload();
    EXPECT_EQ(routes.rows()[1].route, HotKeyRoute::command);
    EXPECT_TRUE(routes.offersGnomeShortcuts());
}

TEST(HotKeyRoutes, WithoutGnomesSchemaOrElsewhereOnlyTheCommandsAreShown) {
    Routes gnomeWithout;
    // Without GNOME's schema nothing is offered, and addGnomeShortcuts returns an error without
    // ever calling add on the settings.
    gnomeWithout.custom.installed = false;
    HotKeyRoutes& a = gnomeWithout.start({true, true});
    EXPECT_FALSE(a.offersGnomeShortcuts());
    EXPECT_NE(a.addGnomeShortcuts(), std::nullopt);
    EXPECT_EQ(gnomeWithout.custom.addCalls, 0);

    Routes sway;
    HotKeyRoutes& b = sway.start({true, false});
    // Outside GNOME, a portal that answers nothing leaves only the commands to show.
    sway.portal.answer(std::nullopt);
    EXPECT_FALSE(b.offersGnomeShortcuts());
    EXPECT_EQ(routesOf(b.rows()), (QList<HotKeyRoute>(3, HotKeyRoute::command)));
    EXPECT_EQ(b.rows()[0].command, QStringLiteral("/usr/bin/tessarin --menu main"));
}

} // namespace
