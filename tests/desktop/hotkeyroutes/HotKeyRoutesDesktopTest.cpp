// The GlobalShortcuts portal route against a fake portal on the session's own bus: what the
// program asks to bind, and a press reported by the portal opening the real program's menu.
#include "platform/freedesktop/PortalGlobalShortcuts.h"
#include "support/DesktopSupport.h"
#include "support/TessarinProcess.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace tessarin;
using namespace tessarin::test;

// tests/desktop/hotkeyroutes/fake_portal.py, running until the test ends.
class FakePortal {
public:
    QTemporaryDir dir;
    QString record = dir.filePath(QStringLiteral("bound.json"));
    QProcess process;

    ~FakePortal() {
        process.kill();
        process.waitForFinished(3000);
    }
    bool start() {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/hotkeyroutes/fake_portal.py"),
             record});
        if (!process.waitForStarted(5000)) return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return false;
        return process.readLine().trimmed() == "ready";
    }
    // What the program asked to bind, as the portal received it.
    QJsonObject bound() const {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    // The user presses the shortcut the program bound under `id`.
    bool press(const QString& id) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalGlobalShortcuts::service, PortalGlobalShortcuts::path,
            QStringLiteral("org.tessarin.test.FakePortal"), QStringLiteral("Press"));
        call << id;
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    }
};

const QList<GlobalShortcutsBackend::Shortcut> shortcuts = {
    {QStringLiteral("main"), QStringLiteral("主菜单"), QStringLiteral("SHIFT+LOGO+v")},
    {QStringLiteral("history"), QStringLiteral("仅历史记录"), QStringLiteral("CTRL+LOGO+v")},
};

TEST(PortalGlobalShortcutsDesktop, WithoutAPortalNothingIsBound) {
    PortalGlobalShortcuts portal;
    std::optional<std::optional<QMap<QString, QString>>> answer;
    portal.bind(shortcuts,
                [&](std::optional<QMap<QString, QString>> triggers) { answer = triggers; }, {});
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    EXPECT_EQ(*answer, std::nullopt);
}

TEST(PortalGlobalShortcutsDesktop, BindsInASessionAndReportsPresses) {
    FakePortal fake;
    ASSERT_TRUE(fake.start());
    PortalGlobalShortcuts portal;
    std::optional<std::optional<QMap<QString, QString>>> answer;
    QStringList pressed;
    portal.bind(
        shortcuts, [&](std::optional<QMap<QString, QString>> triggers) { answer = triggers; },
        [&](const QString& id) { pressed.append(id); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(**answer,
              (QMap<QString, QString>{{QStringLiteral("main"), QStringLiteral("Meta+Shift+V")},
                                      {QStringLiteral("history"), QStringLiteral("Meta+Ctrl+V")}}));
    const QJsonObject bound = fake.bound();
    EXPECT_TRUE(bound.value(QStringLiteral("known_session")).toBool());
    const QJsonArray list = bound.value(QStringLiteral("shortcuts")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("description")).toString(),
              QStringLiteral("仅历史记录"));
    EXPECT_EQ(list[1].toObject().value(QStringLiteral("preferred_trigger")).toString(),
              QStringLiteral("CTRL+LOGO+v"));

    ASSERT_TRUE(fake.press(QStringLiteral("history")));
    EXPECT_TRUE(waitUntil([&] { return pressed == QStringList{QStringLiteral("history")}; }));
}

TEST(HotKeyRoutesDesktop, InAWaylandSessionThePortalBindsTheHotKeysAndAPressOpensItsMenu) {
    FakePortal fake;
    ASSERT_TRUE(fake.start());
    TessarinProcess app;
    auto env = app.environment();
    // KDE Plasma on Wayland, drawn through XWayland (here: the session's X server).
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    ASSERT_TRUE(app.start(env));

    ASSERT_TRUE(waitUntil([&] {
        return fake.bound().value(QStringLiteral("shortcuts")).toArray().size() == 3;
    })) << app.logText().toStdString();
    const QJsonArray list = fake.bound().value(QStringLiteral("shortcuts")).toArray();
    QStringList ids, triggers;
    for (const auto& shortcut : list) {
        ids.append(shortcut.toObject().value(QStringLiteral("id")).toString());
        triggers.append(shortcut.toObject().value(QStringLiteral("preferred_trigger")).toString());
    }
    EXPECT_EQ(ids, (QStringList{"main", "history", "snippets"}));
    EXPECT_EQ(triggers, (QStringList{"SHIFT+LOGO+v", "CTRL+LOGO+v", "SHIFT+LOGO+b"}));

    const int before = app.visibleWindows();
    ASSERT_TRUE(fake.press(QStringLiteral("history")));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows() > before; }))
        << "the history menu did not open; log: " << app.logText().toStdString();
    ASSERT_TRUE(pressKeys(QStringLiteral("Escape")));
    EXPECT_TRUE(waitUntil([&] { return app.visibleWindows() == before; }));

    EXPECT_TRUE(app.stop());
    EXPECT_FALSE(app.logText().contains(QStringLiteral("ERROR: AddressSanitizer")))
        << app.logText().toStdString();
}

} // namespace
