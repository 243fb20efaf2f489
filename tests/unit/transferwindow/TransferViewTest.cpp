/*
 * Drives the transfer window through its controller, settings and a controllable clock, then
 * checks widgets by object name through the fixture's shows() and child<>() helpers. The tests
 * cover which panels appear for each mix of setting, session state and mode, the buttons that
 * start, stop and renew a session, the countdown's text and colour, the sidebar's ten-second
 * device list, the copy-link feedback timing and the offline code's 900-byte limit. Each test
 * shows the view itself, and a later show() builds it again from the same controller.
 */
#include "TransferWindowFixture.h"

#include "transfer/TransferSession.h"
#include "ui/transfer/ContentUnavailableView.h"
#include "ui/transfer/OfflineQRView.h"
#include "ui/transfer/QRCodeView.h"
#include "ui/transfer/TransferSidebar.h"
#include "ui/transfer/TransferStyle.h"

#include <QButtonGroup>
#include <QElapsedTimer>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;
using Kind = TransferController::State::Kind;

namespace {

// Colour is read from the WindowText role of the label's own palette, the role these checks expect
// the view to set for secondary and orange text.
QColor textColour(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

} // namespace

TEST_F(TransferWindowTest, ShowsTheContentOfEachSettingStateAndMode) {
    struct Row {
        const char* name;
        bool enabled;
        Kind state;
        TransferView::Mode mode;
        QStringList visible;
        QStringList hidden;
    };
    // Every name here is checked in each row: any not in the row's visible list must be hidden.
    const QStringList all{"disabledPanel", "toolbar", "failurePanel", "chatPane", "offlineView"};
    const Row rows[] = {
        {"off", false, Kind::disabled, TransferView::Mode::chat, {"disabledPanel"}, {}},
        {"off, offline", false, Kind::disabled, TransferView::Mode::offline, {"disabledPanel"}, {}},
        {"failed, chat",
         true,
         Kind::failed,
         TransferView::Mode::chat,
         {"toolbar", "failurePanel"},
         {}},
        // The failure stays in sight in either mode.
        {"failed, offline",
         true,
         Kind::failed,
         TransferView::Mode::offline,
         {"toolbar", "failurePanel"},
         {}},
        {"running, chat",
         true,
         Kind::running,
         TransferView::Mode::chat,
         {"toolbar", "chatPane"},
         {}},
        {"stopped, chat",
         true,
         Kind::stopped,
         TransferView::Mode::chat,
         {"toolbar", "chatPane"},
         {}},
        {"disabled, chat",
         true,
         Kind::disabled,
         TransferView::Mode::chat,
         {"toolbar", "chatPane"},
         {}},
        {"running, offline",
         true,
         Kind::running,
         TransferView::Mode::offline,
         {"toolbar", "offlineView"},
         {}},
        {"stopped, offline",
         true,
         Kind::stopped,
         TransferView::Mode::offline,
         {"toolbar", "offlineView"},
         {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows whose state is disabled make the controller with the setting off; the others make
        // it with the setting on, which starts a session.
        settings.setEnablesTransfer(row.state != Kind::disabled);
        TransferController::Options options = loopback();
        // No forced address and an empty LAN list leave the controller without an address, which
        // is how the failed state is reached; its panel must then carry noLANAddressMessage.
        if (row.state == Kind::failed) {
            options.forcedAddress.reset();
            options.lanAddresses = [] { return QList<LANAddress>{}; };
        }
        makeController(options);
        show();
        if (row.state == Kind::stopped) controller->stop();
        // The row's setting is applied only after the state is reached, so the "disabled, chat"
        // row checks that turning the setting on starts nothing by itself: the kind stays disabled
        // while the toolbar and chat pane show.
        settings.setEnablesTransfer(row.enabled);
        view->setMode(row.mode);
        ASSERT_EQ(controller->state().kind(), row.state);
        for (const QString& name : all)
            EXPECT_EQ(shows(name), row.visible.contains(name)) << name.toStdString();
        // Countdown, stop and new session appear only while a session runs with the setting on;
        // start appears whenever the setting is on otherwise, e.g. in both failed rows and after
        // stopping.
        const bool running = row.state == Kind::running && row.enabled;
        EXPECT_EQ(shows(QStringLiteral("countdown")), running);
        EXPECT_EQ(shows(QStringLiteral("stopSession")), running);
        EXPECT_EQ(shows(QStringLiteral("newSession")), running);
        EXPECT_EQ(shows(QStringLiteral("startSession")), row.enabled && !running);
        if (row.state == Kind::failed) {
            EXPECT_EQ(child<ContentUnavailableView>(QStringLiteral("failurePanel"))->message(),
                      TransferController::noLANAddressMessage);
        }
        // Its note claims no network service only while none runs.
        EXPECT_EQ(child<QLabel>(QStringLiteral("offlineExplanation"))
                      ->text()
                      .contains(QStringLiteral("不启动任何网络服务")),
                  row.state != Kind::running);
    }
}

// One keypress on the disabled panel turns the setting on and starts a session; turning the
// setting off later hides the content without ending the session, so the link survives the round
// trip.
TEST_F(TransferWindowTest, EnableAndStartSwitchesTransferOnAndStartsInOneStep) {
    settings.setEnablesTransfer(false);
    show();
    EXPECT_EQ(controller->state().kind(), Kind::disabled);
    QTest::keyClick(view.get(), Qt::Key_Return); // the panel's default button
    EXPECT_TRUE(settings.enablesTransfer());
    EXPECT_EQ(controller->state().kind(), Kind::running);
    EXPECT_TRUE(shows(QStringLiteral("chatPane")));

    // Switched off while running: the panel shows at once, the session goes on; switching
    // back on keeps the same session.
    const QString url = *controller->urlString();
    settings.setEnablesTransfer(false);
    EXPECT_TRUE(shows(QStringLiteral("disabledPanel")));
    EXPECT_EQ(controller->state().kind(), Kind::running);
    child<QPushButton>(QStringLiteral("enableAndStart"))->click();
    EXPECT_EQ(controller->urlString(), url);
}

// Stopping clears the QR image and swaps in the sidebar's start button and hint; each start and
// each new session yields a different link, and the copy button's tooltip follows the current one.
TEST_F(TransferWindowTest, SessionButtonsStopAndRestart) {
    show();
    const QString first = *controller->urlString();
    child<QPushButton>(QStringLiteral("stopSession"))->click();
    EXPECT_EQ(controller->state().kind(), Kind::stopped);
    EXPECT_FALSE(child<QRCodeView>(QStringLiteral("qrCode"))->hasImage());
    EXPECT_TRUE(shows(QStringLiteral("sidebarStart")));
    EXPECT_EQ(child<QLabel>(QStringLiteral("noPeers"))->text(),
              QStringLiteral("开始会话后，扫码的设备会显示在这里。"));

    child<QPushButton>(QStringLiteral("sidebarStart"))->click();
    ASSERT_EQ(controller->state().kind(), Kind::running);
    EXPECT_TRUE(child<QRCodeView>(QStringLiteral("qrCode"))->hasImage());
    const QString second = *controller->urlString();
    EXPECT_NE(second, first);
    child<QPushButton>(QStringLiteral("newSession"))->click();
    EXPECT_NE(*controller->urlString(), second);
    EXPECT_EQ(child<QPushButton>(QStringLiteral("copyLink"))->toolTip(), *controller->urlString());
}

TEST_F(TransferWindowTest, CountdownTextsAndColours) {
    settings.setTransferSessionMinutes(10);
    show();
    const auto* text = child<QLabel>(QStringLiteral("countdownText"));
    const QPalette palette = view->palette();
    struct Row {
        double remaining;
        const char* label;
        bool orange;
    };
    // Seconds are rounded down, so 599.7 s reads 9:59 and 0.4 s reads 0:00; orange begins strictly
    // below one minute, so 60.0 s stays secondary and 59.9 s turns orange.
    const Row rows[] = {{599.7, "9:59 后失效", false},
                        {61.0, "1:01 后失效", false},
                        {60.0, "1:00 后失效", false},
                        {59.9, "0:59 后失效", true},
                        {0.4, "0:00 后失效", true}};
    const QDateTime expiry = controller->session()->expiresAt();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.remaining);
        // The clock is placed relative to the session's expiry, e.g. 599.7 s becomes 599,700 ms
        // before it, and the wait lasts until the controller's remaining value equals the row's.
        clock.set(expiry.addMSecs(-qRound64(row.remaining * 1000)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->remaining() == row.remaining; }));
        EXPECT_EQ(text->text(), QString::fromUtf8(row.label));
        EXPECT_EQ(textColour(text),
                  row.orange ? TransferStyle::orange(palette) : TransferStyle::secondary(palette));
    }
}

TEST_F(TransferWindowTest, ListsDevicesSeenLessThanTenSecondsAgo) {
    show();
    const auto* count = child<QLabel>(QStringLiteral("onlineCount"));
    EXPECT_EQ(count->text(), QStringLiteral("0"));
    EXPECT_TRUE(shows(QStringLiteral("noPeers")));
    EXPECT_EQ(
        child<QLabel>(QStringLiteral("noPeers"))->text(),
        QStringLiteral("还没有设备加入。用手机相机扫描上面的二维码即可加入，不需要安装 App。"));

    ASSERT_EQ(postFromDevice("state", QByteArray()), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text() == QStringLiteral("1"); }));
    clock.advance(100ms);
    ASSERT_EQ(postFromDevice("state", QByteArray(), "tablet-0002", "iPad", "tablet"), 200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text() == QStringLiteral("2"); }));
    QStringList names;
    for (auto* name : view->findChildren<QLabel*>(QStringLiteral("peerName")))
        names.append(name->text());
    EXPECT_EQ(names, (QStringList{QStringLiteral("iPad"), QStringLiteral("Pixel")}));

    // The phone was seen 9.9 s ago, then 10 s ago.
    clock.advance(9800ms);
    // refresh() is called directly so the count is read right after the clock moves; at 9.9 s the
    // first device still counts and at exactly 10 s it is dropped, the limit being strict, while
    // the tablet is then 9.9 s old.
    view->findChild<TransferSidebar*>()->refresh();
    EXPECT_EQ(count->text(), QStringLiteral("2"));
    clock.advance(100ms);
    view->findChild<TransferSidebar*>()->refresh();
    EXPECT_EQ(count->text(), QStringLiteral("1"));
    // This brings the tablet to exactly 10 s, with no refresh() call after it.
    clock.advance(100ms);
    // The ticker notices the tablet leaving on its own.
    ASSERT_TRUE(QTest::qWaitFor([&] { return count->text() == QStringLiteral("0"); }));
    EXPECT_TRUE(shows(QStringLiteral("noPeers")));
    EXPECT_FALSE(shows(QStringLiteral("peerList")));
}

// The feedback is timed from the first click: a second click 700 ms later copies again but must
// not restart it, so it has to end between 1,450 and 2,150 ms after the first click, while a
// restart would push the end past 700 ms plus the full duration.
TEST_F(TransferWindowTest, CopyLinkFeedbackIsNotExtendedByASecondClick) {
    show();
    auto* button = child<QPushButton>(QStringLiteral("copyLink"));
    auto* sidebar = view->findChild<TransferSidebar*>();
    QElapsedTimer sinceFirst;
    button->click();
    sinceFirst.start();
    EXPECT_EQ(pasteboard.plainText(), controller->urlString());
    EXPECT_EQ(button->text(), QStringLiteral("已复制链接"));
    QTest::qWait(700);
    // The clipboard is emptied as if by another app, so the second click's copy shows on its own.
    pasteboard.copyFromOtherApp({});
    button->click();
    EXPECT_EQ(pasteboard.plainText(), controller->urlString()); // copied again
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->linkCopied(); }, 3000));
    const qint64 elapsed = sinceFirst.elapsed();
    EXPECT_GE(elapsed, 1450);
    EXPECT_LT(elapsed, 2150) << "the second click extended the feedback";
    EXPECT_EQ(button->text(), QStringLiteral("复制链接"));
}

TEST_F(TransferWindowTest, OfflineCodeFollowsTheByteLimit) {
    show();
    view->setMode(TransferView::Mode::offline);
    // Switching to offline mode leaves the running session alone.
    EXPECT_EQ(controller->state().kind(), Kind::running); // the session goes on
    auto* counter = child<QLabel>(QStringLiteral("byteCounter"));
    auto* code = child<QRCodeView>(QStringLiteral("offlineCode"));
    const QPalette palette = view->palette();
    EXPECT_FALSE(code->hasImage());
    EXPECT_EQ(code->placeholderText(), QStringLiteral("输入内容后显示"));
    struct Row {
        QString text;
        const char* counter;
        bool hasCode;
    };
    // The limit counts UTF-8 bytes: the three-character row is three bytes per character, so its
    // counter reads 9. Past 900 bytes there is no code and the counter turns orange; empty text
    // also yields no code.
    const Row rows[] = {
        {QString(900, u'a'), "900 / 900 字节", true},
        {QString(901, u'a'), "901 / 900 字节", false},
        {QStringLiteral("验证码"), "9 / 900 字节", true},
        {QString(), "0 / 900 字节", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.counter);
        child<QPlainTextEdit>(QStringLiteral("offlineEditor"))->setPlainText(row.text);
        EXPECT_EQ(controller->offlineText(), row.text);
        EXPECT_EQ(counter->text(), QString::fromUtf8(row.counter));
        EXPECT_EQ(code->hasImage(), row.hasCode);
        // The colour check compares the character count with 900, which equals the byte count here
        // because only the ASCII rows come near the limit.
        EXPECT_EQ(textColour(counter), row.text.size() > 900 ? TransferStyle::orange(palette)
                                                             : TransferStyle::secondary(palette));
    }
    child<QPlainTextEdit>(QStringLiteral("offlineEditor"))->setPlainText(QString(901, u'a'));
    EXPECT_EQ(code->placeholderText(), QStringLiteral("内容过长"));

    // Filled from the clipboard, or emptied when it holds no text.
    pasteboard.copyFromOtherApp({{{PasteboardType::plainText, QByteArray("wifi: hunter2")}}});
    child<QPushButton>(QStringLiteral("fillFromClipboard"))->click();
    EXPECT_EQ(controller->offlineText(), QStringLiteral("wifi: hunter2"));
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("offlineEditor"))->toPlainText(),
              QStringLiteral("wifi: hunter2"));
    pasteboard.copyFromOtherApp({});
    child<QPushButton>(QStringLiteral("fillFromClipboard"))->click();
    EXPECT_EQ(controller->offlineText(), QString());

    // The text lives in the controller: new content shows it again.
    controller->setOfflineText(QStringLiteral("kept"));
    // show() builds the view again, and the new editor takes its text from the controller.
    show();
    EXPECT_EQ(child<QPlainTextEdit>(QStringLiteral("offlineEditor"))->toPlainText(),
              QStringLiteral("kept"));
}
