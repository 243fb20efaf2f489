// Pictures of the window in both themes for people to look at, saved with the test artifacts;
// the QR code in them must read back as the session's link.
#include "TransferWindowFixture.h"

#include "support/DesktopSupport.h"

#include "support/DarkPalette.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/TransferChat.h"
#include "ui/transfer/TransferSidebar.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QScopeGuard>
#include <QScrollArea>
#include <QStyleFactory>

using namespace tessarin;
using namespace tessarin::test;

namespace {

// Resolves a name inside the artifacts folder, taken from TESSARIN_ARTIFACTS_DIR when it is set
// and from the build-time default otherwise; the folder is made on each call so the first save of
// a run has somewhere to go.
QString artifact(const QString& name) {
    const QString folder =
        qEnvironmentVariable("TESSARIN_ARTIFACTS_DIR", QStringLiteral(TESSARIN_ARTIFACTS_DIR));
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

class TransferScreenshotTest : public TransferWindowTest {
protected:
    // Builds the conversation the screenshots show, from received texts, a sent draft with an
    // emoji and a link, and two shared files, then waits until the controller holds five messages;
    // both files are written into the fixture's folder before they are shared.
    void fillConversation() {
        const QString photo = dir.filePath(QStringLiteral("IMG_2041.JPG"));
        // The gradient gives the thumbnail visible content and keeps every channel within 0 to
        // 255, e.g. at x = 799, y = 599 the pixel is (139, 219, 121).
        QImage image(800, 600, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(40 + x / 8, 120 + y / 6, 200 - x / 10));
        ASSERT_TRUE(image.save(photo, "JPEG"));
        const QString report = dir.filePath(
            QStringLiteral("2026 年第四季度项目进度汇报与下一阶段工作安排（最终修订版）.pdf"));
        QFile file(report);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2'400'000, 'x'));
        file.close();

        ASSERT_EQ(postFromDevice("text", "晚上七点在公司楼下见，记得带上会议资料。"), 200);
        ASSERT_EQ(postFromDevice("state", QByteArray(), "desk-0003", "办公室电脑", "desktop"), 200);
        controller->setDraft(
            QStringLiteral("好的，收到 👍 链接在这里："
                           "https://example.com/meeting/2026/notes?id=8f3a9c1e77"));
        controller->sendDraft();
        controller->shareFiles({QUrl::fromLocalFile(photo), QUrl::fromLocalFile(report)});
        QStringList lines;
        for (int i = 1; i <= 14; ++i)
            lines.append(QStringLiteral("第 %1 行：会议纪要的要点").arg(i));
        ASSERT_EQ(postFromDevice("text", lines.join(u'\n').toUtf8()), 200);
        ASSERT_TRUE(QTest::qWaitFor([&] { return controller->messages().size() == 5; }, 5000));
        // A fixed pause, since reaching five messages does not wait for thumbnails to be drawn.
        QTest::qWait(400); // thumbnails
    }

    // The parts of the window that do not blink: the conversation and the sidebar.
    QImage stillParts() const {
        view->setMode(TransferView::Mode::chat);
        // Grabbing before every ImageThumbnail reports loaded would capture placeholders, and the
        // two images compared by the caller would then differ for reasons other than the theme.
        const bool loaded = QTest::qWaitFor([&] {
            const auto thumbnails = view->findChildren<ImageThumbnail*>();
            return std::all_of(thumbnails.begin(), thumbnails.end(),
                               [](ImageThumbnail* t) { return t->isLoaded(); });
        });
        EXPECT_TRUE(loaded);
        QTest::qWait(50);
        const QImage list = view->findChild<TransferChat*>()->list()->grab().toImage();
        const QImage sidebar = view->findChild<TransferSidebar*>()->grab().toImage();
        // The canvas is as wide as both grabs and as tall as the taller one, left transparent
        // where the shorter one ends.
        QImage both(list.width() + sidebar.width(), qMax(list.height(), sidebar.height()),
                    QImage::Format_ARGB32);
        both.fill(Qt::transparent);
        QPainter painter(&both);
        painter.drawImage(0, 0, sidebar);
        painter.drawImage(sidebar.width(), 0, list);
        return both;
    }

    void capture(const QString& theme) {
        view->setMode(TransferView::Mode::chat);
        QTest::qWait(100);
        const QString chatFile = artifact(QStringLiteral("transfer-window-%1.png").arg(theme));
        ASSERT_TRUE(view->grab().save(chatFile));
        // The code reads back as the link, as a phone's camera would read it.
        EXPECT_EQ(runProgram(QStringLiteral("zbarimg"),
                             {QStringLiteral("--quiet"), QStringLiteral("--raw"), chatFile})
                      .trimmed(),
                  *controller->urlString());

        // The offline picture carries sample text, so its code is drawn from content rather than
        // shown empty.
        controller->setOfflineText(QStringLiteral("Wi-Fi 密码：correct-horse-battery-staple"));
        view->setMode(TransferView::Mode::offline);
        QTest::qWait(50);
        ASSERT_TRUE(
            view->grab().save(artifact(QStringLiteral("transfer-offline-%1.png").arg(theme))));
        view->setMode(TransferView::Mode::chat);

        // Turning the setting off gives the disabled-panel picture; it is turned back on so the
        // settings end as they began.
        settings.setEnablesTransfer(false);
        QTest::qWait(50);
        ASSERT_TRUE(
            view->grab().save(artifact(QStringLiteral("transfer-disabled-%1.png").arg(theme))));
        settings.setEnablesTransfer(true);
    }
};

} // namespace

TEST_F(TransferScreenshotTest, LightAndDarkThemes) {
    // The palette in force before the loop serves as the light theme and is put back afterwards,
    // so later tests do not inherit the dark one.
    const QPalette light = QApplication::palette();
    for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(theme.toStdString());
        QApplication::setPalette(theme == u"dark" ? darkPalette() : light);
        // Each theme gets a fresh controller and window, so the dark pictures come from a window
        // opened in the dark palette.
        makeController(loopback());
        show({960, 640});
        fillConversation();
        capture(theme);
        // The view is released before the controller it was made for.
        view.reset();
        controller.reset();
    }
    QApplication::setPalette(light);
}

// A theme switched while the window is open shows at once, as if the window had been opened
// in it.
TEST_F(TransferScreenshotTest, ThemeSwitchShowsAtOnce) {
    const QPalette light = QApplication::palette();
    // The guard puts the light palette back even when an ASSERT ends the test early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(light); });
    makeController(loopback());
    show({960, 640});
    fillConversation();
    QApplication::setPalette(darkPalette());
    const QImage switched = stillParts();
    ASSERT_TRUE(view->grab().save(artifact(QStringLiteral("transfer-window-switched-dark.png"))));

    // Opened after the palette change, this window is the reference the switched one must match.
    show({960, 640}); // the same conversation in a window opened in the dark theme
    const QImage opened = stillParts();
    // Only the still parts are compared, pixel for pixel; on a mismatch both are saved for
    // inspection.
    EXPECT_EQ(switched, opened);
    if (switched != opened) {
        switched.save(artifact(QStringLiteral("transfer-switched-parts.png")));
        opened.save(artifact(QStringLiteral("transfer-opened-parts.png")));
    }
}
