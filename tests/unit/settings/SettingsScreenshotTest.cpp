/*
 * Saves PNG pictures of the settings window into the artifacts folder; nothing is compared against
 * them. The first test shoots every tab under a light and a dark palette. The second shoots the
 * shortcuts tab for each hot-key session kind and portal reply. Each picture comes from a fresh
 * SettingsFixture, so no state carries over between themes or situations. Fusion style is set so
 * the look does not depend on the desktop's style, and each test puts the original palette back at
 * its end.
 */
#include "SettingsFixture.h"

#include "support/DarkPalette.h"

#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

// Pictures of every tab in a light and a dark theme, for people to look at.
TEST(SettingsScreenshots, EveryTabInLightAndDark) {
    // TESSARIN_ARTIFACTS_DIR is a string macro supplied by the build. mkpath also succeeds when
    // the folder already exists.
    const QString folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR) + "/settings";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPalette original = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    // One file name per tab, indexed like the tabs. It must cover every tab of SettingsView, six
    // in the order checked in SettingsViewTest.
    const char* names[] = {"general", "menu", "history", "excluded", "shortcuts", "transfer"};
    for (const auto& [theme, palette] :
         {std::pair{"light", QApplication::style()->standardPalette()},
          std::pair{"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        SettingsFixture f;
        // The light pictures show the permission row without permission, the dark ones with it.
        f.trusted = std::string(theme) == "dark"; // both forms of the permission row
        // The second fixed combination is marked unregistered, so the shortcuts tab shows one
        // combination as taken.
        f.hotKeyStatus[0].registered = true;
        f.hotKeyStatus[1].registered = false;
        f.hotKeyStatus[2].registered = true;
        // Two custom exclusions, so the excluded-apps tab has custom rows in the picture.
        f.settings.setExcludedBundleIDs({"firefox-esr", "org.example.Missing"});
        SettingsView& view = f.make();
        view.show();
        for (int i = 0; i < view.tabs()->count(); ++i) {
            view.tabs()->setCurrentIndex(i);
            // Pending layout and paint events are processed, so grab() captures the tab just
            // switched to.
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/settings-%2-%3.png")
                    .arg(folder, QString::fromLatin1(names[i]), QString::fromLatin1(theme));
            EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
        }
    }
    QApplication::setPalette(original);
}

// The shortcuts tab for each way the hot keys can reach the program.
TEST(SettingsScreenshots, ShortcutsTabForEachRouteInLightAndDark) {
    const QString folder = QStringLiteral(TESSARIN_ARTIFACTS_DIR) + "/settings";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QPalette original = QApplication::palette();
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    const QMap<QString, QString> kdeTriggers = {
        {"main", "Meta+Shift+V"}, {"history", ""}, {"snippets", "Meta+Shift+B"}};
    const QMap<QString, QString> kdeBound = {
        {"main", "Meta+Shift+V"}, {"history", "Meta+Ctrl+V"}, {"snippets", "Meta+Shift+B"}};
    // Each situation holds a session value as HotKeySession takes it, the portal's reply or none,
    // and whether the GNOME custom shortcuts were already added.
    struct Situation {
        const char* name;
        HotKeySession session;
        std::optional<QMap<QString, QString>> portal;
        bool gnomeAdded;
    };
    // kde has the portal leave history without keys, while kde-bound gives every shortcut a key.
    // gnome-added calls addGnomeShortcuts before the view is built.
    const Situation situations[] = {
        {"sway", {true, false}, std::nullopt, false},
        {"kde", {true, false, true}, kdeTriggers, false},
        {"kde-bound", {true, false, true}, kdeBound, false},
        {"gnome", {true, true}, std::nullopt, false},
        {"gnome-added", {true, true}, std::nullopt, true},
    };
    for (const auto& [theme, palette] :
         {std::pair{"light", QApplication::style()->standardPalette()},
          std::pair{"dark", darkPalette()}}) {
        QApplication::setPalette(palette);
        for (const Situation& s : situations) {
            SettingsFixture f;
            // Routes are started before make(), so the view is built over them. The program path
            // given here appears in any listed commands.
            f.startRoutes(s.session, QStringLiteral("/usr/local/bin/tessarin"));
            f.portal.answer(s.portal);
            if (s.gnomeAdded) f.routes->addGnomeShortcuts();
            SettingsView& view = f.make();
            // Index 4 is the shortcuts tab, the fifth name in the first test.
            view.tabs()->setCurrentIndex(4);
            view.show();
            QApplication::processEvents();
            const QString path =
                QStringLiteral("%1/settings-shortcuts-%2-%3.png")
                    .arg(folder, QString::fromLatin1(s.name), QString::fromLatin1(theme));
            EXPECT_TRUE(view.grab().save(path)) << path.toStdString();
        }
    }
    QApplication::setPalette(original);
}
