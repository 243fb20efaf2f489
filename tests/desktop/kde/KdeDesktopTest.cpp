// Tessarin in KDE Plasma's own session (scripts/headless-wayland-session kwin): KWin 5.27,
// its shortcut service, the desktop portal with KDE's backend and KWallet opened at login.
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace tessarin::test;

// tests/desktop/kde/kglobalaccel.py; Python starts slowly on a loaded machine.
QByteArray kglobalaccel(const QStringList& args) {
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(
        QStringLiteral("/usr/bin/python3"),
        QStringList{QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/kde/kglobalaccel.py")} +
            args);
    if (!helper.waitForFinished(60000) || helper.exitCode() != 0) return {};
    return helper.readAllStandardOutput();
}

// The shortcut set KDE keeps for us: the component that holds our three menus.
struct Component {
    QString name;
    QMap<QString, QList<int>> keys;
};

// Every component that holds our menus: one, unless each start made a set of its own.
QList<Component> ourComponents() {
    QList<Component> found;
    const QJsonObject all =
        QJsonDocument::fromJson(kglobalaccel({QStringLiteral("list")})).object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        const QJsonObject shortcuts =
            it.value().toObject().value(QStringLiteral("shortcuts")).toObject();
        if (!shortcuts.contains(QStringLiteral("history"))) continue;
        Component component{it.key(), {}};
        for (auto s = shortcuts.begin(); s != shortcuts.end(); ++s) {
            QList<int> keys;
            for (const auto& key : s.value().toArray())
                keys.append(key.toInt());
            component.keys.insert(s.key(), keys);
        }
        found.append(component);
    }
    return found;
}

std::optional<Component> ourComponent() {
    const QList<Component> all = ourComponents();
    return all.isEmpty() ? std::nullopt : std::optional<Component>(all.first());
}

// Presses the history hot key as KDE would and waits for the menu.
bool historyMenuOpens(TessarinProcess& app, const QString& component, int limitMs = 60000) {
    const int before = app.visibleWindows();
    kglobalaccel({QStringLiteral("press"), component, QStringLiteral("history")});
    return waitUntil([&] { return app.visibleWindows() > before; }, limitMs);
}

// Qt's key codes, as KDE stores shortcuts.
constexpr int meta = 0x10000000, shift = 0x02000000, ctrl = 0x04000000, alt = 0x08000000;
constexpr int keyV = 0x56, keyB = 0x42;

// A first start binds the three hot keys with KDE, a press reported by the portal opens the
// menu, and the next start keeps the keys the user chose meanwhile.
TEST(KdeDesktop, HotKeysAreBoundOnceAndKeepTheKeysTheUserChose) {
    std::optional<Component> component;
    {
        TessarinProcess app;
        ASSERT_TRUE(app.start());
        ASSERT_TRUE(waitUntil(
            [&] {
                component = ourComponent();
                return component && component->keys.size() == 3;
            },
            120000))
            << app.logText().toStdString();
        EXPECT_EQ(component->keys.value(QStringLiteral("main")), QList<int>{meta | shift | keyV});
        EXPECT_EQ(component->keys.value(QStringLiteral("history")), QList<int>{meta | ctrl | keyV});
        EXPECT_EQ(component->keys.value(QStringLiteral("snippets")),
                  QList<int>{meta | shift | keyB});
        EXPECT_TRUE(component->name.contains(QStringLiteral("tessarin"), Qt::CaseInsensitive))
            << component->name.toStdString();

        EXPECT_TRUE(historyMenuOpens(app, component->name))
            << "the history menu did not open; log: " << app.logText().toStdString();
        EXPECT_TRUE(app.stop());
        EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")));
    }

    // The user gives the main menu other keys in System Settings.
    kglobalaccel({QStringLiteral("set"), component->name, QStringLiteral("main"),
                  QString::number(meta | alt | keyV)});
    TessarinProcess again;
    ASSERT_TRUE(again.start());
    ASSERT_TRUE(again.waitUntilListening());
    // A menu opening shows the new start's session is bound.
    EXPECT_TRUE(waitUntil([&] { return historyMenuOpens(again, component->name, 15000); }, 120000))
        << again.logText().toStdString();
    const QList<Component> after = ourComponents();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0].name, component->name);
    EXPECT_EQ(after[0].keys.value(QStringLiteral("main")), QList<int>{meta | alt | keyV});
    EXPECT_TRUE(again.stop());
}

// KWin hands Wayland copies to data-control clients: a wl-copy copy is recorded, with the
// key from KWallet.
TEST(KdeDesktop, AWaylandCopyIsRecorded) {
    TessarinProcess app;
    ASSERT_TRUE(app.start());
    ASSERT_TRUE(app.waitUntilListening()) << app.logText().toStdString();
    // What is on the clipboard before the launch has finished is not recorded: copy again
    // until the monitor runs.
    EXPECT_TRUE(waitUntil(
        [&] {
            QProcess copy;
            copy.start(QStringLiteral("wl-copy"), {QStringLiteral("copied in KDE")});
            copy.waitForFinished(20000);
            return waitUntil(
                [&] { return app.historyTitles().contains(QStringLiteral("copied in KDE")); },
                5000);
        },
        90000))
        << app.logText().toStdString();
    EXPECT_TRUE(app.stop());
}

} // namespace
