// The real program on a real X11 desktop: the transfer window opened from the tray menu's
// hot key, its QR code read from a screenshot, and a browser page posting into the session
// whose text and image then show in the window.
#include "support/DesktopSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace tessarin::test;

const QString windowTitle = QStringLiteral("跨设备传输");
// Full blocks render as one solid bar: found in a screenshot, it proves the text is shown.
const QString barText = QString(12, QChar(0x2588));
const QRgb magenta = qRgb(255, 0, 255);

QString artifact(const QString& name) {
    const QString folder =
        qEnvironmentVariable("TESSARIN_ARTIFACTS_DIR", QStringLiteral(TESSARIN_ARTIFACTS_DIR));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

// The program's visible window with this title (the tray icon's window may carry the name of
// the last window too: the transfer window is the large one).
QString findWindow(qint64 pid) {
    const QStringList ids = runProgram(QStringLiteral("xdotool"),
                                       {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--pid"), QString::number(pid),
                                        QStringLiteral("--name"), windowTitle})
                                .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& id : ids) {
        const QString geometry =
            runProgram(QStringLiteral("xdotool"),
                       {QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id});
        const QRegularExpressionMatch width =
            QRegularExpression(QStringLiteral("WIDTH=(\\d+)")).match(geometry);
        if (width.hasMatch() && width.captured(1).toInt() >= 700) return id;
    }
    return {};
}

int visibleWindows(qint64 pid) {
    return int(runProgram(QStringLiteral("xdotool"),
                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                           QStringLiteral("--pid"), QString::number(pid)})
                   .split(u'\n', Qt::SkipEmptyParts)
                   .size());
}

// A screenshot of one window as the X server shows it.
QImage screenshot(const QString& window, const QString& file) {
    int code = -1;
    runProgram(QStringLiteral("import"), {QStringLiteral("-window"), window, file}, &code);
    return code == 0 ? QImage(file) : QImage();
}

// The longest horizontal run of pixels matching `match` right of `left`.
template <class Match> int longestRun(const QImage& image, int left, Match match) {
    int best = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = left; x < image.width(); ++x) {
            run = match(image.pixel(x, y)) ? run + 1 : 0;
            best = std::max(best, run);
        }
    }
    return best;
}

int countPixels(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == colour;
    return n;
}

TEST(TransferWindowDesktop, APhonePagePostsATextAndAnImageThatShowInTheWindow) {
    QTemporaryDir home;
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QDir().mkpath(home.filePath(QStringLiteral("config/Tessarin")));
    {
        QFile conf(home.filePath(QStringLiteral("config/Tessarin/Tessarin.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly));
        conf.write("[General]\nenablesTransfer=true\n");
    }
    const QString log = home.filePath(QStringLiteral("tessarin.log"));
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    app.setProcessEnvironment(env);
    app.setStandardErrorFile(log);
    app.start(QStringLiteral(TESSARIN_BINARY),
              {QStringLiteral("--transfer-address"), QStringLiteral("127.0.0.1")});
    ASSERT_TRUE(app.waitForStarted(5000));
    auto stop = qScopeGuard([&] {
        app.terminate();
        if (!app.waitForFinished(8000)) app.kill();
    });
    const qint64 pid = app.processId();

    // The main menu at the pointer; its third command from the end opens the window. The
    // tray icon is a window of its own: the menu is one more.
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(pid) > 0; }, 30000))
        << "no tray icon; log: " << readText(log).toStdString();
    const int before = visibleWindows(pid);
    ASSERT_TRUE(waitUntil(
        [&] {
            pressKeys(QStringLiteral("super+shift+v"));
            return waitUntil([&] { return visibleWindows(pid) > before; }, 1500);
        },
        30000))
        << "the menu never opened; log: " << readText(log).toStdString();
    for (int i = 0; i < 3; ++i)
        pressKeys(QStringLiteral("Up"));
    pressKeys(QStringLiteral("Return"));
    QString window;
    ASSERT_TRUE(waitUntil([&] { return !(window = findWindow(pid)).isEmpty(); }))
        << "the transfer window did not open; log: " << readText(log).toStdString();

    // The code in the window reads as a session link on the forced address.
    const QString first = artifact(QStringLiteral("transfer-window-desktop-opened.png"));
    QString url;
    ASSERT_TRUE(waitUntil([&] {
        screenshot(window, first);
        url = runProgram(QStringLiteral("zbarimg"),
                         {QStringLiteral("--quiet"), QStringLiteral("--raw"), first})
                  .trimmed();
        return !url.isEmpty();
    })) << "no QR code in the window";
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:\\d+/t/[A-Za-z0-9_-]{43}$"))
            .match(url)
            .hasMatch())
        << url.toStdString();

    // A phone's browser posts a text and an image.
    QTemporaryDir scratch;
    const QString imageFile = scratch.filePath(QStringLiteral("magenta.png"));
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(magenta);
    ASSERT_TRUE(image.save(imageFile, "PNG"));
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(
        QStringLiteral("node"),
        {QStringLiteral(TESSARIN_SOURCE_DIR "/tests/desktop/transferwindow/post-from-page.mjs"),
         url, barText + QStringLiteral(" 来自浏览器"), imageFile});
    ASSERT_TRUE(browser.waitForFinished(120000));
    const QString output = QString::fromUtf8(browser.readAll());
    ASSERT_EQ(browser.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[200,200]"))) << output.toStdString();

    // Both show in the window: the text's bar and the image's thumbnail (240 × 180 at most,
    // aspect kept: 240 × 180 for 4:3), right of the sidebar.
    const QString last = artifact(QStringLiteral("transfer-window-desktop.png"));
    QImage shot;
    const bool shown = waitUntil(
        [&] {
            shot = screenshot(window, last);
            if (shot.isNull()) return false;
            const int bar = longestRun(shot, 250, [](QRgb p) { return qGray(p) < 60; });
            return bar >= 80 && countPixels(shot, magenta) >= 220 * 160;
        },
        30000);
    EXPECT_TRUE(shown) << "the bubbles did not show; see " << last.toStdString()
                       << "; log: " << readText(log).toStdString();
    // The same code is still there after the conversation moved on.
    EXPECT_EQ(runProgram(QStringLiteral("zbarimg"),
                         {QStringLiteral("--quiet"), QStringLiteral("--raw"), last})
                  .trimmed(),
              url);

    // Closing the window (Ctrl+W) ends the session: its pages hear so at once (410), then its
    // port stops answering.
    runProgram(QStringLiteral("xdotool"),
               {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    pressKeys(QStringLiteral("ctrl+w"));
    const auto port = quint16(url.section(u':', 2).section(u'/', 0, 0).toUInt());
    const auto stateStatus = [&] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        if (!socket.waitForConnected(1000)) return 0;
        socket.write("GET " + QUrl(url).path().toLatin1() + "/state HTTP/1.1\r\n\r\n");
        QByteArray answer;
        while (answer.size() < 12 && socket.waitForReadyRead(2000))
            answer += socket.readAll();
        return answer.mid(9, 3).toInt();
    };
    EXPECT_TRUE(waitUntil([&] { return stateStatus() == 410; }, 3000))
        << "the ended session did not tell its pages";
    EXPECT_TRUE(waitUntil([&] {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        return !socket.waitForConnected(1000);
    })) << "the session still listens on port "
        << port;
    EXPECT_TRUE(waitUntil([&] { return findWindow(pid).isEmpty(); }));

    // Reopened by the command, then destroyed by another program: the session ends as if
    // the window had been closed, and the command opens a new window again.
    const auto reopen = [&] {
        QProcess verb;
        verb.setProcessEnvironment(env);
        verb.start(QStringLiteral(TESSARIN_BINARY), {QStringLiteral("--transfer")});
        return verb.waitForFinished(20000) && verb.exitCode() == 0;
    };
    const auto sessionPort = [&](const QString& id) {
        QString code;
        waitUntil([&] {
            if (screenshot(id, first).isNull()) return false;
            code = runProgram(QStringLiteral("zbarimg"),
                              {QStringLiteral("--quiet"), QStringLiteral("--raw"), first})
                       .trimmed();
            return !code.isEmpty();
        });
        return quint16(code.section(u':', 2).section(u'/', 0, 0).toUInt());
    };
    const auto listens = [](quint16 at) {
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), at);
        return socket.waitForConnected(1000);
    };
    ASSERT_TRUE(reopen());
    ASSERT_TRUE(waitUntil([&] { return !(window = findWindow(pid)).isEmpty(); }))
        << "--transfer opened no window; log: " << readText(log).toStdString();
    const quint16 reopened = sessionPort(window);
    ASSERT_NE(reopened, 0);
    EXPECT_TRUE(listens(reopened));
    runProgram(QStringLiteral("xdotool"), {QStringLiteral("windowclose"), window});
    EXPECT_TRUE(waitUntil([&] { return !listens(reopened); }))
        << "a window destroyed from outside left its session listening on " << reopened;
    ASSERT_TRUE(reopen());
    EXPECT_TRUE(waitUntil([&] { return !findWindow(pid).isEmpty(); }))
        << "no window after the destroyed one; log: " << readText(log).toStdString();
}

} // namespace
