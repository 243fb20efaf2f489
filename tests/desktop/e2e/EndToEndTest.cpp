// The real program, started as a child process, driven as a user drives it: copies made by
// xclip, keys pressed with xdotool, pastes landing in another program's text field.
#include "models/ClipRecord.h"
#include "models/Snippet.h"
#include "models/SnippetFolder.h"
#include "platform/QtKeychainSecretStore.h"
#include "storage/KeychainKey.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

namespace {

using namespace tessarin;

template <class F> bool waitUntil(F done, int limitMs = 8000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > limitMs) return false;
        QTest::qWait(25);
    }
    return true;
}

QString readText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(5000);
    if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool press(const QString& keys) {
    // A paste's key-ups reach the X server after its hold time; a hot key sent before they
    // land carries a stray Ctrl and matches no grab.
    QTest::qWait(200);
    return QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), keys}) == 0;
}

// The clipboard's text as another program reads it; empty when there is none.
QString clipboardText() {
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
}

// Visible windows of a process: a popped-up menu adds one.
int visibleWindows(qint64 pid) {
    return int(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid)})
            .split(u'\n', Qt::SkipEmptyParts)
            .size());
}

// A program that copies text the way a user's application does: xclip serves it until
// someone else owns the clipboard.
class Copier {
public:
    ~Copier() {
        for (auto* p : processes) {
            p->kill();
            p->waitForFinished(2000);
            delete p;
        }
    }
    void copy(const QString& text) {
        auto* p = new QProcess;
        p->start(QStringLiteral("xclip"),
                 {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
        p->waitForStarted(3000);
        p->write(text.toUtf8());
        p->closeWriteChannel();
        processes.append(p);
        waitUntil([&] { return clipboardText() == text; }, 3000);
    }
    QList<QProcess*> processes;
};

// Another program with one text field; its text is mirrored to a file.
class TextWindow {
public:
    explicit TextWindow(const QString& out) : out(out) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSARIN_TEXT_WINDOW_OUT"), out);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=ChildProcess.DISABLED_TextWindow"),
                       QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    ~TextWindow() {
        process.kill();
        process.waitForFinished(3000);
    }
    QString text() const { return readText(out); }
    void focus() {
        const QString window = run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--sync"),
                                    QStringLiteral("--pid"), QString::number(process.processId()),
                                    QStringLiteral("--name"), QStringLiteral("paste target")})
                                   .split(u'\n', Qt::SkipEmptyParts)
                                   .value(0);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    QString out;
    QProcess process;
};

// Holds one key combination on a connection of its own, as another application would.
class OtherClient {
public:
    OtherClient() : connection(xcb_connect(nullptr, nullptr)) {}
    ~OtherClient() { xcb_disconnect(connection); }
    bool grab(xcb_keysym_t keysym, quint16 modifiers) {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        const xcb_keycode_t code = codes ? codes[0] : 0;
        std::free(codes);
        xcb_key_symbols_free(symbols);
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 0, root, modifiers, code,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::free(error);
        return error == nullptr;
    }
    xcb_connection_t* connection;
};

// The running program with its own settings, data and runtime folders.
class Tessarin {
public:
    QTemporaryDir home;
    QString config = home.filePath(QStringLiteral("config"));
    QString data = home.filePath(QStringLiteral("data"));
    QString runtime = home.filePath(QStringLiteral("runtime"));
    QString log = home.filePath(QStringLiteral("tessarin.log"));
    QProcess process;

    Tessarin() {
        QDir().mkpath(config + QStringLiteral("/Tessarin"));
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        QSettings settings(config + QStringLiteral("/Tessarin/Tessarin.conf"),
                           QSettings::IniFormat);
        settings.setValue(QStringLiteral("secretClearSeconds"), 5);
    }
    ~Tessarin() { stop(); }
    QString dataFolder() const { return data + QStringLiteral("/Tessarin"); }
    void start() {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        env.insert(QStringLiteral("XDG_DATA_HOME"), data);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(env);
        process.setStandardErrorFile(log);
        process.start(QStringLiteral(TESSARIN_BINARY), {});
        process.waitForStarted(5000);
    }
    void stop() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(8000)) process.kill();
    }
    // The vault as the program keeps it, opened with the key from the keyring.
    std::unique_ptr<Vault> openVault() {
        QtKeychainSecretStore store;
        return std::make_unique<Vault>(dataFolder(), KeychainKey::loadOrCreate(store));
    }
    QStringList historyTitles() {
        QStringList titles;
        auto vault = openVault();
        for (const auto& r : vault->load<QList<ClipRecord>>(QStringLiteral("history/index.enc"))
                                 .value_or(QList<ClipRecord>()))
            titles.append(r.title);
        return titles;
    }
    // Copies until the program records one: then it has launched.
    bool waitUntilRecording(Copier& copier) {
        return waitUntil(
            [&] {
                copier.copy(QStringLiteral("warm-up %1").arg(QDateTime::currentMSecsSinceEpoch()));
                return waitUntil(
                    [&] {
                        return QFile::exists(dataFolder() + QStringLiteral("/history/index.enc"));
                    },
                    700);
            },
            20000);
    }
};

TEST(EndToEnd, HistoryMenuPastesTheChosenEntryIntoTheFrontProgram) {
    Tessarin app;
    // A secret snippet waiting in the store.
    {
        auto vault = app.openVault();
        SnippetStore snippets(*vault);
        Snippet secret;
        secret.title = QStringLiteral("pw");
        secret.content = QStringLiteral("s3cret");
        secret.isSecret = true;
        snippets.addSnippet(secret, QStringLiteral("收藏"));
        snippets.flushPendingSave();
    }
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    Copier copier;
    app.start();
    ASSERT_TRUE(app.waitUntilRecording(copier)) << readText(app.log).toStdString();

    copier.copy(QStringLiteral("alpha"));
    QTest::qWait(800);
    copier.copy(QStringLiteral("beta"));
    ASSERT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("beta"); }));
    EXPECT_EQ(app.historyTitles().value(1), QStringLiteral("alpha"));

    field.focus();
    const int before = visibleWindows(app.process.processId());
    ASSERT_TRUE(press(QStringLiteral("ctrl+super+v")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > before; }))
        << "the history menu did not open; log: " << readText(app.log).toStdString();
    ASSERT_TRUE(press(QStringLiteral("2")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alpha"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("alpha"); }));

    // The next menu lists it first: 1 pastes it again.
    ASSERT_TRUE(press(QStringLiteral("ctrl+super+v")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > before; }));
    ASSERT_TRUE(press(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alphaalpha"); }))
        << "the field holds: " << field.text().toStdString();

    // The secret snippet: pasted, wiped from the clipboard after 5 s, never recorded.
    ASSERT_TRUE(press(QStringLiteral("super+shift+b")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > before; }));
    ASSERT_TRUE(press(QStringLiteral("Down")));  // the folder "收藏"
    ASSERT_TRUE(press(QStringLiteral("Right"))); // its snippets
    QTest::qWait(300);
    ASSERT_TRUE(press(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("alphaalphas3cret"); }))
        << "the field holds: " << field.text().toStdString();
    EXPECT_EQ(clipboardText(), QStringLiteral("s3cret"));
    EXPECT_TRUE(waitUntil([&] { return clipboardText().isEmpty(); }, 9000))
        << "still on the clipboard: " << clipboardText().toStdString();
    QTest::qWait(800); // a poll after the clearing
    EXPECT_FALSE(app.historyTitles().contains(QStringLiteral("s3cret")));
    EXPECT_EQ(app.historyTitles().value(0), QStringLiteral("alpha"));

    // Starting it again only reaches the running one.
    int exitCode = -1;
    QProcess second;
    auto env = app.process.processEnvironment();
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TESSARIN_BINARY), {});
    ASSERT_TRUE(second.waitForFinished(10000));
    exitCode = second.exitCode();
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(waitUntil([&] {
        return !run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--name"),
                                                QStringLiteral("Tessarin 设置")})
                    .isEmpty();
    })) << "the settings window did not open";

    app.stop();
    EXPECT_EQ(app.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.process.exitCode(), 0);
}

TEST(EndToEnd, ACombinationHeldElsewhereIsReportedAndTheOthersStillWork) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_v, XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT));
    xcb_flush(other.connection);

    Tessarin app;
    QTemporaryDir dir;
    TextWindow field(dir.filePath(QStringLiteral("field.txt")));
    Copier copier;
    app.start();
    // The log and the alert name the taken combination only.
    ASSERT_TRUE(waitUntil(
        [&] { return readText(app.log).contains(QStringLiteral("Super+Shift+V")); }, 15000))
        << readText(app.log).toStdString();
    EXPECT_FALSE(readText(app.log).contains(QStringLiteral("Ctrl+Super+V")));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > 0; }));
    press(QStringLiteral("Return")); // dismiss the alert
    ASSERT_TRUE(app.waitUntilRecording(copier));
    copier.copy(QStringLiteral("gamma"));
    ASSERT_TRUE(waitUntil([&] { return app.historyTitles().value(0) == QStringLiteral("gamma"); }));

    field.focus();
    const int before = visibleWindows(app.process.processId());
    ASSERT_TRUE(press(QStringLiteral("super+shift+v"))); // goes to the other client
    QTest::qWait(500);
    EXPECT_EQ(visibleWindows(app.process.processId()), before);

    ASSERT_TRUE(press(QStringLiteral("super+shift+b")));
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > before; }))
        << "the snippets menu did not open";
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) == before; }));

    field.focus();
    ASSERT_TRUE(press(QStringLiteral("ctrl+super+v")));
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(app.process.processId()) > before; }))
        << "the history menu did not open; log: " << readText(app.log).toStdString();
    ASSERT_TRUE(press(QStringLiteral("1")));
    EXPECT_TRUE(waitUntil([&] { return field.text() == QStringLiteral("gamma"); }))
        << "the field holds: " << field.text().toStdString();
}

// Run only as the child process above: a window with one text field whose text is written
// to a file on every change.
TEST(ChildProcess, DISABLED_TextWindow) {
    const QString out = qEnvironmentVariable("TESSARIN_TEXT_WINDOW_OUT");
    ASSERT_FALSE(out.isEmpty());
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("paste target"));
    field.resize(400, 40);
    QObject::connect(&field, &QLineEdit::textChanged, [&](const QString& text) {
        QFile f(out);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(text.toUtf8());
    });
    field.show();
    field.activateWindow();
    QTimer::singleShot(120000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

} // namespace
