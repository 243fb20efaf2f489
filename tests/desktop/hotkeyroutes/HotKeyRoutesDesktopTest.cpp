// The GlobalShortcuts portal route against a fake portal on the session's own bus: what the
// program asks to bind, and a press reported by the portal opening the real program's menu.
#include "platform/PortalGlobalShortcuts.h"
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
#include <memory>

namespace {

using namespace tessarin;
using namespace tessarin::test;

// tests/desktop/hotkeyroutes/fake_portal.py, running until the test ends.
class FakePortal {
public:
    QTemporaryDir dir;
    QString record = dir.filePath(QStringLiteral("calls.json"));
    QProcess process;

    ~FakePortal() {
        process.kill();
        process.waitForFinished(3000);
    }
    // `backend`: "plasma527" reads the shortcuts from CreateSession, "bind" from BindShortcuts.
    bool start(const QString& backend = QStringLiteral("bind")) {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(
            QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/hotkeyroutes/fake_portal.py"),
             record, backend});
        if (!process.waitForStarted(5000)) return false;
        while (!process.canReadLine())
            if (!process.waitForReadyRead(10000)) return false;
        return process.readLine().trimmed() == "ready";
    }
    // Every call the portal received.
    QJsonObject calls() const {
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }
    bool control(const QString& method, const QStringList& arguments) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            PortalGlobalShortcuts::service, PortalGlobalShortcuts::path,
            QStringLiteral("org.tessarin.test.FakePortal"), method);
        for (const QString& argument : arguments)
            call << argument;
        return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
    }
    // The user presses the shortcut the program bound under `id`.
    bool press(const QString& id) { return control(QStringLiteral("Press"), {id}); }
    // The user gives the shortcut other keys in the desktop's settings.
    bool rebind(const QString& id, const QString& keys) {
        return control(QStringLiteral("Rebind"), {id, keys});
    }
};

// The ids of one a(sa{sv}) list as the fake recorded it.
QStringList idsOf(const QJsonValue& list) {
    QStringList ids;
    for (const auto& shortcut : list.toArray())
        ids.append(shortcut.toObject().value(QStringLiteral("id")).toString());
    return ids;
}

const QList<GlobalShortcutsBackend::Shortcut> shortcuts = {
    {QStringLiteral("main"), QStringLiteral("主菜单"), QStringLiteral("SHIFT+LOGO+v")},
    {QStringLiteral("history"), QStringLiteral("仅历史记录"), QStringLiteral("CTRL+LOGO+v")},
};

using Triggers = std::optional<QMap<QString, QString>>;

// One run of the program's portal client: what it reported bound, and presses it saw.
struct PortalRun {
    std::unique_ptr<PortalGlobalShortcuts> portal = std::make_unique<PortalGlobalShortcuts>();
    std::optional<Triggers> answer;
    QStringList pressed;

    bool bind() {
        portal->bind(
            shortcuts, [this](Triggers triggers) { answer = std::move(triggers); },
            [this](const QString& id) { pressed.append(id); });
        return waitUntil([this] { return answer.has_value(); }, 10000);
    }
};

TEST(PortalGlobalShortcutsDesktop, WithoutAPortalNothingIsBound) {
    PortalRun run;
    ASSERT_TRUE(run.bind());
    EXPECT_EQ(*run.answer, std::nullopt);
}

// Plasma 5.27 binds what CreateSession lists and nothing through BindShortcuts (which opens
// System Settings); newer portals bind through BindShortcuts. Either way all keys are bound,
// a second start finds the same set with the keys the user chose, and Plasma's settings
// never open.
TEST(PortalGlobalShortcutsDesktop, BindsOnEveryBackendAndKeepsTheUsersKeysAcrossStarts) {
    struct Case {
        QString backend;
        int bindCallsPerStart;
    };
    for (const Case& c : {Case{QStringLiteral("plasma527"), 0}, Case{QStringLiteral("bind"), 1}}) {
        SCOPED_TRACE(c.backend.toStdString());
        FakePortal fake;
        ASSERT_TRUE(fake.start(c.backend));
        {
            PortalRun first;
            ASSERT_TRUE(first.bind());
            ASSERT_TRUE(first.answer->has_value());
            EXPECT_EQ(**first.answer,
                      (QMap<QString, QString>{
                          {QStringLiteral("main"), QStringLiteral("Meta+Shift+V")},
                          {QStringLiteral("history"), QStringLiteral("Meta+Ctrl+V")}}));
            ASSERT_TRUE(fake.press(QStringLiteral("history")));
            EXPECT_TRUE(waitUntil([&] { return first.pressed == QStringList{"history"}; }));
        }
        ASSERT_TRUE(fake.rebind(QStringLiteral("main"), QStringLiteral("Meta+Alt+V")));
        PortalRun second;
        ASSERT_TRUE(second.bind());
        ASSERT_TRUE(second.answer->has_value());
        EXPECT_EQ((**second.answer).value(QStringLiteral("main")), QStringLiteral("Meta+Alt+V"));

        const QJsonObject calls = fake.calls();
        const QJsonArray sessions = calls.value(QStringLiteral("sessions")).toArray();
        ASSERT_EQ(sessions.size(), 2);
        EXPECT_EQ(sessions[0].toString(), PortalGlobalShortcuts::sessionToken);
        EXPECT_EQ(sessions[1].toString(), PortalGlobalShortcuts::sessionToken);
        const QJsonArray listed = calls.value(QStringLiteral("create_session_shortcuts")).toArray();
        EXPECT_EQ(idsOf(listed[0]), (QStringList{"main", "history"}));
        const QJsonObject entry = listed[0].toArray()[1].toObject();
        EXPECT_EQ(entry.value(QStringLiteral("description")).toString(),
                  QStringLiteral("仅历史记录"));
        EXPECT_EQ(entry.value(QStringLiteral("preferred_trigger")).toString(),
                  QStringLiteral("CTRL+LOGO+v"));
        const QJsonArray binds = calls.value(QStringLiteral("bind_calls")).toArray();
        EXPECT_EQ(binds.size(), 2 * c.bindCallsPerStart);
        for (const auto& bind : binds) {
            EXPECT_TRUE(bind.toObject().value(QStringLiteral("known_session")).toBool());
            EXPECT_EQ(idsOf(bind.toObject().value(QStringLiteral("shortcuts"))),
                      (QStringList{"main", "history"}));
        }
        EXPECT_EQ(calls.value(QStringLiteral("settings_opened")).toInt(), 0);
    }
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
        return fake.calls().value(QStringLiteral("bind_calls")).toArray().size() == 1;
    })) << app.logText().toStdString();
    const QJsonArray list = fake.calls()
                                .value(QStringLiteral("bind_calls"))
                                .toArray()[0]
                                .toObject()
                                .value(QStringLiteral("shortcuts"))
                                .toArray();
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
